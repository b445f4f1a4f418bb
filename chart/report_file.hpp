#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/file_descriptor.hpp"
#include "chart/report_sink.hpp"

namespace chart {

/// Whether `user` may follow `link` in `folder`, by the rule the kernel's
/// protection of shared folders applies: a link in a sticky world-writable
/// folder is followed only by its owner, or when the folder's owner owns it,
/// so that nobody can plant a link for another user to follow.
bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept;

/// A report file that replaces an earlier one of its name only when it is
/// complete and on disk, so a failed or killed run leaves the earlier report
/// exactly as it was.
///
/// The new report is written into an unnamed file in the report's folder,
/// which gets its name only when complete; where the file system has no
/// unnamed files, into a hidden file named after the report. An existing
/// report keeps its permission bits and owner. Where the folder takes no new
/// file, or is sticky and the report another user's, an existing writable
/// report is rewritten in place, but only once the space for the whole new
/// report is reserved. Only regular files are reports. Links are followed
/// as the kernel's protection of shared folders would follow them: not a
/// link in a sticky world-writable folder that belongs neither to the user
/// nor to the folder's owner.
class ReportFile final : public ReportSink {
 public:
  /// Where the new report stays until it is complete.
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
  // Opens the new report beside the earlier one with the room for `size` bytes; 0 or errno.
  int OpenStaging(Staging staging, mode_t mode, std::uint64_t size);
  void StartWriteBack();

  FileDescriptor folder_;  // the report's folder
  std::string name_;       // the report's name in it
  std::string temporary_;  // a named staging file's name in the folder, if any
  FileDescriptor file_;    // the new report
  bool inPlace_ = false;
  bool unnamed_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t writeBackStarted_ = 0;  // bytes handed to the disk so far
};

}  // namespace chart
