#pragma once

#include <cstddef>
#include <string_view>

#include "chart/cycles.hpp"
#include "chart/day_number.hpp"

namespace chart {

/// Every line of a report, the last one included, ends with CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

/// A day line of the report and the screen: an indent, the date text and the
/// chart line.
inline constexpr std::size_t kDayLineIndent = 2;
inline constexpr std::size_t kDayLineDate = kDayLineIndent;                   // where the date text starts
inline constexpr std::size_t kDayLineChart = kDayLineDate + kDateTextLength;  // where the chart line starts
inline constexpr std::size_t kDayLineLength = kDayLineChart + kChartWidth;
static_assert(kDayLineLength == 70);

}  // namespace chart
