#pragma once

// The typed path made a full one, exempt from MAX_PATH, and whether a name
// leads straight to the file it names.

#include <windows.h>

#include <string>
#include <string_view>

namespace writer::native {

/// The full path of the report `path` (UTF-8) as typed; throws IoError for a
/// path that names no possible report: a stream, a folder, a device, or one
/// longer than MAX_PATH allows.
std::wstring ReportPath(const std::string& path);

/// The same path, exempt from MAX_PATH: a staging name is a few characters
/// longer than the report's.
std::wstring ExtendedPath(const std::wstring& full);

/// Characters, not UTF-16 units: a surrogate pair is one.
std::size_t CharacterCount(const std::wstring& text) noexcept;

/// Whether the report's own name in `folder` leads straight to the open
/// file, not through a link: Wine shows no reparse point where a Unix link
/// stands, but the file's final path then ends elsewhere than in its
/// folder's. Links on the way to the folder (a redirected Documents, a
/// junction, a subst or mapped drive) lead to the folder itself, and
/// replacing the report through them replaces the report.
bool NamedBy(HANDLE file, const std::wstring& folder, std::wstring_view name);

}  // namespace writer::native
