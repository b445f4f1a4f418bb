#pragma once

// The native steps a report file is written with, one implementation per
// platform (writer/linux/steps.cpp, writer/windows/steps.cpp). The steps tell
// what they find, sort the errors they meet into causes, and each do one
// thing; the order of the steps, and every choice, retry and recovery made
// from what they report, are report_file.cpp's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace writer::report_steps {

/// What a step that may fail without ending the run tells the policy.
enum class Cause {
  kNone,
  kNameTaken,    // the staging name is in use: another one is tried
  kUnsupported,  // the file system cannot do this step; another way is taken
  kNoNewFile,    // the folder takes no new file
  kNoRoom,       // a full disk or a spent quota
  kNoIdentity,   // the copy cannot have the earlier report's identity
  kTooLarge,     // the file would be larger than the file system takes
  kHeld,         // another program holds the file for a moment (a scanner, an indexer)
  kOther,        // anything else
};

/// A step's outcome: the native call that failed and its native error code.
struct Failure {
  Cause cause = Cause::kNone;
  const char* call = "";
  int code = 0;

  explicit operator bool() const noexcept { return cause != Cause::kNone; }
  /// Throws it as the IoError the user sees.
  [[noreturn]] void Throw() const;
};

/// The native error codes the policy itself raises.
struct Codes {
  int nameTooLong;  // shown as "Invalid filename"
  int diskFull;
  int accessDenied;  // shown as "File access denied"
  int tooLarge;      // past the largest file this process may write
  int held;          // a file another program still holds
};
extern const Codes kCodes;

/// How many staging names are tried before a run gives up.
inline constexpr int kStagingAttempts = 100;

/// The time a run gives every file it names beside the report, as its last
/// access and change, in seconds since 1970 UTC (1984-02-29 12:00): with
/// the file's name, it tells a killed run's leftover from a file of the
/// user's. A new report has it as it is made and again once complete, and
/// the run's own time once it has the report's name.
inline constexpr std::int64_t kMadeByARun = 446'904'000;

/// Whether a file time of `seconds` since 1970 is the mark of a run: a FAT
/// disk keeps only the day of the last access, in local time.
constexpr bool CarriesTheMarkOfARun(std::int64_t seconds) noexcept {
  constexpr std::int64_t kSlack = 2 * 24 * 60 * 60;
  return seconds >= kMadeByARun - kSlack && seconds <= kMadeByARun + kSlack;
}

/// The longest name a folder takes, in UTF-8 bytes: Linux's file systems
/// count a name's bytes, Windows' its UTF-16 units, and no character takes
/// fewer bytes in UTF-8 than units in UTF-16, so a name this long in UTF-8
/// fits both (a Windows program may write onto a Linux disk, under Wine or
/// shared over the network).
inline constexpr std::size_t kLongestName = 255;

/// The earlier report, where there is one, and its folder, as the start of
/// a run finds them.
struct Earlier {
  bool exists = false;
  std::uint64_t size = 0;
  /// How many names it has, in any folder: a replacement would take only
  /// this one.
  std::uint64_t names = 1;
  /// It is a mount of its own, or on another disk than its folder.
  bool ownMount = false;
  /// Its name is a link, or leads through one the platform cannot tell
  /// from the file: a replacement would take the place of the link.
  bool linked = false;
  /// Only the owners of it or its folder, or an administrator, may rename
  /// over it, and this user is none of them (a sticky folder).
  bool othersMayNotReplace = false;
  /// Its file system shows less of it than it keeps (its other names, its
  /// access list, its extended attributes): a copy could not be told to
  /// match it.
  bool identityHidden = false;
  /// Overwriting its bytes needs new room: a copy-on-write file system, or
  /// blocks it shares with another file.
  bool overwriteNeedsRoom = false;
  /// The folder keeps every name it has (append-only or immutable): a
  /// named file in it could not be removed or renamed. Told with or
  /// without an earlier report.
  bool folderKeepsNames = false;
};

/// What happened to the earlier report's identity since the copy was given it.
enum class IdentityNow {
  kSame,
  kChanged,   // its owner, permissions, attributes or flags: given again
  kMustStay,  // it got another name meanwhile: rewritten in place
  kGone,      // it has no name any more: removed, or another file took its name
};

/// Where the files are, as a run putting its report in place finds them.
enum class Placed {
  kEarlier,  // the earlier report is under the report's name
  kNew,      // the new report is
  kNothing,  // nothing is
  kOther,    // another file is
};

/// The native steps for one report; every step that cannot fail softly
/// throws IoError.
class Steps {
 public:
  virtual ~Steps() = default;

  /// The report's own name in its folder, in UTF-8.
  virtual const std::string& Name() const = 0;
  /// The largest file this process may write, in bytes; the largest value
  /// where there is no limit.
  virtual std::uint64_t LargestFile() = 0;
  /// Opens the earlier report, if any, so that others may read it but no
  /// second writer write it, and tells what it is; kHeld where another
  /// program holds it.
  virtual Failure OpenEarlier(Earlier& earlier) = 0;
  /// The names in the report's folder; none where it cannot be listed.
  virtual std::vector<std::string> FolderNames() = 0;
  /// Whether two names (UTF-8) name the same file in the report's folder:
  /// Windows' names are the same in any letter case.
  virtual bool SameName(std::string_view a, std::string_view b) const = 0;
  /// Removes `name` from the folder when it is this user's own file, with
  /// one name and the mark of a run (kMadeByARun) or no byte at all (made
  /// by a run killed before it could mark it), that no live run holds;
  /// anything else stays.
  virtual void RemoveIfAbandoned(const std::string& name) = 0;

  /// Makes sure the earlier report can be replaced once the new one is
  /// complete: on Windows every handle on it has to share its deletion.
  virtual Failure ClaimEarlier() = 0;
  /// Creates the new report as a file without a name; kUnsupported where
  /// the file system or platform has none.
  virtual Failure CreateUnnamedStaging() = 0;
  /// Creates the new report as the hidden file `name` beside the report.
  /// Every file that gets a name beside the report carries the mark of a
  /// run (kMadeByARun) from before it could be left there until Settle.
  virtual Failure CreateStaging(const std::string& name) = 0;
  /// Gives the new report the earlier one's owner, group, permissions,
  /// access list, attributes and flags, as they are now: kNoIdentity where
  /// what the file or this user is keeps it from that, kOther for a fault
  /// of the moment (an I/O error, say), which says nothing about the file.
  virtual Failure GiveIdentity() = 0;
  /// Reserves the whole report's room in the new report.
  virtual Failure ReserveStaging(std::uint64_t size) = 0;
  /// Discards the new report, until KeepStaging.
  virtual void DiscardStaging() noexcept = 0;

  /// From now on the earlier report itself is written.
  virtual void WriteInPlace() = 0;
  /// The room this user may still fill on the report's disk; the largest
  /// value where that cannot be told.
  virtual std::uint64_t FreeSpace() = 0;
  /// Reserves `growth` bytes beyond the earlier report's end without
  /// changing its length.
  virtual Failure ReserveInPlace(std::uint64_t growth) = 0;
  /// Gives back what was reserved beyond the report's end, after a failure.
  virtual void GiveBackReservation() noexcept = 0;

  virtual void Write(std::string_view bytes) = 0;
  /// Makes the written file exactly `length` bytes long and durable.
  virtual void Finish(std::uint64_t length) = 0;

  /// Whether the earlier report's identity changed since GiveIdentity.
  virtual IdentityNow CheckIdentity() = 0;
  /// Copies the complete new report's `length` bytes into the earlier
  /// report, and makes them durable.
  virtual void CopyIntoEarlier(std::uint64_t length) = 0;

  /// From now on the complete new report stays wherever the run leaves it:
  /// what goes, the policy removes.
  virtual void KeepStaging() = 0;
  /// Gives the new report, where it has no name (an unnamed file), the
  /// hidden name `name`; kNameTaken where that is in use.
  virtual Failure NameStaging(const std::string& name) = 0;
  /// Puts the new report under the report's name where that is free;
  /// kNameTaken where it is not.
  virtual Failure TakeFreeName() = 0;
  /// Puts the new report in the earlier one's place, the earlier report
  /// going, in one rename that happens whole or not at all: the name never
  /// goes free.
  virtual Failure Replace() = 0;
  /// Where the earlier and the new report are now.
  virtual Placed Where() = 0;
  /// Removes this run's hidden file `name`, where it is there.
  virtual void RemoveHidden(const std::string& name) = 0;
  /// Waits, for a program that holds a file to let go of it.
  virtual void Pause(std::chrono::milliseconds pause) = 0;
  /// Makes the report's name durable and gives the report its attributes,
  /// and its times the run's own;
  /// kUnsupported where that cannot be done, anything else where the name
  /// may not be on disk.
  virtual Failure Settle() = 0;
};

/// The steps for the report `path`, as typed (UTF-8); refuses a path that
/// names no possible report.
std::unique_ptr<Steps> OpenSteps(const std::string& path);

}  // namespace writer::report_steps
