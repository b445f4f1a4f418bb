#include "chart/day_lines.hpp"

#include <algorithm>
#include <cstring>

#include "chart/chart_line.hpp"
#include "chart/report_format.hpp"

namespace chart {
namespace {

constexpr std::size_t kLineSize = kDayLineLength + kLineEnd.size();

}  // namespace

void WriteDayLine(const CivilDate& date, std::string_view chartLine, char* out) noexcept {
  std::memset(out, ' ', kDayLineIndent);
  WriteDateText(date, out + kDayLineDate);
  std::memcpy(out + kDayLineChart, chartLine.data(), kChartWidth);
}

DayLines::DayLines(const ChartState& state) : template_(state.ChartTemplate) {
  for (int i = 0; i < kCycleCount; ++i) {
    periods_[i] = state.CyclePeriods[i];
    for (int r = 1 - periods_[i]; r < periods_[i]; ++r) {
      columns_[i][r + periods_[i] - 1] =
          static_cast<std::uint8_t>(PositionsOfDay(state.CyclePeriods, r).columns[i]);
    }
  }
}

void DayLines::Write(ReportBuffer& out, DayNumber day, DayNumber daysLived, long count) const {
  char line[kLineSize];
  CivilDate date = DateFromDayNumber(day);
  WriteDayLine(date, template_, line);
  std::memcpy(line + kDayLineLength, kLineEnd.data(), kLineEnd.size());

  // Days before the birth date take their columns from the tables' lower
  // halves, the others from their upper halves; within either, each cycle's
  // column steps through its period.
  auto n = static_cast<long>(daysLived);
  while (count > 0) {
    const long phaseDays = n < 0 ? std::min(count, -n) : count;
    std::array<const std::uint8_t*, kCycleCount> columns{};
    std::array<int, kCycleCount> position{};
    for (int i = 0; i < kCycleCount; ++i) {
      columns[i] = columns_[i].data() + (n < 0 ? 0 : periods_[i] - 1);
      position[i] = static_cast<int>(n % periods_[i]) + (n < 0 ? periods_[i] - 1 : 0);  // [0, period)
    }
    WritePhase(out, line, date, columns, position, phaseDays);
    n += phaseDays;
    count -= phaseDays;
  }
}

void DayLines::WritePhase(ReportBuffer& out, char* line, CivilDate& date,
                          const std::array<const std::uint8_t*, kCycleCount>& columns,
                          std::array<int, kCycleCount>& position, long count) const {
  static_assert(kCycleCount == 3, "the loop below steps each cycle by name");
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
      room[kDayLineDate] = static_cast<char>('0' + date.day / 10);
      room[kDayLineDate + 1] = static_cast<char>('0' + date.day % 10);
      PlaceLetters(room + kDayLineChart, physical[p0], emotional[p1], intellectual[p2]);
      if (++p0 == period0) p0 = 0;
      if (++p1 == period1) p1 = 0;
      if (++p2 == period2) p2 = 0;
      // Within a month only the day's digits change; a new month comes with
      // its whole date text.
      if (date.day < monthLength) {
        ++date.day;
      } else {
        date = NextDate(date);
        monthLength = DaysInMonth(date.year, date.month);
        WriteDateText(date, line + kDayLineDate);
      }
    }
    count -= batch;
  }
  position = {p0, p1, p2};
}

}  // namespace chart
