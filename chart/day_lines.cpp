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
  if (count <= 0) return;
  char line[kLineSize];
  std::memset(line, ' ', kChartOffset);
  std::memcpy(line + kChartOffset, template_.data(), template_.size());
  std::memcpy(line + kDayLineLength, kLineEnd.data(), kLineEnd.size());

  CivilDate date = DateFromDayNumber(day);
  int monthLength = DaysInMonth(date.year, date.month);
  WriteDateText(date, line + kDateOffset);

  // Table indices, stepped with the day count instead of divided anew.
  long n = static_cast<long>(daysLived);
  std::array<int, 3> index{};
  for (int i = 0; i < 3; ++i) index[i] = static_cast<int>(n % periods_[i]) + periods_[i] - 1;

  for (long k = 0;;) {
    char* room = out.Claim(kLineSize);
    std::memcpy(room, line, kLineSize);
    for (int i = 0; i < 3; ++i) room[kChartOffset + columns_[i][index[i]] - 1] = kCycleLetters[i];
    if (++k == count) break;

    // The remainder runs through (-period, 0] while the count is negative.
    for (int i = 0; i < 3; ++i) {
      const int zero = periods_[i] - 1;
      if (n < 0) {
        index[i] = index[i] == zero ? 0 : index[i] + 1;
      } else {
        index[i] = index[i] == 2 * zero ? zero : index[i] + 1;
      }
    }
    ++n;

    if (++date.day <= monthLength) {
      line[kDateOffset] = static_cast<char>('0' + date.day / 10);
      line[kDateOffset + 1] = static_cast<char>('0' + date.day % 10);
    } else {
      date.day = 1;
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
      monthLength = DaysInMonth(date.year, date.month);
      WriteDateText(date, line + kDateOffset);
    }
  }
}

}  // namespace chart
