#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "chart/chart_state.hpp"
#include "chart/report_buffer.hpp"

namespace chart {

/// Writes the kDayLineLength characters of the day line of `date` with
/// `chartLine` to `out`: the indent, the date text and the chart line.
void WriteDayLine(const CivilDate& date, std::string_view chartLine, char* out) noexcept;

/// Writes day lines of the report in bulk, byte for byte as WriteDayLine
/// writes them with ComposeChartLine's lines. A letter's column depends only
/// on the signed remainder of the day count by its period, so it comes from
/// a small table of PositionsOfDay's columns.
class DayLines {
 public:
  /// Tables for the fixed fields of `state`.
  explicit DayLines(const ChartState& state);

  /// Appends `count` day lines with CR LF, the first for `day`, `daysLived`
  /// days after the birth date.
  void Write(ReportBuffer& out, DayNumber day, DayNumber daysLived, long count) const;

 private:
  // Appends `count` lines whose day counts all lie on one side of the birth
  // date, stepping `line`'s date and each cycle's position in its column table.
  void WritePhase(ReportBuffer& out, char* line, CivilDate& date,
                  const std::array<const std::uint8_t*, kCycleCount>& columns,
                  std::array<int, kCycleCount>& position, long count) const;

  // Column of each remainder r in (-period, period), at index r + period - 1.
  using ColumnTable = std::array<std::uint8_t, 2 * 255 - 1>;

  std::string template_;
  std::array<int, kCycleCount> periods_{};
  std::array<ColumnTable, kCycleCount> columns_{};
};

}  // namespace chart
