#include "chart/chart_line.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <utility>
#include <vector>

#include "chart/cycles.hpp"

namespace chart {
namespace {

// The empty scale with letters put in the given columns, in the given order.
std::string Scale(std::vector<std::pair<int, char>> letters) {
  std::string line(kChartTemplate.begin(), kChartTemplate.end());
  for (const auto& [column, letter] : letters) line[column - 1] = letter;
  return line;
}

class ComposeChartLineTest : public testing::Test {
 protected:
  ComposeChartLineTest() { FillFixedFields(state); }
  ChartState state;
};

TEST_F(ComposeChartLineTest, TemplateIsBlankButForTheCriticalLineInColumn32) {
  EXPECT_EQ(state.ChartTemplate, std::string(31, ' ') + "!" + std::string(26, ' '));
}

TEST_F(ComposeChartLineTest, WholeLines) {
  const std::vector<std::pair<DayNumber, std::string>> cases = {
      {0, std::string(31, ' ') + "U" + std::string(26, ' ')},  // the birth date
      {1, Scale({{36, 'U'}})},                                 // all three in column 36
      {6, Scale({{49, 'F'}, {52, 'E'}, {54, 'U'}})},
      {-6, Scale({{15, 'F'}, {12, 'E'}, {10, 'U'}})},  // the mirror image
      {14, Scale({{22, 'F'}, {32, 'E'}, {43, 'U'}})},  // E at half its period stays central
      {23, Scale({{32, 'F'}, {13, 'E'}, {9, 'U'}})},
      {28, Scale({{48, 'F'}, {32, 'E'}, {12, 'U'}})},
      {33, Scale({{38, 'F'}, {51, 'E'}, {32, 'U'}})},
      {2, Scale({{40, 'F'}, {41, 'U'}})},  // U overwrites E in column 41
  };
  for (const auto& [days, line] : cases) {
    EXPECT_EQ(ComposeChartLine(state, days), line) << days;
    EXPECT_EQ(state.ChartLine, line) << days;
  }
}

TEST_F(ComposeChartLineTest, KeepsThePhasesValuesAndLastColumn) {
  ComposeChartLine(state, -6);
  const double periods[] = {23, 28, 33};
  // sin(-6 / period * 2 pi), worked out apart from the program.
  const double values[] = {-0.9976687691905392, -0.9749279121818236, -0.9096319953545183};
  for (int i = 0; i < 3; ++i) {
    const double phase = -6 / periods[i] * 2 * std::numbers::pi;
    EXPECT_NEAR(state.CyclePhases[i], phase, 1e-15) << i;
    EXPECT_LT(state.CyclePhases[i], 0) << i;
    EXPECT_NEAR(state.CycleValues[i], values[i], 1e-15) << i;
  }
  EXPECT_EQ(state.ChartColumn, 10);  // the column of U, placed last
}

TEST_F(ComposeChartLineTest, WholePeriodsHaveZeroPhase) {
  ComposeChartLine(state, 23 * 28 * 33 * 5);
  EXPECT_EQ(state.CyclePhases, (std::array<double, 3>{0, 0, 0}));
  ComposeChartLine(state, -23 * 28 * 33);
  EXPECT_EQ(state.CycleValues, (std::array<double, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace chart
