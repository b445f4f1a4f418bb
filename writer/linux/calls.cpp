#include "writer/linux/calls.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "writer/io_error.hpp"

namespace writer::native {
namespace {

// An interrupted call, or one told to try again, is tried again this many
// times in a row at most: a FUSE server may answer so for ever.
constexpr int kRetriesInARow = 100;

}  // namespace

void Throw(int error) { throw IoError(error); }
void ThrowErrno(const char* call) { throw IoError(errno, call); }

bool TryAgain(int error, int& retries) noexcept {
  return (error == EINTR || error == EAGAIN) && ++retries < kRetriesInARow;
}

bool IsOutOfRoom(int error) noexcept { return error == ENOSPC || error == EDQUOT; }

Failure FailureOf(const char* call, int error) noexcept {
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

bool Lock(int fd) noexcept {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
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

}  // namespace writer::native
