#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chart/report_sink.hpp"

namespace chart {

/// A report file that takes the place of an earlier one of its name only
/// when it is complete and on disk, so that a failed or killed run leaves
/// the earlier report exactly as it was.
///
/// Where the new report, written beside the earlier one, could be told
/// apart from it in anything but its bytes (its owner, group, permissions,
/// access list or attributes, its other names, its mount), or where the
/// folder takes no new file or has no room for a second copy, the earlier
/// report is rewritten in place instead: only once the room it needs beyond
/// its present length is reserved, so that a full disk changes nothing.
/// While the report is written other programs may read it but not write it;
/// a second writer is refused. Only regular files are reports. The platform
/// part lives in report_file_<platform>.cpp.
class ReportFile final : public ReportSink {
 public:
  /// Where the new report stays until it is complete, where the platform
  /// has a choice.
  enum class Staging {
    kUnnamedFile,  // falls back to kNamedFile where the file system has no unnamed files
    kNamedFile,    // a hidden file beside the report, named after it
  };

  /// Opens the report `path` (UTF-8) for a report of exactly `size` bytes;
  /// throws IoError.
  ReportFile(const std::string& path, std::uint64_t size, Staging staging = Staging::kUnnamedFile);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  /// Discards the new report unless it was committed.
  ~ReportFile() override;

  void Put(std::string_view bytes) override;

  /// Makes the report durable and puts it in place of any earlier one.
  void Commit();

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace chart
