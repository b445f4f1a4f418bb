#include "chart/report_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace chart {

void ReportBuffer::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kCapacity);
    std::memcpy(Claim(size), bytes.data(), size);
    bytes.remove_prefix(size);
  }
}

void ReportBuffer::Flush() {
  if (used_ == 0) return;
  // Emptied first: a sink that throws leaves nothing to hand over twice.
  const std::size_t size = used_;
  used_ = 0;
  sink_.Put({data_.get(), size});
}

}  // namespace chart
