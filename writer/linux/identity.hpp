#pragma once

// The report's identity, all that a copy of it takes over: owner, group,
// permission bits, access list, extended attributes and file flags.

#include <sys/types.h>

#include <map>
#include <string>

#include "writer/report_steps.hpp"

namespace writer::native {

/// A file's extended attributes, its access list among them, by name.
using Attributes = std::map<std::string, std::string>;

/// Everything about a report that a copy of it takes over.
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  Attributes attributes;
  int flags = 0;

  bool operator==(const Identity&) const = default;
};

/// The identity of an open file; the failing call and errno where some of it
/// cannot be read.
report_steps::Failure IdentityOf(int fd, Identity& identity);

/// Gives `copy` the owner, group, permission bits, access list, extended
/// attributes and flags of `identity`; a failure of kNoIdentity, with its
/// call, where it cannot have them all, or of kOther for a fault.
report_steps::Failure GiveIdentityTo(int copy, const Identity& identity);

}  // namespace writer::native
