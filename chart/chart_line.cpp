#include "chart/chart_line.hpp"

#include <cmath>

namespace chart {
namespace {

constexpr double kPi = 3.1415926535897932385;

}  // namespace

std::string ChartTemplateText() {
  std::string line(kChartWidth, ' ');
  line[kCentreColumn - 1] = kCriticalMark;
  return line;
}

double CyclePhase(DayNumber daysLived, double period) noexcept {
  const double q = daysLived / period;
  return (q - std::trunc(q)) * 2 * kPi;
}

int CycleColumn(int cycle, double value) noexcept {
  return static_cast<int>(std::trunc(kCycleAmplitudes[cycle] * value)) + kCentreColumn;  // [7, 57]
}

const std::string& ComposeChartLine(ChartState& state, DayNumber daysLived) {
  for (int i = 0; i < 3; ++i) {
    state.CyclePhases[i] = CyclePhase(daysLived, state.CyclePeriods[i]);
    state.CycleValues[i] = std::sin(state.CyclePhases[i]);
  }
  state.ChartLine = state.ChartTemplate;
  // Later letters overwrite earlier ones, and any letter the critical line.
  for (int i = 0; i < 3; ++i) {
    state.ChartColumn = static_cast<std::uint8_t>(CycleColumn(i, state.CycleValues[i]));
    state.ChartLine[state.ChartColumn - 1] = kCycleLetters[i];
  }
  return state.ChartLine;
}

}  // namespace chart
