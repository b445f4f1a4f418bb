#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/chart_state.hpp"
#include "chart/chart_surface.hpp"

namespace chart {

/// The number of days from PeriodStart to PeriodEnd, both included; 0 when
/// the period ends before it starts.
long DayCount(const ChartState& state);

/// The size in bytes of the report of `state`'s period and person.
std::uint64_t ReportSize(const ChartState& state);

/// The report file's name for a file-name text: every blank removed, ".txt" added.
std::string ResultFileNameFrom(std::string_view fileNameText);

/// One run: parses the three dates into `state`, writes the report file named
/// by `fileNameText` (UTF-8) and draws the last days of the period on
/// `surface`. The person's name and the dates are Windows-1251 texts.
/// Throws ConversionError for a date that does not parse, before anything is
/// written or drawn, and IoError when the report cannot be written.
void RunChart(ChartState& state, std::string_view birthText, std::string_view startText,
              std::string_view endText, std::string_view fileNameText, std::string_view personName,
              ChartSurface& surface);

/// Writes the report of `state`'s period to state.ResultFile and draws its
/// last days on `surface`; leaves `state` as charting the last day left it.
void write(ChartState& state, ChartSurface& surface);

}  // namespace chart
