#pragma once

// Runs of the chart into report files, for the tests of the report writer.

#include <string>
#include <vector>

namespace testing_support {

/// The content of the report tests start from.
inline const std::string kEarlier = "an earlier report\r\n";

/// Runs the chart for someone born on 01.01.1980 into `file` (as typed,
/// ".txt" added); returns the message of the error it throws, or "" when it
/// succeeds. What it drew goes to `drawn` where given.
std::string RunMessage(const std::string& file, const char* start = "01.01.2024",
                       const char* end = "28.01.2024", std::vector<std::string>* drawn = nullptr);

/// The report a successful RunMessage writes, as the run composes it.
std::string ReportOf(const char* start, const char* end = "28.01.2024");

}  // namespace testing_support
