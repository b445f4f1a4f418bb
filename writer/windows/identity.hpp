#pragma once

// The report's identity, as far as a copy of it takes it over on Windows:
// its attributes, and whose it is.

#include <windows.h>

namespace writer::native {

/// The attributes a report may have that SetFileAttributesW can give.
constexpr DWORD kSettable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_TEMPORARY;

/// Whether this process's user owns the open file.
bool OwnedByThisUser(HANDLE file);

}  // namespace writer::native
