#include "chart/report_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include "chart/errors.hpp"

namespace chart {
namespace {

constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxFileNameLength = 259;  // characters
constexpr std::size_t kMaxNameBytes = NAME_MAX;

// The disk is handed each stretch of this size as soon as it is written, so
// that writing to the disk goes on while the rest is composed. The kernel
// holds back a writer whose unwritten data piles up, so nothing here waits.
constexpr std::uint64_t kWriteBackStretch = 8 << 20;

[[noreturn]] void Throw(int error) { throw IoError(error); }
[[noreturn]] void ThrowErrno() { throw IoError(errno); }

std::size_t CharacterCount(std::string_view utf8) noexcept {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// A path's folder ("." when it names none) and its last part.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A folder, readable where it may be read so that it can be synced.
FileDescriptor OpenFolder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno();
  return FileDescriptor(fd);
}

bool IsSticky(const struct stat& folder) noexcept { return (folder.st_mode & S_ISVTX) != 0; }

// Where a report path finally leads, following links.
struct Place {
  FileDescriptor folder;
  struct stat folderInfo {};
  std::string name;
  bool exists = false;
  struct stat info {};  // of the existing file
};

Place Locate(std::string path) {
  for (int links = 0;; ++links) {
    auto [folderPath, name] = SplitPath(path);
    Place place{OpenFolder(folderPath), {}, std::move(name)};
    if (fstat(place.folder.get(), &place.folderInfo) != 0) ThrowErrno();
    if (fstatat(place.folder.get(), place.name.c_str(), &place.info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return place;
      ThrowErrno();
    }
    place.exists = true;
    if (!S_ISLNK(place.info.st_mode)) return place;

    if (links == kMaxLinks) Throw(ELOOP);
    if (!MayFollowLink(place.info, place.folderInfo, geteuid())) Throw(EACCES);
    std::array<char, PATH_MAX> target{};
    const ssize_t size = readlinkat(place.folder.get(), place.name.c_str(), target.data(), target.size());
    if (size < 0) ThrowErrno();
    if (static_cast<std::size_t>(size) == target.size()) Throw(ENAMETOOLONG);
    const std::string link(target.data(), static_cast<std::size_t>(size));
    path = link.starts_with('/') ? link : folderPath + "/" + link;
  }
}

// A hidden name beside the report that says whose it is: ".1.txt.Xy3z9Q".
std::string StagingName(std::string_view report) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kSuffix = 6;
  std::size_t keep = std::min(report.size(), kMaxNameBytes - kSuffix - 2);
  while (keep > 0 && keep < report.size() && (static_cast<unsigned char>(report[keep]) & 0xC0) == 0x80)
    --keep;
  std::array<unsigned char, kSuffix> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) ThrowErrno();
  std::string name = "." + std::string(report.substr(0, keep)) + ".";
  for (const unsigned char byte : random) name += kLetters[byte % kLetters.size()];
  return name;
}

// Tries fresh staging names for `report` until `claim`, which tries one and
// gives 0 or its errno, takes one; that name goes to `name`. Returns 0 or
// the error that ended the tries.
template <typename Claim>
int ClaimStagingName(std::string_view report, std::string& name, Claim claim) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = StagingName(report);
    const int error = claim(candidate);
    if (error == 0) name = std::move(candidate);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The result of a call that sets errno: 0 or its error.
int ErrorOf(bool succeeded) noexcept { return succeeded ? 0 : errno; }

}  // namespace

bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept {
  const bool shared = IsSticky(folder) && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == user || link.st_uid == folder.st_uid;
}

ReportFile::ReportFile(const std::string& path, std::uint64_t size, Staging staging) {
  if (CharacterCount(path) > kMaxFileNameLength || path.find('\0') != std::string::npos) Throw(ENAMETOOLONG);
  Place place = Locate(path);
  folder_ = std::move(place.folder);
  name_ = std::move(place.name);

  FileDescriptor existing;
  if (place.exists) {
    // Only a regular file is a report: a pipe, socket, device or folder under
    // its name is refused before it is opened or anything drawn, and opening
    // without blocking keeps a pipe swapped in meanwhile from holding the run.
    if (!S_ISREG(place.info.st_mode)) Throw(EACCES);
    existing = FileDescriptor(
        openat(folder_.get(), name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (existing.get() < 0) ThrowErrno();
    struct stat opened {};
    if (fstat(existing.get(), &opened) != 0) ThrowErrno();
    if (!S_ISREG(opened.st_mode) || opened.st_dev != place.info.st_dev ||
        opened.st_ino != place.info.st_ino) {
      Throw(EACCES);
    }
  }

  // In a sticky folder only the owners of the report or the folder, or root,
  // may rename over it.
  const uid_t user = geteuid();
  const bool mayReplace = !place.exists || !IsSticky(place.folderInfo) || user == 0 ||
                          place.info.st_uid == user || place.folderInfo.st_uid == user;
  if (mayReplace) {
    // An earlier report's mode is set once the file is its owner's.
    const int error = OpenStaging(staging, place.exists ? 0600 : 0666, size);
    if (error == 0) {
      if (place.exists) {
        // Best effort: a file system without owners or modes keeps its own.
        [[maybe_unused]] const int owned = fchown(file_.get(), place.info.st_uid, place.info.st_gid);
        fchmod(file_.get(), place.info.st_mode & 07777);
      }
      return;
    }
    // A folder that takes no new file still lets a writable report be rewritten.
    if (!place.exists || (error != EACCES && error != EPERM)) Throw(error);
  }

  // Rewritten in place: only once the whole new report has its room, so that
  // a full disk or a file-size limit fails before the first byte changes.
  if (const int error = posix_fallocate(existing.get(), 0, static_cast<off_t>(size)); error != 0)
    Throw(error);
  file_ = std::move(existing);
  inPlace_ = true;
}

int ReportFile::OpenStaging(Staging staging, mode_t mode, std::uint64_t size) {
  int error = EOPNOTSUPP;
  if (staging == Staging::kUnnamedFile) {
    file_ = FileDescriptor(openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    unnamed_ = bool(file_);
    error = ErrorOf(unnamed_);
  }
  // Where the file system has no unnamed files, a named one stands in.
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    error = ClaimStagingName(name_, temporary_, [&](const std::string& name) {
      file_ = FileDescriptor(
          openat(folder_.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode));
      return ErrorOf(bool(file_));
    });
  }
  if (error != 0) return error;

  // The whole report's room at once: a full disk or a file-size limit shows
  // before the first byte, and the file system lays the report out in one
  // piece instead of page by page. A file system without reservations just
  // fills the file as it comes.
  if (size > 0 && fallocate(file_.get(), 0, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EFBIG)) {
    error = errno;
    if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
    file_.Close();
  }
  return error;
}

ReportFile::~ReportFile() {
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
}

void ReportFile::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t size = ::write(file_.get(), bytes.data(), bytes.size());
    if (size < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (size == 0) Throw(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(size));
    written_ += static_cast<std::uint64_t>(size);
  }
  if (written_ - writeBackStarted_ >= kWriteBackStretch) StartWriteBack();
}

void ReportFile::StartWriteBack() {
  // Errors here show again, and are reported, when the report is synced.
  sync_file_range(file_.get(), static_cast<off_t>(writeBackStarted_),
                  static_cast<off_t>(written_ - writeBackStarted_), SYNC_FILE_RANGE_WRITE);
  writeBackStarted_ = written_;
}

void ReportFile::Commit() {
  // Rewritten in place, the report may have been longer before; and the room
  // reserved ends where the report does.
  if (ftruncate(file_.get(), static_cast<off_t>(written_)) != 0) ThrowErrno();
  if (fsync(file_.get()) != 0) ThrowErrno();

  if (unnamed_) {
    // The complete report gets a name: its own where none is taken, else a
    // hidden one that is renamed over the earlier report at once.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file_.get());
    if (linkat(AT_FDCWD, self, folder_.get(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) ThrowErrno();
      const int error = ClaimStagingName(name_, temporary_, [&](const std::string& name) {
        return ErrorOf(linkat(AT_FDCWD, self, folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0);
      });
      if (error != 0) Throw(error);
    }
  }
  if (!temporary_.empty()) {
    if (renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) ThrowErrno();
    temporary_.clear();
  }

  if (file_.Close() != 0) ThrowErrno();
  // Makes the new name itself durable; best effort where a folder cannot be synced.
  if (!inPlace_) fsync(folder_.get());
}

}  // namespace chart
