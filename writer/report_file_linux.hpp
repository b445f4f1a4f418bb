#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace writer {

/// Whether `user` may follow `link` in `folder`, by the rule the kernel's
/// protection of shared folders applies: a link in a sticky world-writable
/// folder is followed only by its owner, or when the folder's owner owns it,
/// so that nobody can plant a link for another user to follow. The same rule
/// keeps a user from writing into a regular file planted there.
bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept;

/// The type of the mount the open file `fd` is on, as the kernel's mount
/// table names it ("ext4", "fuse.sshfs"); empty where that cannot be told.
std::string MountTypeOf(int fd);

/// The bytes a file has allocated on its disk: stat counts them in blocks
/// of 512 bytes, whatever the file system's own block size.
constexpr std::uint64_t AllocatedBytes(const struct stat& info) noexcept {
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

}  // namespace writer
