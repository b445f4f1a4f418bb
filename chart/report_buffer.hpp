#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "writer/report_sink.hpp"

namespace chart {

/// Gathers report bytes into large blocks for a ReportSink.
class ReportBuffer {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;

  explicit ReportBuffer(writer::ReportSink& sink)
      : sink_(sink), data_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

  /// The bytes that fit before the buffer must be flushed.
  std::size_t Available() const noexcept { return kCapacity - used_; }

  /// Room for the next `size` bytes, at most kCapacity, which the caller fills.
  char* Claim(std::size_t size) {
    if (kCapacity - used_ < size) Flush();
    char* room = data_.get() + used_;
    used_ += size;
    return room;
  }

  void Append(std::string_view bytes);

  /// Hands everything gathered to the sink.
  void Flush();

 private:
  writer::ReportSink& sink_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
};

}  // namespace chart
