#pragma once

// Properties that hold for every input, shared by the tests and the fuzzers.
// Each returns "" when the property holds, or what broke it.

#include <cmath>
#include <string>
#include <string_view>

#include "chart/chart_line.hpp"
#include "chart/cycles.hpp"
#include "chart/day_number.hpp"
#include "chart/errors.hpp"

namespace invariants {

/// ParseDateText either fails with the exact message or gives a whole day in
/// range whose date text parses back to it.
inline std::string CheckParse(std::string_view text, int currentYear) {
  chart::DayNumber day;
  try {
    day = chart::ParseDateText(text, currentYear);
  } catch (const chart::ConversionError& error) {
    // The message is what() gives, which ends at a NUL byte of the text.
    const std::string expected = "'" + std::string(text) + "' is not a valid date";
    const std::string_view message = error.what();
    return message == expected.substr(0, expected.find('\0')) ? "" : "wrong message: " + std::string(message);
  }
  if (day != std::trunc(day) || day < chart::kFirstDayNumber || day > chart::kLastDayNumber) {
    return "day out of range: " + std::to_string(day);
  }
  const std::string formatted = chart::FormatDateText(day);
  if (chart::ParseDateText(formatted, currentYear) != day) return "no round trip through " + formatted;
  return "";
}

/// A chart line is 58 characters: letters only within their cycle's columns,
/// blanks elsewhere, and "!" or a letter in column 32.
inline std::string CheckChartLine(chart::ChartState& state, long daysLived) {
  const std::string& line = chart::ComposeChartLine(state, static_cast<chart::DayNumber>(daysLived));
  if (line.size() != 58) return "length " + std::to_string(line.size());
  const int reach[] = {17, 21, 25};  // the widest swing of F, E and U
  for (int column = 1; column <= 58; ++column) {
    const char c = line[column - 1];
    if (c == ' ' || (c == '!' && column == chart::kCentreColumn)) continue;
    bool allowed = false;
    for (int i = 0; i < chart::kCycleCount; ++i) {
      allowed |= c == chart::kCycleLetters[i] && std::abs(column - chart::kCentreColumn) <= reach[i];
    }
    if (!allowed) return "'" + std::string(1, c) + "' in column " + std::to_string(column);
  }
  const char centre = line[chart::kCentreColumn - 1];
  if (centre == ' ') return "column 32 is blank";
  return "";
}

}  // namespace invariants
