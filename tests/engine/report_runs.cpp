/*
 * Runs the chart for tests in two ways: through RunChart into a real file, and by writing the
 * report straight into memory, so that a test can compare the two.
 */
#include "report_runs.hpp"

#include <exception>

#include "chart/run.hpp"
#include "support.hpp"

namespace testing_support {

std::string RunMessage(const std::string& file, const char* start, const char* end,
                       std::vector<std::string>* drawn) {
  chart::ChartState state;
  chart::FillFixedFields(state);
  RecordingSurface surface;
  std::string message;
  try {
    chart::RunChart(state, "01.01.1980", start, end, file, "", surface);
  } catch (const std::exception& error) {
    message = error.what();
  }
  // Copied after the catch, so a run that throws still hands over what it drew before failing.
  if (drawn != nullptr) *drawn = surface.calls;
  return message;
}

std::string ReportOf(const char* start, const char* end) {
  chart::ChartState state;
  chart::FillFixedFields(state);
  state.BirthDate = chart::ParseDateText("01.01.1980");
  state.PeriodStart = chart::ParseDateText(start);
  state.PeriodEnd = chart::ParseDateText(end);
  StringSink sink;
  state.ResultFile = &sink;
  RecordingSurface surface;
  write(state, surface, ReportHeader(state));
  return sink.content;
}

}  // namespace testing_support
