/*
 * Fills the working record's fixed texts, cycle periods and default dates.
 */
#include "chart/chart_state.hpp"

#include "chart/cp1251.hpp"

namespace chart {

void FillFixedFields(ChartState& state) {
  state.ChartTemplate.assign(kChartTemplate.begin(), kChartTemplate.end());
  state.ScaleCaption = Utf8ToCp1251("               Отрицательное         Критическое       Положительное  ");
  state.CycleLegend = Utf8ToCp1251("                 F - физическое, E - эмоциональное, U - умственное.  ");
  state.CyclePeriods = kCyclePeriods;
}

void AssignDefaultDates(ChartState& state, DayNumber today) {
  state.BirthDate = ParseDateText("01.01.1980");
  std::string text = FormatDateText(today);
  // Only the day digits are swapped: 17.05.2024 becomes 01.05.2024, then 28.05.2024, and every
  // month has a 28th.
  text.replace(0, 2, "01");
  state.PeriodStart = ParseDateText(text);
  text.replace(0, 2, "28");
  state.PeriodEnd = ParseDateText(text);
}

}  // namespace chart
