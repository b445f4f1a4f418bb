#pragma once

#include <array>
#include <string>

#include "chart/chart_state.hpp"

namespace chart {

/// The letters of the cycles and the multipliers that turn a cycle value in
/// [-1, 1] into a column offset.
inline constexpr std::array<char, 3> kCycleLetters = {'F', 'E', 'U'};
inline constexpr std::array<double, 3> kCycleAmplitudes = {17.26, 21.1, 25.1};

/// A chart line has kChartWidth columns, counted from 1, with the critical
/// line's mark in kCentreColumn.
inline constexpr int kChartWidth = 58;
inline constexpr int kCentreColumn = 32;
inline constexpr char kCriticalMark = '!';

/// The empty scale: blanks with the critical line's mark in its column.
std::string ChartTemplateText();

/// The phase angle in radians, in (-2pi, 2pi), of a whole day count in a cycle
/// of `period` days; negative for negative day counts.
double CyclePhase(DayNumber daysLived, double period) noexcept;

/// The column, counted from 1, of a cycle's letter for its value.
int CycleColumn(int cycle, double value) noexcept;

/// Composes the chart line of the day `daysLived` days after the birth date,
/// updating CyclePhases, CycleValues, ChartColumn and ChartLine, and returns
/// the new ChartLine. Needs the fixed fields.
const std::string& ComposeChartLine(ChartState& state, DayNumber daysLived);

}  // namespace chart
