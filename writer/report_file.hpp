#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "writer/report_sink.hpp"
#include "writer/report_steps.hpp"

namespace writer {

/// A report file that takes the place of an earlier one of its name only
/// when it is complete and on disk, so that a failed or killed run leaves
/// the earlier report exactly as it was.
///
/// Where the new report, written beside the earlier one, could be told
/// apart from it in anything but its bytes (its owner, group, permissions,
/// access list, attributes or flags, its other names, its mount), or where
/// the folder takes no new file or has no room for a second copy, the
/// earlier report is rewritten in place instead: only once the room it
/// needs is reserved or known to be free, so that a full disk changes
/// nothing. While the report is written other programs may read it but not
/// write it; a second writer is refused. Only regular files are reports.
/// The native steps live in writer/linux/ and writer/windows/.
class ReportFile final : public ReportSink {
 public:
  /// Opens the report `path` (UTF-8) for a report of exactly `size` bytes;
  /// throws IoError.
  ReportFile(const std::string& path, std::uint64_t size);
  /// Writes a report of exactly `size` bytes through `steps`, as the path
  /// constructor does through the platform's own.
  ReportFile(std::unique_ptr<report_steps::Steps> steps, std::uint64_t size);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  /// Discards the new report unless it was committed.
  ~ReportFile() override;

  void Put(std::string_view bytes) override;

  /// Makes the report durable and puts it in place of any earlier one.
  void Commit();

 private:
  std::string NewStagingName() const;
  report_steps::Failure CreateStaging();
  report_steps::Failure ReserveStaging();
  void RewriteInPlace();
  void ReserveInPlace();
  report_steps::Failure NameStaging();
  void PutInPlace(bool replace);
  void Settle();

  std::unique_ptr<report_steps::Steps> steps_;  // none once committed
  report_steps::Earlier earlier_;
  std::uint64_t size_;
  std::uint64_t written_ = 0;
  std::string stagingPrefix_;  // what every staging name of this report starts with
  std::string stagingName_;    // the new report's hidden name, where it has one
  bool inPlace_ = false;
};

}  // namespace writer
