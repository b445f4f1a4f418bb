#pragma once

#include <array>
#include <string>

#include "chart/chart_state.hpp"
#include "chart/cycles.hpp"

namespace chart {

/// Where the cycles stand on one day.
struct CyclePositions {
  std::array<double, kCycleCount> phases;  // radians, (-2pi, 2pi)
  std::array<double, kCycleCount> values;  // [-1, 1]
  std::array<int, kCycleCount> columns;    // [7, 57], counted from 1
};

/// The phase angle in radians, in (-2pi, 2pi), of a whole day count in a cycle
/// of `period` days; negative for negative day counts.
double CyclePhase(DayNumber daysLived, double period) noexcept;

/// Where the cycles of these periods stand `daysLived` days after the birth date.
CyclePositions PositionsOfDay(const std::array<std::uint8_t, kCycleCount>& periods,
                              DayNumber daysLived) noexcept;

/// Puts the cycles' letters into the kChartWidth characters of a chart line
/// at `line`, at their columns counted from 1, in the order F, E, U: a later
/// letter overwrites an earlier one in its column, and any letter the
/// critical line's mark. Inline, for the bulk writer's loop.
inline void PlaceLetters(char* line, int physical, int emotional, int intellectual) noexcept {
  static_assert(kCycleCount == 3);
  line[physical - 1] = kCycleLetters[0];
  line[emotional - 1] = kCycleLetters[1];
  line[intellectual - 1] = kCycleLetters[2];
}

/// Composes the chart line of the day `daysLived` days after the birth date,
/// updating CyclePhases, CycleValues, ChartColumn and ChartLine, and returns
/// the new ChartLine. Needs the fixed fields.
const std::string& ComposeChartLine(ChartState& state, DayNumber daysLived);

/// Composes the chart line of a day whose cycles stand at `positions`, as
/// ComposeChartLine above does.
const std::string& ComposeChartLine(ChartState& state, const CyclePositions& positions);

}  // namespace chart
