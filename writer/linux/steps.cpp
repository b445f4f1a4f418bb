// The report's native steps on Linux: unnamed files (O_TMPFILE) named
// through /proc, open file description locks, fallocate and the writing
// itself. What the path leads to, the report's identity and what its file
// system is, the files beside this one tell.

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "writer/io_error.hpp"
#include "writer/linux/calls.hpp"
#include "writer/linux/file_descriptor.hpp"
#include "writer/linux/file_system.hpp"
#include "writer/linux/identity.hpp"
#include "writer/linux/path_walk.hpp"
#include "writer/report_steps.hpp"

namespace writer {

namespace report_steps {

const Codes kCodes = {ENAMETOOLONG, ENOSPC, EACCES, EFBIG, EACCES};

}  // namespace report_steps

namespace native {
namespace {

using report_steps::IdentityNow;
using report_steps::Placed;

// The disk is handed each stretch of this size as soon as it is written, so
// that writing to the disk goes on while the rest is composed. The kernel
// holds back a writer whose unwritten data piles up, so nothing here waits.
constexpr std::uint64_t kWriteBackStretch = 8 << 20;

// What a copy of a report is copied in by, a megabyte at a time.
constexpr std::size_t kCopyBlock = 1 << 20;

// Gives the file `fd` its last access and change: the mark of a run, or
// now. Where the file system keeps neither as set, a leftover stays beside
// the report.
void SetTimes(int fd, timespec time) noexcept {
  const timespec times[2] = {time, time};
  futimens(fd, times);
}

void MarkAsARuns(int fd) noexcept { SetTimes(fd, {report_steps::kMadeByARun, 0}); }

// Whether the file carries the mark of a run: writing changes its last
// change, and reading may change its last access.
bool CarriesTheMarkOfARun(const struct stat& info) noexcept {
  return report_steps::CarriesTheMarkOfARun(info.st_atim.tv_sec) ||
         report_steps::CarriesTheMarkOfARun(info.st_mtim.tv_sec);
}

class LinuxSteps final : public report_steps::Steps {
 public:
  explicit LinuxSteps(Place place);
  ~LinuxSteps() override { DiscardStaging(); }

  const std::string& Name() const override { return name_; }
  std::uint64_t LargestFile() override;
  Failure OpenEarlier(report_steps::Earlier& earlier) override;
  std::vector<std::string> FolderNames() override;
  void RemoveIfAbandoned(const std::string& name) override;
  // A file is renamed over whoever holds it open.
  Failure ClaimEarlier() override { return {}; }
  Failure CreateUnnamedStaging() override;
  Failure CreateStaging(const std::string& name) override;
  Failure GiveIdentity() override;
  Failure ReserveStaging(std::uint64_t size) override;
  void DiscardStaging() noexcept override;
  void WriteInPlace() override { target_ = earlier_.get(); }
  std::uint64_t FreeSpace() override;
  Failure ReserveInPlace(std::uint64_t growth) override;
  void GiveBackReservation() noexcept override;
  void Write(std::string_view bytes) override;
  void Finish(std::uint64_t length) override;
  bool SameName(std::string_view a, std::string_view b) const override { return a == b; }
  IdentityNow CheckIdentity() override;
  void CopyIntoEarlier(std::uint64_t length) override;
  void KeepStaging() override { kept_ = true; }
  Failure NameStaging(const std::string& name) override;
  Failure TakeFreeName() override;
  Failure Replace() override;
  Placed Where() override;
  void RemoveHidden(const std::string& name) override { unlinkat(folder_.get(), name.c_str(), 0); }
  void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
  Failure Settle() override;

 private:
  void StartWriteBack();

  Place place_;
  FileDescriptor folder_;  // the report's folder
  std::string name_;       // the report's name in it
  bool folderKeepsNames_ = false;
  FileDescriptor earlier_;    // the earlier report, locked, if any
  Identity earlierIdentity_;  // as the copy was given it
  FileDescriptor staging_;    // the new report beside the earlier one
  bool unnamed_ = false;
  bool kept_ = false;        // complete: what goes of it, the policy removes
  std::string stagingName_;  // a named staging file's name in the folder, if any
  int target_ = -1;          // what is written: the staging file or the earlier report
  std::uint64_t earlierSize_ = 0;
  std::uint64_t reservedEnd_ = 0;  // where room reserved in place ends
  std::uint64_t written_ = 0;
  std::uint64_t writeBackStarted_ = 0;  // bytes handed to the disk so far
};

LinuxSteps::LinuxSteps(Place place) : place_(std::move(place)), name_(place_.name) {
  // Readable where it may be read, so that it can be synced and listed.
  folder_ = FileDescriptor(openat(place_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) folder_ = std::move(place_.folder);
  const Flags folderFlags = FlagsOf(folder_.get());
  folderKeepsNames_ = folderFlags.appendOnly || folderFlags.immutable;
}

std::uint64_t LinuxSteps::LargestFile() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return limit.rlim_cur;
}

Failure LinuxSteps::OpenEarlier(report_steps::Earlier& earlier) {
  earlier = {};
  earlier.folderKeepsNames = folderKeepsNames_;
  if (!place_.exists) return {};
  const uid_t user = geteuid();
  // Only a regular file is a report: a pipe, socket, device or folder under
  // its name is refused before it is opened or anything drawn, and opening
  // without blocking keeps a pipe swapped in meanwhile from holding the run.
  if (!S_ISREG(place_.info.st_mode)) Throw(EACCES);
  // Nor is a file planted in a shared folder by someone else.
  if (!MayFollowLink(place_.info, place_.folderInfo, user)) Throw(EACCES);
  constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  // Readable where it may be read: emulated reservations read the file.
  earlier_ = FileDescriptor(openat(folder_.get(), name_.c_str(), O_RDWR | kFlags));
  if (!earlier_ && errno == EACCES)
    earlier_ = FileDescriptor(openat(folder_.get(), name_.c_str(), O_WRONLY | kFlags));
  if (!earlier_ && errno == EAGAIN) return FailureOf("openat");
  if (!earlier_) ThrowErrno("openat");
  const struct stat opened = StatOrThrow(earlier_.get());
  if (!S_ISREG(opened.st_mode) || !SameFile(opened, place_.info)) Throw(EACCES);
  earlierSize_ = static_cast<std::uint64_t>(opened.st_size);
  if (!Lock(earlier_.get()) && errno != ENOLCK && errno != EINVAL) {
    const Failure failure = FailureOf("fcntl");
    earlier_.Close();
    if (failure.cause == Cause::kHeld) return failure;
    failure.Throw();
  }
  // A program that locks the report with flock, whose locks fcntl's do not
  // see, is met too. (Where flock stands on fcntl locks, as on NFS, this
  // run's own lock is of the same open file, and does not count.)
  if (flock(earlier_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const Failure failure = FailureOf("flock");
    earlier_.Close();
    return failure;
  }
  earlier.exists = true;
  earlier.size = earlierSize_;
  earlier.names = opened.st_nlink;
  earlier.ownMount = FlagsOf(earlier_.get()).mountRoot || opened.st_dev != place_.folderInfo.st_dev;
  earlier.identityHidden = HidesIdentity(earlier_.get());
  // In a sticky folder only the owners of the report or the folder, or
  // root, may rename over it.
  earlier.othersMayNotReplace =
      IsSticky(place_.folderInfo) && user != 0 && opened.st_uid != user && place_.folderInfo.st_uid != user;
  earlier.overwriteNeedsRoom = OverwriteNeedsRoom(earlier_.get());
  return {};
}

std::vector<std::string> LinuxSteps::FolderNames() {
  std::vector<std::string> names;
  const int listed = openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return names;
  // The listing, once made, owns the descriptor; until then it is ours.
  DIR* folder = fdopendir(listed);
  if (folder == nullptr) {
    close(listed);
    return names;
  }
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

void LinuxSteps::RemoveIfAbandoned(const std::string& name) {
  // A run holds the lock on its staging file from before it marks it to its
  // last moment, so a marked file nobody holds was left by a killed run; so
  // was an empty one, killed before it was marked, which holds nothing.
  FileDescriptor file(
      openat(folder_.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info = {};
  if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_nlink != 1 || !(CarriesTheMarkOfARun(info) || info.st_size == 0) || !Lock(file.get())) {
    return;
  }
  struct stat named = {};
  if (fstatat(folder_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, info)) {
    unlinkat(folder_.get(), name.c_str(), 0);
  }
}

Failure LinuxSteps::CreateUnnamedStaging() {
  // An earlier report's identity is given to the new one before anything is
  // written to it; until then only its owner may open it.
  const mode_t mode = place_.exists ? 0600 : 0666;
  staging_ = FileDescriptor(openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!staging_) {
    const int error = errno;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
      return {Cause::kUnsupported, "openat", error};
    return FailureOf("openat", error);
  }
  // Without /proc the unnamed file could not be given its name at the end.
  if (!CanBeNamed(staging_.get())) {
    staging_.Close();
    return {Cause::kUnsupported, "linkat", ENOENT};
  }
  unnamed_ = true;
  Lock(staging_.get());
  MarkAsARuns(staging_.get());
  target_ = staging_.get();
  return {};
}

Failure LinuxSteps::CreateStaging(const std::string& name) {
  const mode_t mode = place_.exists ? 0600 : 0666;
  staging_ = FileDescriptor(
      openat(folder_.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!staging_) return FailureOf("openat");
  stagingName_ = name;
  Lock(staging_.get());
  MarkAsARuns(staging_.get());
  target_ = staging_.get();
  return {};
}

Failure LinuxSteps::GiveIdentity() {
  if (Failure failure = IdentityOf(earlier_.get(), earlierIdentity_)) return failure;
  return GiveIdentityTo(staging_.get(), earlierIdentity_);
}

Failure LinuxSteps::ReserveStaging(std::uint64_t size) {
  if (fallocate(staging_.get(), 0, 0, static_cast<off_t>(size)) == 0) return {};
  return FailureOf("fallocate");
}

void LinuxSteps::DiscardStaging() noexcept {
  if (!kept_ && !stagingName_.empty()) unlinkat(folder_.get(), stagingName_.c_str(), 0);
  stagingName_.clear();
  staging_.Close();
  unnamed_ = false;
}

std::uint64_t LinuxSteps::FreeSpace() {
  const int fd = target_ >= 0 ? target_ : folder_.get();
  struct statvfs disk = {};
  // A file system that tells no blocks at all (FAT32 through FUSE) tells
  // nothing of its room: unknown, not none.
  if (fstatvfs(fd, &disk) != 0 || disk.f_blocks == 0) return std::numeric_limits<std::uint64_t>::max();
  // Root may fill the blocks kept for it; but what a copy-on-write file
  // system keeps back is its own, for root too.
  const bool root = geteuid() == 0 && !IsCopyOnWrite(fd);
  return std::uint64_t{root ? disk.f_bfree : disk.f_bavail} * disk.f_frsize;
}

Failure LinuxSteps::ReserveInPlace(std::uint64_t growth) {
  // Beyond the end, so that the report keeps its length until it is written.
  reservedEnd_ = earlierSize_ + growth;
  if (fallocate(earlier_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(earlierSize_),
                static_cast<off_t>(growth)) == 0) {
    return {};
  }
  return FailureOf("fallocate");
}

void LinuxSteps::GiveBackReservation() noexcept {
  // What a failed run reserved, or a failed reservation got, beyond the
  // report's end; some file systems would otherwise keep it.
  struct stat info = {};
  if (reservedEnd_ == 0 || fstat(earlier_.get(), &info) != 0) return;
  const auto end = static_cast<std::uint64_t>(info.st_size);
  if (end < reservedEnd_) {
    fallocate(earlier_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end),
              static_cast<off_t>(reservedEnd_ - end));
  }
  [[maybe_unused]] const int truncated = ftruncate(earlier_.get(), info.st_size);
}

void LinuxSteps::Write(std::string_view bytes) {
  int retries = 0;
  while (!bytes.empty()) {
    const ssize_t size = ::write(target_, bytes.data(), bytes.size());
    if (size < 0) {
      if (TryAgain(errno, retries)) continue;
      ThrowErrno("write");
    }
    retries = 0;
    if (size == 0) Throw(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(size));
    written_ += static_cast<std::uint64_t>(size);
  }
  if (written_ - writeBackStarted_ >= kWriteBackStretch) StartWriteBack();
}

void LinuxSteps::StartWriteBack() {
  // Errors here show again, and are reported, when the report is synced.
  sync_file_range(target_, static_cast<off_t>(writeBackStarted_),
                  static_cast<off_t>(written_ - writeBackStarted_), SYNC_FILE_RANGE_WRITE);
  writeBackStarted_ = written_;
}

void LinuxSteps::Finish(std::uint64_t length) {
  // Rewritten in place, the report may have been longer before, or hold room
  // reserved beyond its end, by this run or a killed one: the report ends
  // where it does. A file of the right length and room is left alone: some
  // file systems (FAT through FUSE) refuse any truncation.
  const struct stat info = StatOrThrow(target_);
  const auto block = static_cast<std::uint64_t>(info.st_blksize > 0 ? info.st_blksize : 1);
  const bool roomBeyond = AllocatedBytes(info) > (length + block - 1) / block * block;
  if (static_cast<std::uint64_t>(info.st_size) != length || reservedEnd_ > length || roomBeyond) {
    if (ftruncate(target_, static_cast<off_t>(length)) != 0) ThrowErrno("ftruncate");
  }
  // The complete new report may be left beside the earlier one from now on.
  if (target_ == staging_.get()) MarkAsARuns(target_);
  if (fsync(target_) != 0) ThrowErrno("fsync");
}

IdentityNow LinuxSteps::CheckIdentity() {
  Identity now;
  // Removed, or another file under its name now.
  struct stat named = {};
  if (fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return IdentityNow::kGone;
    ThrowErrno("fstatat");
  }
  if (!SameFile(named, StatOrThrow(earlier_.get()))) return IdentityNow::kGone;
  if (const Failure failure = IdentityOf(earlier_.get(), now)) {
    // What it hides now is its own; a fault of the moment fails the run.
    if (failure.cause != Cause::kNoIdentity) failure.Throw();
    return IdentityNow::kMustStay;
  }
  if (now.links != 1) return IdentityNow::kMustStay;
  return now == earlierIdentity_ ? IdentityNow::kSame : IdentityNow::kChanged;
}

void LinuxSteps::CopyIntoEarlier(std::uint64_t length) {
  target_ = earlier_.get();
  std::vector<char> block(kCopyBlock);
  int retries = 0;
  for (std::uint64_t done = 0; done < length;) {
    const ssize_t got = pread(staging_.get(), block.data(),
                              std::min<std::uint64_t>(block.size(), length - done), static_cast<off_t>(done));
    if (got < 0 && TryAgain(errno, retries)) continue;
    if (got < 0) ThrowErrno("pread");
    if (got == 0) Throw(EIO);  // the copy is shorter than it was written
    retries = 0;
    for (ssize_t put = 0; put < got;) {
      const ssize_t size = pwrite(target_, block.data() + put, static_cast<std::size_t>(got - put),
                                  static_cast<off_t>(done) + put);
      if (size < 0 && TryAgain(errno, retries)) continue;
      if (size < 0) ThrowErrno("pwrite");
      if (size == 0) Throw(ENOSPC);
      retries = 0;
      put += size;
    }
    done += static_cast<std::uint64_t>(got);
  }
  Finish(length);
}

Failure LinuxSteps::NameStaging(const std::string& name) {
  if (!unnamed_ || !stagingName_.empty()) return {};
  const SelfPath self(staging_.get());
  if (linkat(AT_FDCWD, self.text, folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return FailureOf("linkat");
  stagingName_ = name;
  return {};
}

Failure LinuxSteps::TakeFreeName() {
  if (stagingName_.empty()) {
    const SelfPath self(staging_.get());
    if (linkat(AT_FDCWD, self.text, folder_.get(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return FailureOf("linkat");
    return {};
  }
  if (renameat2(folder_.get(), stagingName_.c_str(), folder_.get(), name_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL) return FailureOf("renameat2");
    // A file system that cannot rename without replacing (FUSE ones): the
    // name is looked at just before.
    struct stat taken = {};
    if (fstatat(folder_.get(), name_.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
      return FailureOf("renameat2", EEXIST);
    if (errno != ENOENT) return FailureOf("fstatat");
    if (renameat(folder_.get(), stagingName_.c_str(), folder_.get(), name_.c_str()) != 0)
      return FailureOf("renameat");
  }
  stagingName_.clear();
  return {};
}

Failure LinuxSteps::Replace() {
  if (renameat(folder_.get(), stagingName_.c_str(), folder_.get(), name_.c_str()) != 0)
    return FailureOf("renameat");
  stagingName_.clear();
  return {};
}

Placed LinuxSteps::Where() {
  struct stat named = {};
  if (fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Placed::kNothing;
  struct stat info = {};
  if (earlier_ && fstat(earlier_.get(), &info) == 0 && SameFile(named, info)) return Placed::kEarlier;
  if (fstat(staging_.get(), &info) == 0 && SameFile(named, info)) return Placed::kNew;
  return Placed::kOther;
}

Failure LinuxSteps::Settle() {
  // The report's bytes were made durable before it took its name: a close
  // failing now changes nothing of it. It was written now, not when the
  // mark says.
  SetTimes(staging_.get(), {0, UTIME_NOW});
  static_cast<void>(staging_.Close());
  // Makes the new name itself durable. Only an I/O error means it may not
  // be on disk; any other failure, a folder that cannot be synced.
  if (fsync(folder_.get()) == 0) return {};
  if (errno == EIO) return FailureOf("fsync");
  return {Cause::kUnsupported, "fsync", errno};
}

}  // namespace
}  // namespace native

std::unique_ptr<report_steps::Steps> report_steps::OpenSteps(const std::string& path) {
  return std::make_unique<native::LinuxSteps>(native::Locate(path));
}

}  // namespace writer
