#include "writer/linux/identity.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "writer/linux/calls.hpp"

namespace writer::native {
namespace {

// The file flags (chattr) a copy takes over: those an owner may set and a
// file keeps for itself. Append-only and immutable reports cannot be written
// at all; the rest (extents, inline data, verity) are the file system's own.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// A user attribute no file has.
constexpr const char* kUnnamedUserAttribute = "user.tarvelo.none";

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
    // A user attribute nobody has, asked for by its name, answers "not kept"
    // where the file system keeps none, but "none such" where it keeps them
    // without listing them: then nobody can name what a copy would lose.
    failed = "fgetxattr";
    if (fgetxattr(fd, kUnnamedUserAttribute, nullptr, 0) >= 0 || errno == ENODATA) {
      errno = EOPNOTSUPP;
      return std::nullopt;
    }
    if (errno != ENOTSUP) return std::nullopt;
    failed = "flistxattr";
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

}  // namespace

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

}  // namespace writer::native
