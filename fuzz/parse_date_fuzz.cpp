// Any bytes as a date text, with any current year of the calendar.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "invariants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int currentYear = 1 + (data[0] << 8 | data[1]) % 9999;  // [1, 9999]
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string broken = invariants::CheckParse(text, currentYear);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
