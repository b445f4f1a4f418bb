#pragma once

#include <array>
#include <cstdint>

namespace chart {

/// The three cycles, indexed 0 (physical), 1 (emotional), 2 (intellectual):
/// their letters, their periods in days and the multipliers that turn a
/// cycle value in [-1, 1] into a column offset.
inline constexpr int kCycleCount = 3;
inline constexpr std::array<char, kCycleCount> kCycleLetters = {'F', 'E', 'U'};
inline constexpr std::array<std::uint8_t, kCycleCount> kCyclePeriods = {23, 28, 33};
inline constexpr std::array<double, kCycleCount> kCycleAmplitudes = {17.26, 21.1, 25.1};

/// A chart line has kChartWidth columns, counted from 1, with the critical
/// line's mark in kCentreColumn.
inline constexpr int kChartWidth = 58;
inline constexpr int kCentreColumn = 32;
inline constexpr char kCriticalMark = '!';

/// The empty scale: blanks with the critical line's mark in its column.
inline constexpr std::array<char, kChartWidth> kChartTemplate = [] {
  std::array<char, kChartWidth> line{};
  line.fill(' ');
  line[kCentreColumn - 1] = kCriticalMark;
  return line;
}();

}  // namespace chart
