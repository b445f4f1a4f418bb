#pragma once

// The typed path, walked as the kernel's protections of shared folders
// would have it walked.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "writer/linux/file_descriptor.hpp"

namespace writer::native {

/// Where a report path finally leads.
struct Place {
  FileDescriptor folder;  // O_PATH
  struct stat folderInfo = {};
  std::string name;
  bool exists = false;
  struct stat info = {};  // of the existing file
};

/// Walks a report path part by part, as the kernel would, but puts every
/// link on the way, not only the last, to the rule for shared folders. A
/// path that ends in a slash, or leads to a folder, names no report.
Place Locate(const std::string& path);

/// Whether `user` may follow `link` in `folder`, by the rule the kernel's
/// protection of shared folders applies: a link in a sticky world-writable
/// folder is followed only by its owner, or when the folder's owner owns it,
/// so that nobody can plant a link for another user to follow. The same rule
/// keeps a user from writing into a regular file planted there.
bool MayFollowLink(const struct stat& link, const struct stat& folder, uid_t user) noexcept;

}  // namespace writer::native
