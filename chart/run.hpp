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

/// Lines 1 to 7 of the report of `state`, each with its line end.
std::string ReportHeader(const ChartState& state);

/// The size in bytes of the report of `state`'s period under `header`.
std::uint64_t ReportSize(const ChartState& state, std::string_view header);

/// The report file's name for a file-name text: every blank removed, ".txt" added.
std::string ResultFileNameFrom(std::string_view fileNameText);

/// One run: parses the three dates into `state`, writes the report file named
/// by `fileNameText` and draws the last days of the period on `surface`.
/// The five texts are UTF-8, as the window's fields hold them; the report
/// gets the person's name in Windows-1251.
/// Throws ConversionError for a date that does not parse, before anything is
/// written or drawn, and IoError when the report cannot be written.
void RunChart(ChartState& state, std::string_view birthText, std::string_view startText,
              std::string_view endText, std::string_view fileNameText, std::string_view personName,
              ChartSurface& surface);

/// Writes `header` and the day lines of `state`'s period to state.ResultFile
/// and draws the last days on `surface`; leaves `state` as charting the last
/// day left it.
void write(ChartState& state, ChartSurface& surface, std::string_view header);

}  // namespace chart
