// Any whole day count a run can meet: from the first to the last day of the
// calendar, on either side of the birth date.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "invariants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t raw = 0;
  std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
  const long span = static_cast<long>(chart::kLastDayNumber - chart::kFirstDayNumber);
  const long counts = 2 * span + 1;
  // Counts in [-span, span] stand for themselves, so seeds read plainly.
  const long daysLived = ((raw % counts + span) % counts + counts) % counts - span;
  static chart::ChartState state = [] {
    chart::ChartState fixed;
    chart::FillFixedFields(fixed);
    return fixed;
  }();
  const std::string broken = invariants::CheckChartLine(state, daysLived);
  if (!broken.empty()) {
    std::fprintf(stderr, "day count %ld: %s\n", daysLived, broken.c_str());
    std::abort();
  }
  return 0;
}
