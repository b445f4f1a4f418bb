#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "chart/report_sink.hpp"

namespace chart {

/// A report file that replaces an earlier one of its name only when it is
/// complete: it is written to a new file beside it, synced and renamed over
/// it, so a failed run leaves an earlier report exactly as it was. A link is
/// followed and its target replaced; an existing report keeps its permission
/// bits. Where the directory refuses a new file but the report itself is
/// writable, the report is rewritten in place.
class ReportFile final : public ReportSink {
 public:
  /// Opens the report `path` (UTF-8) for writing; throws IoError.
  explicit ReportFile(const std::string& path);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  /// Discards the report unless it was committed.
  ~ReportFile() override;

  void Put(std::string_view bytes) override;

  /// Makes the report durable and puts it in place of any earlier one.
  void Commit();

 private:
  std::string target_;
  std::string temporary_;  // empty when writing in place
  int fd_ = -1;
  off_t written_ = 0;
};

}  // namespace chart
