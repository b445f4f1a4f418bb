#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chart/chart_state.hpp"
#include "chart/report_buffer.hpp"

namespace chart {

/// Writes day lines of the report in bulk, byte for byte as ComposeChartLine
/// and FormatDateText would give them. A letter's column depends only on the
/// signed remainder of the day count by its period, so it comes from a small
/// table built with the direct formula.
class DayLines {
 public:
  /// Tables for the fixed fields of `state`.
  explicit DayLines(const ChartState& state);

  /// Writes the kChartWidth characters of the chart line of a whole day count to `out`.
  void ComposeInto(long daysLived, char* out) const noexcept;

  /// Appends `count` day lines with CR LF, the first for `day`, `daysLived`
  /// days after the birth date.
  void Write(ReportBuffer& out, DayNumber day, DayNumber daysLived, long count) const;

 private:
  // Appends `count` lines whose day counts all lie on one side of the birth
  // date, stepping `line`'s date and each cycle's position in its column table.
  void WritePhase(ReportBuffer& out, char* line, CivilDate& date,
                  const std::array<const std::uint8_t*, 3>& columns, std::array<int, 3>& position,
                  long count) const;

  // Column of each remainder r in (-period, period), at index r + period - 1.
  using ColumnTable = std::array<std::uint8_t, 2 * 255 - 1>;

  std::string template_;
  std::array<int, 3> periods_{};
  std::array<ColumnTable, 3> columns_{};
};

}  // namespace chart
