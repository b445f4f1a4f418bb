// The report file's native steps on Linux: unnamed files (O_TMPFILE) named
// through /proc, open file description locks, statx, fallocate and FIEMAP.

#include "writer/report_file_linux.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "writer/file_descriptor.hpp"
#include "writer/io_error.hpp"
#include "writer/report_steps.hpp"

namespace writer {

namespace report_steps {

const Codes kCodes = {ENAMETOOLONG, ENOSPC, EACCES, EFBIG, EACCES};

}  // namespace report_steps

namespace {

using report_steps::Cause;
using report_steps::Failure;
using report_steps::IdentityNow;
using report_steps::Placed;

constexpr int kMaxLinks = 40;

// The disk is handed each stretch of this size as soon as it is written, so
// that writing to the disk goes on while the rest is composed. The kernel
// holds back a writer whose unwritten data piles up, so nothing here waits.
constexpr std::uint64_t kWriteBackStretch = 8 << 20;

// What a copy of a report is copied in by, a megabyte at a time.
constexpr std::size_t kCopyBlock = 1 << 20;

// Copy-on-write file systems, which need new room for every block
// overwritten; statfs names them.
constexpr long kBcachefsMagic = 0xca451a4e;
constexpr long kZfsMagic = 0x2fc12fc1;

// The file flags (chattr) a copy takes over: those an owner may set and a
// file keeps for itself. Append-only and immutable reports cannot be written
// at all; the rest (extents, inline data, verity) are the file system's own.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

[[noreturn]] void Throw(int error) { throw IoError(error); }
[[noreturn]] void ThrowErrno(const char* call) { throw IoError(errno, call); }

// An interrupted call, or one told to try again, is tried again this many
// times in a row at most: a FUSE server may answer so for ever.
constexpr int kRetriesInARow = 100;

bool TryAgain(int error, int& retries) noexcept {
  return (error == EINTR || error == EAGAIN) && ++retries < kRetriesInARow;
}

// A full disk and a spent quota alike mean no room.
bool IsOutOfRoom(int error) noexcept { return error == ENOSPC || error == EDQUOT; }

// What `call` failing with errno means for the policy.
Failure FailureOf(const char* call, int error = errno) noexcept {
  Cause cause = Cause::kOther;
  if (error == EEXIST) cause = Cause::kNameTaken;
  if (error == EACCES || error == EPERM || error == EROFS) cause = Cause::kNoNewFile;
  if (IsOutOfRoom(error)) cause = Cause::kNoRoom;
  if (error == EFBIG) cause = Cause::kTooLarge;
  // A lease another program holds (as file servers take), or a lock.
  if (error == EAGAIN) cause = Cause::kHeld;
  return {cause, call, error};
}

bool IsSticky(const struct stat& folder) noexcept { return (folder.st_mode & S_ISVTX) != 0; }

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Others may read the file while this descriptor holds the lock, but no
// second run writes it; false where it is held already.
bool Lock(int fd) noexcept {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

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

FileDescriptor OpenOrThrow(int folder, const char* name, int flags) {
  FileDescriptor fd(openat(folder, name, flags | O_CLOEXEC));
  if (!fd) ThrowErrno("openat");
  return fd;
}

struct stat StatOrThrow(int fd) {
  struct stat info = {};
  if (fstat(fd, &info) != 0) ThrowErrno("fstat");
  return info;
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
      if (errno != ENOENT || !last) ThrowErrno("fstatat");
      place.name = part;
      return place;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) Throw(ELOOP);
      if (!MayFollowLink(info, place.folderInfo, user)) Throw(EACCES);
      std::array<char, PATH_MAX> target{};
      const ssize_t size = readlinkat(place.folder.get(), part.c_str(), target.data(), target.size());
      if (size < 0) ThrowErrno("readlinkat");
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

using Attributes = std::map<std::string, std::string>;

// Whether reading or giving part of a file's identity failed with `error`
// because of what the file, its file system or this user is (no attributes
// kept, none this user may read or set, a value that changed size as it was
// read), rather than a fault of the moment (an I/O error, no memory, an
// interrupted call), which says nothing about the file.
bool IsDefinite(int error) noexcept {
  // ENOTSUP is EOPNOTSUPP on Linux.
  return error == EACCES || error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == ENODATA ||
         error == ERANGE || error == E2BIG || error == EROFS;
}

// What a failure of `call` reading or giving an identity means: the copy
// cannot have it, or, for a fault, the run fails.
Failure IdentityFailure(const char* call, int error = errno) noexcept {
  return {IsDefinite(error) ? Cause::kNoIdentity : Cause::kOther, call, error};
}

// A file's extended attributes, its access list among them, by name; none
// where the file system keeps none, and nothing where one cannot be read (a
// report its owner may write but not read hides its user attributes). The
// call that failed goes to `failed`, its error to errno.
std::optional<Attributes> AttributesOf(int fd, const char*& failed) {
  Attributes attributes;
  const ssize_t listSize = flistxattr(fd, nullptr, 0);
  failed = "flistxattr";
  if (listSize < 0 && errno != ENOTSUP) return std::nullopt;
  if (listSize < 0) {
    // No list of attributes, yet an access list: the file system tells two
    // things that cannot both be, and a copy could lose the access list.
    if (fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) {
      errno = EIO;
      return std::nullopt;
    }
    return attributes;
  }
  if (listSize == 0) return attributes;
  std::string names(static_cast<std::size_t>(listSize), '\0');
  const ssize_t got = flistxattr(fd, names.data(), names.size());
  if (got < 0) return std::nullopt;
  names.resize(static_cast<std::size_t>(got));
  failed = "fgetxattr";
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

// The flags of kCopiedFlags a file has; 0 where its file system has none
// (FUSE servers without the call answer ENOSYS). Where they cannot be read
// (EINVAL, as some FUSE servers answer, though flags may be there), nothing,
// with errno EOPNOTSUPP, as for flags the copy cannot have.
std::optional<int> CopiedFlagsOf(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags & kCopiedFlags;
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
  if (errno == EINVAL) errno = EOPNOTSUPP;
  return std::nullopt;
}

// Everything about a report that a copy of it takes over.
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  Attributes attributes;
  int flags = 0;

  bool operator==(const Identity&) const = default;
};

// The identity of an open file; the failing call and errno where some of it
// cannot be read.
Failure IdentityOf(int fd, Identity& identity) {
  struct stat info = {};
  if (fstat(fd, &info) != 0) return IdentityFailure("fstat");
  identity.owner = info.st_uid;
  identity.group = info.st_gid;
  identity.mode = info.st_mode;
  identity.links = info.st_nlink;
  const char* failed = "";
  std::optional<Attributes> attributes = AttributesOf(fd, failed);
  if (!attributes) return IdentityFailure(failed);
  identity.attributes = std::move(*attributes);
  const std::optional<int> flags = CopiedFlagsOf(fd);
  if (!flags) return IdentityFailure("FS_IOC_GETFLAGS");
  identity.flags = *flags;
  return {};
}

// Gives `copy` the owner, group, permission bits, access list, extended
// attributes and flags of `identity`; a failure of kNoIdentity, with its
// call, where it cannot have them all, or of kOther for a fault.
Failure GiveIdentityTo(int copy, const Identity& identity) {
  const auto failed = [](const char* call) { return IdentityFailure(call); };
  Identity now;
  if (Failure failure = IdentityOf(copy, now)) return failure;
  const uid_t owner = now.owner == identity.owner ? static_cast<uid_t>(-1) : identity.owner;
  const gid_t group = now.group == identity.group ? static_cast<gid_t>(-1) : identity.group;
  if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && fchown(copy, owner, group) != 0)
    return failed("fchown");
  for (const auto& [name, value] : now.attributes) {
    if (!identity.attributes.contains(name) && fremovexattr(copy, name.c_str()) != 0)
      return failed("fremovexattr");
  }
  for (const auto& [name, value] : identity.attributes) {
    if (fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) return failed("fsetxattr");
  }
  if (now.flags != identity.flags) {
    int flags = 0;
    if (ioctl(copy, FS_IOC_GETFLAGS, &flags) != 0) return failed("FS_IOC_GETFLAGS");
    flags = (flags & ~kCopiedFlags) | identity.flags;
    if (ioctl(copy, FS_IOC_SETFLAGS, &flags) != 0) return failed("FS_IOC_SETFLAGS");
  }
  // Last, since changing the owner clears the set-id bits.
  if (fchmod(copy, identity.mode & 07777) != 0) return failed("fchmod");

  if (Failure failure = IdentityOf(copy, now)) return failure;
  now.links = identity.links;
  if (now != identity) return {Cause::kNoIdentity, "", EPERM};
  return {};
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

// Whether the file system shows less of a file than it keeps: SFTP (sshfs)
// shows neither its other names, its access list nor its extended
// attributes, and its permissions only as the access list's mask allows.
bool HidesIdentity(int fd) {
  struct statfs disk = {};
  return fstatfs(fd, &disk) == 0 && static_cast<long>(disk.f_type) == static_cast<long>(FUSE_SUPER_MAGIC) &&
         MountTypeOf(fd) == "fuse.sshfs";
}

bool IsCopyOnWrite(int fd) {
  struct statfs disk = {};
  if (fstatfs(fd, &disk) != 0) return false;
  const auto type = static_cast<long>(disk.f_type);
  return type == static_cast<long>(BTRFS_SUPER_MAGIC) || type == kBcachefsMagic || type == kZfsMagic;
}

// Whether overwriting a file's blocks needs new room: on a copy-on-write file
// system, or where it shares blocks with another file (a reflinked copy).
bool OverwriteNeedsRoom(int fd) {
  if (IsCopyOnWrite(fd)) return true;
  constexpr unsigned kExtents = 64;
  std::vector<std::byte> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  for (std::uint64_t start = 0;;) {
    *map = {};
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) return true;
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return false;
      start = extent.fe_logical + extent.fe_length;
    }
    if (map->fm_mapped_extents < kExtents) return false;
  }
}

// The name /proc/self/fd/N of an open file, through which an unnamed file
// is given a name; made without allocating.
struct SelfPath {
  explicit SelfPath(int fd) noexcept { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];  // room for any int
};

// Whether the name /proc/self/fd/N can give an unnamed file a name.
bool CanBeNamed(int fd) {
  const SelfPath self(fd);
  struct stat named = {};
  struct stat info = {};
  return stat(self.text, &named) == 0 && fstat(fd, &info) == 0 && SameFile(named, info);
}

}  // namespace

std::string MountTypeOf(int fd) {
  struct statx info = {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || (info.stx_mask & STATX_MNT_ID) == 0)
    return {};
  // Each line: the mount's id, ..., " - ", its type, ...
  std::ifstream table("/proc/self/mountinfo");
  const std::string id = std::to_string(info.stx_mnt_id) + ' ';
  for (std::string line; std::getline(table, line);) {
    if (!line.starts_with(id)) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) return {};
    const std::size_t type = separator + 3;
    return line.substr(type, line.find(' ', type) - type);
  }
  return {};
}

bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept {
  const bool shared = IsSticky(folder) && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == user || link.st_uid == folder.st_uid;
}

namespace {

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
  Failure Replace(const std::string& backup) override;
  // A rename never leaves the earlier report aside.
  Failure MoveBack(const std::string&) override { return {Cause::kOther, "renameat", ENOENT}; }
  Placed Where(const std::string& backup) override;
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
  // last moment, so a marked file nobody holds was left by a killed run.
  FileDescriptor file(
      openat(folder_.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info = {};
  if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_nlink != 1 || !CarriesTheMarkOfARun(info) || !Lock(file.get())) {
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

Failure LinuxSteps::Replace(const std::string&) {
  if (renameat(folder_.get(), stagingName_.c_str(), folder_.get(), name_.c_str()) != 0)
    return FailureOf("renameat");
  stagingName_.clear();
  return {};
}

Placed LinuxSteps::Where(const std::string&) {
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

std::unique_ptr<report_steps::Steps> report_steps::OpenSteps(const std::string& path) {
  return std::make_unique<LinuxSteps>(Locate(path));
}

}  // namespace writer
