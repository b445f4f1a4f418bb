#pragma once

// What the report's file system is and does: its mounts, its flags, whether
// it copies on write or shows less than it keeps, and what stat tells of a
// file's room.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace writer::native {

/// What statx tells of an open file or folder, where it knows.
struct Flags {
  bool mountRoot = false;
  bool appendOnly = false;
  bool immutable = false;
};

Flags FlagsOf(int fd);

/// Whether the file system shows less of a file than it keeps: SFTP (sshfs)
/// shows neither its other names, its access list nor its extended
/// attributes, and its permissions only as the access list's mask allows.
bool HidesIdentity(int fd);

/// Whether the file system copies every block it overwrites (btrfs,
/// bcachefs, ZFS).
bool IsCopyOnWrite(int fd);

/// Whether overwriting a file's blocks needs new room: on a copy-on-write file
/// system, or where it shares blocks with another file (a reflinked copy).
bool OverwriteNeedsRoom(int fd);

/// The name /proc/self/fd/N of an open file, through which an unnamed file
/// is given a name; made without allocating.
struct SelfPath {
  explicit SelfPath(int fd) noexcept { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];  // room for any int
};

/// Whether the name /proc/self/fd/N can give an unnamed file a name.
bool CanBeNamed(int fd);

/// The type of the mount the open file `fd` is on, as the kernel's mount
/// table names it ("ext4", "fuse.sshfs"); empty where that cannot be told.
std::string MountTypeOf(int fd);

/// The bytes a file has allocated on its disk: stat counts them in blocks
/// of 512 bytes, whatever the file system's own block size.
constexpr std::uint64_t AllocatedBytes(const struct stat& info) noexcept {
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

}  // namespace writer::native
