/*
 * Answers questions about an already open descriptor by asking the kernel: statx for attributes
 * and the mount's id, fstatfs for the kind of file system, FIEMAP for shared blocks and /proc for
 * names and mount types. Nothing is kept between calls and no failed query throws; it gives false,
 * empty text or unset flags instead. OverwriteNeedsRoom asks IsCopyOnWrite before it looks at
 * single extents, and HidesIdentity needs MountTypeOf to tell one FUSE server from another.
 */
#include "writer/linux/file_system.hpp"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstddef>
#include <fstream>
#include <vector>

#include "writer/linux/calls.hpp"

namespace writer::native {
namespace {

// Copy-on-write file systems, which need new room for every block
// overwritten; statfs names them.
constexpr long kBcachefsMagic = 0xca451a4e;
constexpr long kZfsMagic = 0x2fc12fc1;

}  // namespace

Flags FlagsOf(int fd) {
  struct statx info = {};
  Flags result;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) != 0) return result;
  // A bit counts only where the mask says the file system reports it, so an unknown attribute
  // reads as false.
  const auto has = [&](std::uint64_t attribute) {
    return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
  };
  result.mountRoot = has(STATX_ATTR_MOUNT_ROOT);
  result.appendOnly = has(STATX_ATTR_APPEND);
  result.immutable = has(STATX_ATTR_IMMUTABLE);
  return result;
}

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

bool OverwriteNeedsRoom(int fd) {
  if (IsCopyOnWrite(fd)) return true;
  constexpr unsigned kExtents = 64;
  // The extents follow the fiemap header in the same memory, hence one buffer for both.
  std::vector<std::byte> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  // Each round asks for up to 64 extents from where the last one seen ended: 150 extents come as
  // 64, 64 and 22.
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

bool CanBeNamed(int fd) {
  const SelfPath self(fd);
  struct stat named = {};
  struct stat info = {};
  return stat(self.text, &named) == 0 && fstat(fd, &info) == 0 && SameFile(named, info);
}

std::string MountTypeOf(int fd) {
  struct statx info = {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || (info.stx_mask & STATX_MNT_ID) == 0)
    return {};
  // Each line: the mount's id, ..., " - ", its type, ...
  std::ifstream table("/proc/self/mountinfo");
  // The space keeps mount 36 from matching the line of mount 365.
  const std::string id = std::to_string(info.stx_mnt_id) + ' ';
  for (std::string line; std::getline(table, line);) {
    if (!line.starts_with(id)) continue;
    // The number of fields before the separator varies, so the type cannot be found by counting.
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) return {};
    const std::size_t type = separator + 3;
    return line.substr(type, line.find(' ', type) - type);
  }
  return {};
}

}  // namespace writer::native
