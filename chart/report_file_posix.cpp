#include "chart/report_file_posix.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "chart/errors.hpp"
#include "chart/file_descriptor.hpp"
#include "chart/report_file.hpp"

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

// The result of a call that sets errno: 0 or its error.
int ErrorOf(bool succeeded) noexcept { return succeeded ? 0 : errno; }

// What OpenStaging gives where the new file cannot have the earlier
// report's identity; no errno has this value.
constexpr int kIdentityNotTaken = -1;

// A full disk and a spent quota alike mean no room.
bool IsOutOfRoom(int error) noexcept { return error == ENOSPC || error == EDQUOT; }

std::size_t CharacterCount(std::string_view utf8) noexcept {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

bool IsSticky(const struct stat& folder) noexcept { return (folder.st_mode & S_ISVTX) != 0; }

FileDescriptor OpenOrThrow(int folder, const char* name, int flags) {
  FileDescriptor fd(openat(folder, name, flags | O_CLOEXEC));
  if (!fd) ThrowErrno();
  return fd;
}

struct stat StatOrThrow(int fd) {
  struct stat info = {};
  if (fstat(fd, &info) != 0) ThrowErrno();
  return info;
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a report path finally leads.
struct Place {
  FileDescriptor folder;  // O_PATH
  struct stat folderInfo = {};
  std::string name;
  bool exists = false;
  struct stat info = {};  // of the existing file
};

// The parts of a path between its slashes, in order.
std::deque<std::string> PartsOf(std::string_view path) {
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Walks a report path part by part, as the kernel would, but puts every
// link on the way, not only the last, to the rule for shared folders. A
// path that ends in a slash, or leads to a folder, names no report.
Place Locate(const std::string& path) {
  if (path.empty()) Throw(ENOENT);
  if (path.ends_with('/')) Throw(EACCES);
  std::deque<std::string> parts = PartsOf(path);
  const auto start = [](bool fromRoot) {
    return OpenOrThrow(AT_FDCWD, fromRoot ? "/" : ".", O_PATH | O_DIRECTORY);
  };
  Place place;
  place.folder = start(path.starts_with('/'));
  place.folderInfo = StatOrThrow(place.folder.get());
  const uid_t user = geteuid();
  for (int links = 0; !parts.empty();) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    struct stat info = {};
    if (part != "." && part != ".." &&
        fstatat(place.folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last) ThrowErrno();
      place.name = part;
      return place;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) Throw(ELOOP);
      if (!MayFollowLink(info, place.folderInfo, user)) Throw(EACCES);
      std::array<char, PATH_MAX> target{};
      const ssize_t size = readlinkat(place.folder.get(), part.c_str(), target.data(), target.size());
      if (size < 0) ThrowErrno();
      if (static_cast<std::size_t>(size) == target.size()) Throw(ENAMETOOLONG);
      const std::string_view link(target.data(), static_cast<std::size_t>(size));
      if (link.empty()) Throw(ENOENT);
      if (last && link.ends_with('/')) Throw(EACCES);
      std::deque<std::string> linkParts = PartsOf(link);
      parts.insert(parts.begin(), linkParts.begin(), linkParts.end());
      if (link.starts_with('/')) {
        place.folder = start(true);
        place.folderInfo = StatOrThrow(place.folder.get());
      }
      if (parts.empty()) Throw(EACCES);  // a link to "/"
      continue;
    }
    if (last && part != "." && part != "..") {
      place.name = part;
      place.exists = true;
      place.info = info;
      return place;
    }
    if (last || !(part == "." || part == ".." || S_ISDIR(info.st_mode))) Throw(last ? EACCES : ENOTDIR);
    FileDescriptor next = OpenOrThrow(place.folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    place.folderInfo = StatOrThrow(next.get());
    place.folder = std::move(next);
  }
  Throw(EACCES);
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

using Attributes = std::map<std::string, std::string>;

// A file's extended attributes, its access list among them, by name; none
// where the file system keeps none, and nothing where one cannot be read (a
// report its owner may write but not read hides its user attributes).
std::optional<Attributes> AttributesOf(int fd) {
  Attributes attributes;
  const ssize_t listSize = flistxattr(fd, nullptr, 0);
  if (listSize < 0 && errno != ENOTSUP) return std::nullopt;
  if (listSize <= 0) return attributes;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = flistxattr(fd, names.data(), names.size());
  if (got < 0) return std::nullopt;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = names.find('\0', start);
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size > 0 && fgetxattr(fd, name.c_str(), value.data(), value.size()) != size) return std::nullopt;
    attributes[name] = std::move(value);
  }
  return attributes;
}

// Gives `copy` the owner, group, permission bits, access list and extended
// attributes of `original`; true only when it has them all now.
bool TakeOverIdentity(int original, const struct stat& originalInfo, int copy) {
  const struct stat copyInfo = StatOrThrow(copy);
  const uid_t owner = copyInfo.st_uid == originalInfo.st_uid ? static_cast<uid_t>(-1) : originalInfo.st_uid;
  const gid_t group = copyInfo.st_gid == originalInfo.st_gid ? static_cast<gid_t>(-1) : originalInfo.st_gid;
  if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && fchown(copy, owner, group) != 0)
    return false;

  const std::optional<Attributes> attributes = AttributesOf(original);
  const std::optional<Attributes> given = AttributesOf(copy);
  if (!attributes || !given) return false;
  for (const auto& [name, value] : *given) {
    if (!attributes->contains(name) && fremovexattr(copy, name.c_str()) != 0) return false;
  }
  for (const auto& [name, value] : *attributes) {
    if (fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // Last, since changing the owner clears the set-id bits.
  if (fchmod(copy, originalInfo.st_mode & 07777) != 0) return false;

  const struct stat now = StatOrThrow(copy);
  return now.st_uid == originalInfo.st_uid && now.st_gid == originalInfo.st_gid &&
         now.st_mode == originalInfo.st_mode && AttributesOf(copy) == attributes;
}

// What statx tells of an open file or folder, where it knows.
struct Flags {
  bool mountRoot = false;
  bool appendOnly = false;
  bool immutable = false;
};

Flags FlagsOf(int fd) {
  struct statx info = {};
  Flags result;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0) return result;
  const auto has = [&](std::uint64_t attribute) {
    return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
  };
  result.mountRoot = has(STATX_ATTR_MOUNT_ROOT);
  result.appendOnly = has(STATX_ATTR_APPEND);
  result.immutable = has(STATX_ATTR_IMMUTABLE);
  return result;
}

// Whether the name /proc/self/fd/N can give an unnamed file a name.
bool CanBeNamed(int fd) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  struct stat named = {};
  struct stat info = {};
  return stat(self, &named) == 0 && fstat(fd, &info) == 0 && SameFile(named, info);
}

}  // namespace

bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept {
  const bool shared = IsSticky(folder) && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == user || link.st_uid == folder.st_uid;
}

class ReportFile::Writer {
 public:
  Writer(const std::string& path, std::uint64_t size, Staging staging);
  ~Writer();
  void Put(std::string_view bytes);
  void Commit();

 private:
  // Opens the new report beside the earlier one with the room for `size`
  // bytes and, where there is an earlier one, its identity; 0, errno, or kIdentityNotTaken
  // when it cannot have that identity. A folder that keeps its names could
  // not lose a named staging file again: `named` says whether it may have one.
  int OpenStaging(Staging staging, bool named, const Place& place, std::uint64_t size);
  void DiscardStaging();
  // Reserves the room the new report needs beyond the earlier one's length.
  void ReserveInPlace(std::uint64_t size);
  void StartWriteBack();

  FileDescriptor folder_;   // the report's folder
  std::string name_;        // the report's name in it
  std::string temporary_;   // a named staging file's name in the folder, if any
  FileDescriptor earlier_;  // the earlier report, locked, if any
  FileDescriptor file_;     // the new report
  bool inPlace_ = false;
  bool unnamed_ = false;
  std::uint64_t earlierSize_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t writeBackStarted_ = 0;  // bytes handed to the disk so far
};

ReportFile::Writer::Writer(const std::string& path, std::uint64_t size, Staging staging) {
  if (CharacterCount(path) > kMaxFileNameLength || path.find('\0') != std::string::npos) Throw(ENAMETOOLONG);
  // A report past the file-size limit fails before anything, as no room
  // reserved in place would show it.
  if (rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
    Throw(EFBIG);
  }
  Place place = Locate(path);
  name_ = place.name;
  // Readable where it may be read, so that it can be synced.
  folder_ = FileDescriptor(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) folder_ = std::move(place.folder);
  const uid_t user = geteuid();

  if (place.exists) {
    // Only a regular file is a report: a pipe, socket, device or folder under
    // its name is refused before it is opened or anything drawn, and opening
    // without blocking keeps a pipe swapped in meanwhile from holding the run.
    if (!S_ISREG(place.info.st_mode)) Throw(EACCES);
    // Nor is a file planted in a shared folder by someone else.
    if (!MayFollowLink(place.info, place.folderInfo, user)) Throw(EACCES);
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    // Readable where it may be read: emulated reservations read the file.
    earlier_ = FileDescriptor(openat(folder_.get(), name_.c_str(), O_RDWR | kFlags));
    if (!earlier_ && errno == EACCES)
      earlier_ = FileDescriptor(openat(folder_.get(), name_.c_str(), O_WRONLY | kFlags));
    if (!earlier_) ThrowErrno();
    const struct stat opened = StatOrThrow(earlier_.get());
    if (!S_ISREG(opened.st_mode) || !SameFile(opened, place.info)) Throw(EACCES);
    place.info = opened;
    earlierSize_ = static_cast<std::uint64_t>(opened.st_size);
    // Other programs may read the report meanwhile, but not write it.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(earlier_.get(), F_OFD_SETLK, &lock) != 0 && errno != ENOLCK && errno != EINVAL) {
      Throw(errno == EAGAIN ? EACCES : errno);
    }
  }

  // A replacement could be told apart from a report with other names or
  // mounted on its name; and an append-only or immutable folder keeps the
  // earlier one. In a sticky folder only the owners of the report or the
  // folder, or root, may rename over it.
  const Flags folderFlags = FlagsOf(folder_.get());
  const bool folderKeepsNames = folderFlags.appendOnly || folderFlags.immutable;
  const bool mayReplace =
      !place.exists || (place.info.st_nlink == 1 && !FlagsOf(earlier_.get()).mountRoot &&
                        place.info.st_dev == place.folderInfo.st_dev && !folderKeepsNames &&
                        (!IsSticky(place.folderInfo) || user == 0 || place.info.st_uid == user ||
                         place.folderInfo.st_uid == user));
  if (mayReplace) {
    const int error = OpenStaging(staging, !folderKeepsNames, place, size);
    if (error == 0) return;
    // Without room for a second copy, or where the folder takes no new file,
    // a writable earlier report is rewritten in place.
    const bool inPlaceInstead =
        error == EACCES || error == EPERM || IsOutOfRoom(error) || error == kIdentityNotTaken;
    if (!place.exists || !inPlaceInstead) Throw(error == kIdentityNotTaken ? EACCES : error);
  }
  file_ = std::move(earlier_);
  inPlace_ = true;
  ReserveInPlace(size);
}

int ReportFile::Writer::OpenStaging(Staging staging, bool named, const Place& place, std::uint64_t size) {
  // An earlier report's identity is given to the new one before anything is
  // written to it; until then only its owner may open it.
  const mode_t mode = place.exists ? 0600 : 0666;
  int error = EOPNOTSUPP;
  if (staging == Staging::kUnnamedFile || !named) {
    file_ = FileDescriptor(openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    error = ErrorOf(bool(file_));
    // Without /proc the unnamed file could not be given its name at the end.
    if (error == 0 && !CanBeNamed(file_.get())) {
      file_.Close();
      error = EOPNOTSUPP;
    }
    unnamed_ = bool(file_);
  }
  // Where the file system has no unnamed files, a named one stands in.
  const bool noUnnamedFile = error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
  if (noUnnamedFile && !named) return EPERM;
  if (noUnnamedFile) {
    error = ClaimStagingName(name_, temporary_, [&](const std::string& name) {
      file_ = FileDescriptor(
          openat(folder_.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode));
      return ErrorOf(bool(file_));
    });
  }
  if (error != 0) return error;

  if (place.exists && !TakeOverIdentity(earlier_.get(), place.info, file_.get())) {
    DiscardStaging();
    return kIdentityNotTaken;
  }
  // The whole report's room at once: a full disk or a file-size limit shows
  // before the first byte, and the file system lays the report out in one
  // piece instead of page by page. A file system without reservations just
  // fills the file as it comes.
  if (size > 0 && fallocate(file_.get(), 0, 0, static_cast<off_t>(size)) != 0 &&
      (IsOutOfRoom(errno) || errno == EFBIG)) {
    error = errno;
    DiscardStaging();
  }
  return error;
}

void ReportFile::Writer::DiscardStaging() {
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
  file_.Close();
  unnamed_ = false;
}

void ReportFile::Writer::ReserveInPlace(std::uint64_t size) {
  if (size <= earlierSize_) return;
  // Plainly more than the disk has fails before touching the file: some file
  // systems would keep the bookkeeping of a failed reservation even once it
  // is given back.
  if (struct statvfs disk{}; fstatvfs(file_.get(), &disk) == 0) {
    const std::uint64_t blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    if (disk.f_frsize > 0 && blocks < (size - earlierSize_) / disk.f_frsize) Throw(ENOSPC);
  }
  // Beyond the end, so that the report keeps its length until it is written;
  // what a failed reservation got is given back, which some file systems
  // would otherwise keep.
  if (fallocate(file_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(earlierSize_),
                static_cast<off_t>(size - earlierSize_)) == 0) {
    return;
  }
  const int error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS) return;
  [[maybe_unused]] const int truncated = ftruncate(file_.get(), static_cast<off_t>(earlierSize_));
  Throw(error);
}

ReportFile::Writer::~Writer() {
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
}

void ReportFile::Writer::Put(std::string_view bytes) {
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

void ReportFile::Writer::StartWriteBack() {
  // Errors here show again, and are reported, when the report is synced.
  sync_file_range(file_.get(), static_cast<off_t>(writeBackStarted_),
                  static_cast<off_t>(written_ - writeBackStarted_), SYNC_FILE_RANGE_WRITE);
  writeBackStarted_ = written_;
}

void ReportFile::Writer::Commit() {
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

ReportFile::ReportFile(const std::string& path, std::uint64_t size, Staging staging)
    : writer_(std::make_unique<Writer>(path, size, staging)) {}
ReportFile::~ReportFile() = default;
void ReportFile::Put(std::string_view bytes) { writer_->Put(bytes); }
void ReportFile::Commit() { writer_->Commit(); }

}  // namespace chart
