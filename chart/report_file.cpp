#include "chart/report_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "chart/errors.hpp"

namespace chart {
namespace {

constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxFileNameLength = 259;  // characters

[[noreturn]] void ThrowErrno() { throw IoError(errno); }

std::size_t CharacterCount(std::string_view utf8) noexcept {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names, following links, which may dangle.
std::string ResolveLinks(std::string path) {
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      ThrowErrno();
    }
    if (!S_ISLNK(info.st_mode)) return path;
    if (links == kMaxLinks) throw IoError(ELOOP);
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t size = readlink(path.c_str(), link.data(), link.size());
    if (size < 0) ThrowErrno();
    link.resize(static_cast<std::size_t>(size));
    path = link.starts_with('/') ? link : DirectoryOf(path) + "/" + link;
  }
}

mode_t CurrentUmask() noexcept {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

ReportFile::ReportFile(const std::string& path) {
  if (CharacterCount(path) > kMaxFileNameLength || path.find('\0') != std::string::npos) {
    throw IoError(ENAMETOOLONG);
  }
  target_ = ResolveLinks(path);

  struct stat existing {};
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw IoError(EISDIR);
  int existingFd = -1;
  if (exists) {
    // An existing report that cannot be written is not replaced. Opened
    // without blocking, so that a pipe nobody reads fails instead of hanging.
    existingFd = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (existingFd < 0) ThrowErrno();
    fcntl(existingFd, F_SETFL, fcntl(existingFd, F_GETFL) & ~O_NONBLOCK);
    if (!S_ISREG(existing.st_mode)) {
      fd_ = existingFd;
      return;
    }
  }

  std::string temporary = DirectoryOf(target_) + "/.report-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (existingFd >= 0 && (error == EACCES || error == EPERM)) {
      fd_ = existingFd;
      return;
    }
    if (existingFd >= 0) close(existingFd);
    throw IoError(error);
  }
  if (existingFd >= 0) close(existingFd);
  fd_ = fd;
  temporary_ = std::move(temporary);
  if (exists) {
    // Best effort: a file system without owners or modes keeps its own.
    [[maybe_unused]] const int owned = fchown(fd_, existing.st_uid, existing.st_gid);
    fchmod(fd_, existing.st_mode & 07777);
  } else {
    fchmod(fd_, 0666 & ~CurrentUmask());
  }
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void ReportFile::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t size = ::write(fd_, bytes.data(), bytes.size());
    if (size < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (size == 0) throw IoError(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(size));
    written_ += size;
  }
}

void ReportFile::Commit() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) ThrowErrno();
  if (S_ISREG(info.st_mode)) {
    // Rewritten in place, the report may have been longer before.
    if (temporary_.empty() && ftruncate(fd_, written_) != 0) ThrowErrno();
    if (fsync(fd_) != 0) ThrowErrno();
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowErrno();
  if (temporary_.empty()) return;

  if (rename(temporary_.c_str(), target_.c_str()) != 0) ThrowErrno();
  temporary_.clear();
  // Makes the rename itself durable; best effort where a directory cannot be synced.
  const int directory = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

}  // namespace chart
