#pragma once

#include <string_view>

namespace writer {

/// Where a run's report bytes go, in large blocks.
class ReportSink {
 public:
  virtual ~ReportSink() = default;

  /// Takes the next bytes of the report; throws IoError when they cannot be kept.
  virtual void Put(std::string_view bytes) = 0;
};

}  // namespace writer
