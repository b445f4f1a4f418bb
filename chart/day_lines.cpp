#include "chart/day_lines.hpp"

#include <cmath>
#include <cstring>

#include "chart/chart_line.hpp"
#include "chart/report_format.hpp"

namespace chart {
namespace {

constexpr std::size_t kDateOffset = kDayLineIndent;
constexpr std::size_t kChartOffset = kDateOffset + kDateTextLength;
constexpr std::size_t kLineSize = kDayLineLength + kLineEnd.size();

}  // namespace

DayLines::DayLines(const ChartState& state) : template_(state.ChartTemplate) {
  for (int i = 0; i < 3; ++i) {
    periods_[i] = state.CyclePeriods[i];
    for (int r = 1 - periods_[i]; r < periods_[i]; ++r) {
      const double value = std::sin(CyclePhase(r, periods_[i]));
      columns_[i][r + periods_[i] - 1] = static_cast<std::uint8_t>(CycleColumn(i, value));
    }
  }
}

void DayLines::ComposeInto(long daysLived, char* out) const noexcept {
  std::memcpy(out, template_.data(), template_.size());
  for (int i = 0; i < 3; ++i) {
    const long remainder = daysLived % periods_[i];  // (-period, period)
    out[columns_[i][remainder + periods_[i] - 1] - 1] = kCycleLetters[i];
  }
}

void DayLines::Write(ReportBuffer& out, DayNumber day, DayNumber daysLived, long count) const {
  char line[kLineSize];
  std::memset(line, ' ', kChartOffset);
  std::memcpy(line + kChartOffset, template_.data(), template_.size());
  std::memcpy(line + kDayLineLength, kLineEnd.data(), kLineEnd.size());
  CivilDate date = DateFromDayNumber(day);
  WriteDateText(date, line + kDateOffset);

  // Days before the birth date take their columns from the tables' lower
  // halves, the others from their upper halves; within either, each cycle's
  // column steps through its period.
  auto n = static_cast<long>(daysLived);
  while (count > 0) {
    const long phaseDays = n < 0 ? std::min(count, -n) : count;
    std::array<const std::uint8_t*, 3> columns{};
    std::array<int, 3> position{};
    for (int i = 0; i < 3; ++i) {
      columns[i] = columns_[i].data() + (n < 0 ? 0 : periods_[i] - 1);
      position[i] = static_cast<int>(n % periods_[i]) + (n < 0 ? periods_[i] - 1 : 0);  // [0, period)
    }
    WritePhase(out, line, date, columns, position, phaseDays);
    n += phaseDays;
    count -= phaseDays;
  }
}

void DayLines::WritePhase(ReportBuffer& out, char* line, CivilDate& date,
                          const std::array<const std::uint8_t*, 3>& columns, std::array<int, 3>& position,
                          long count) const {
  // Locals, so that the stores into the report cannot be taken to change them.
  const std::uint8_t* const physical = columns[0];
  const std::uint8_t* const emotional = columns[1];
  const std::uint8_t* const intellectual = columns[2];
  int p0 = position[0], p1 = position[1], p2 = position[2];
  const int period0 = periods_[0], period1 = periods_[1], period2 = periods_[2];
  int monthLength = DaysInMonth(date.year, date.month);
  while (count > 0) {
    if (out.Available() < kLineSize) out.Flush();
    const long batch = std::min(count, static_cast<long>(out.Available() / kLineSize));
    char* room = out.Claim(static_cast<std::size_t>(batch) * kLineSize);
    for (long k = 0; k < batch; ++k, room += kLineSize) {
      // The day's digits go straight into the report: written into `line`,
      // they would stall the copy of it that follows.
      std::memcpy(room, line, kLineSize);
      room[kDateOffset] = static_cast<char>('0' + date.day / 10);
      room[kDateOffset + 1] = static_cast<char>('0' + date.day % 10);
      room[kChartOffset - 1 + physical[p0]] = kCycleLetters[0];
      room[kChartOffset - 1 + emotional[p1]] = kCycleLetters[1];
      room[kChartOffset - 1 + intellectual[p2]] = kCycleLetters[2];
      if (++p0 == period0) p0 = 0;
      if (++p1 == period1) p1 = 0;
      if (++p2 == period2) p2 = 0;
      if (++date.day > monthLength) {
        date.day = 1;
        if (++date.month > 12) {
          date.month = 1;
          ++date.year;
        }
        monthLength = DaysInMonth(date.year, date.month);
        WriteDateText(date, line + kDateOffset);
      }
    }
    count -= batch;
  }
  position = {p0, p1, p2};
}

}  // namespace chart
