/*
 * Turns a count of days lived into a chart line, by way of each cycle's angle, sine and column.
 * One overload computes these positions and hands them to the other, which stores them in the
 * state and puts the letters on a fresh copy of the template. PositionsOfDay itself touches no
 * state, so column tables can be built from it too.
 */
#include "chart/chart_line.hpp"

#include <cmath>

namespace chart {
namespace {

constexpr double kPi = 3.1415926535897932385;

}  // namespace

double CyclePhase(DayNumber daysLived, double period) noexcept {
  const double q = daysLived / period;
  return (q - std::trunc(q)) * 2 * kPi;
}

CyclePositions PositionsOfDay(const std::array<std::uint8_t, kCycleCount>& periods,
                              DayNumber daysLived) noexcept {
  CyclePositions positions{};
  for (int i = 0; i < kCycleCount; ++i) {
    positions.phases[i] = CyclePhase(daysLived, periods[i]);
    positions.values[i] = std::sin(positions.phases[i]);
    // Truncated before the centre is added, so both sides mirror each other: sines of 1 and -1
    // give the first cycle columns 49 and 15, 17 either side of 32.
    positions.columns[i] =
        static_cast<int>(std::trunc(kCycleAmplitudes[i] * positions.values[i])) + kCentreColumn;
  }
  return positions;
}

const std::string& ComposeChartLine(ChartState& state, DayNumber daysLived) {
  return ComposeChartLine(state, PositionsOfDay(state.CyclePeriods, daysLived));
}

const std::string& ComposeChartLine(ChartState& state, const CyclePositions& positions) {
  state.CyclePhases = positions.phases;
  state.CycleValues = positions.values;
  // The column of each letter in turn, the last one's kept.
  state.ChartColumn = static_cast<std::uint8_t>(positions.columns.back());
  state.ChartLine = state.ChartTemplate;
  const auto& [physical, emotional, intellectual] = positions.columns;
  PlaceLetters(state.ChartLine.data(), physical, emotional, intellectual);
  return state.ChartLine;
}

}  // namespace chart
