#pragma once

// The report's identity on Windows, all that a copy of it takes over: its
// attributes, its creation time and its own access list; and what no copy
// could have (another owner, compression, encryption, streams of its own).

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "writer/report_steps.hpp"

namespace writer::native {

/// The attributes a report may have that SetFileAttributesW can give.
constexpr DWORD kSettable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_TEMPORARY;

/// Everything about a report that a copy of it takes over.
struct Identity {
  DWORD attributes = 0;  // of kSettable
  FILETIME created{};    // given where the file system keeps it
  /// The access list, as a self-relative security descriptor that holds
  /// only it: the ACEs the file has of its own, and those it inherits.
  std::vector<std::byte> accessList;
  /// What a copy could not be given: another user's file, a compressed or
  /// encrypted one, or one with streams beside its data.
  bool beyondACopy = false;

  bool operator==(const Identity& other) const noexcept;
};

/// The identity of the open file `file`, whose full path is `path`; the
/// failing call and its code where some of it cannot be read.
report_steps::Failure IdentityOf(HANDLE file, const std::wstring& path, Identity& identity);

/// Gives `copy` the creation time and access list of `identity`; a failure
/// of kNoIdentity, with its call, where it cannot have them (or is beyond
/// a copy), or of kOther for a fault. Its attributes are given as it stops
/// being hidden.
report_steps::Failure GiveIdentityTo(HANDLE copy, const Identity& identity);

/// Whether this process's user owns the open file.
bool OwnedByThisUser(HANDLE file);

/// Whether this process's user may write the open file's data, as its
/// access list says (whatever another program's share mode says now).
bool MayWrite(HANDLE file);

}  // namespace writer::native
