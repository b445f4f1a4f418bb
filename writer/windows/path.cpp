#include "writer/windows/path.hpp"

#include "writer/windows/calls.hpp"

namespace writer::native {
namespace {

// Without longPathAware in its manifest, a program's paths end at MAX_PATH,
// and so do those of the programs that open its reports.
constexpr std::size_t kLongestPath = MAX_PATH - 1;  // characters

// The full path of a file name, so that the report stays where it was typed
// to be however the current folder changes, and every rename finds it.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) ThrowLastError("GetFullPathNameW");
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) ThrowLastError("GetFullPathNameW");
  full.resize(length);
  return full;
}

// Whether a colon stands anywhere but right after the drive letter ("C:"
// or "\\?\C:"): on NTFS it names a stream of another file.
bool HasStreamColon(const std::wstring& path) noexcept {
  const std::size_t drive = path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") ? 4 : 0;
  for (std::size_t colon = path.find(L':'); colon != std::wstring::npos; colon = path.find(L':', colon + 1)) {
    const wchar_t letter = colon == drive + 1 ? path[drive] : L'\0';
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return true;
  }
  return false;
}

// The path the open file or folder has on its volume; empty where that
// cannot be told.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring final(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < final.size()) {
      final.resize(length);
      return final;
    }
    final.resize(length + 1);
  }
  return {};
}

}  // namespace

std::wstring ReportPath(const std::string& path) {
  std::wstring wide = WideFrom(path);
  if (HasStreamColon(wide)) Throw(ERROR_INVALID_NAME);
  // A name that ends in a separator names a folder, not a report.
  if (wide.empty() || wide.ends_with(L'\\') || wide.ends_with(L'/')) Throw(ERROR_ACCESS_DENIED);
  wide = FullPath(wide);
  // Windows makes a device's name (CON, NUL, COM1 and the others, in any
  // folder, with any extension) the device's own path, \\.\NAME, with no
  // folder after it: no report.
  constexpr std::wstring_view kDevices = L"\\\\.\\";
  if (wide.starts_with(kDevices) && wide.find_first_of(L"\\/", kDevices.size()) == std::wstring::npos) {
    Throw(ERROR_ACCESS_DENIED);
  }
  if (CharacterCount(wide) > kLongestPath) Throw(ERROR_PATH_NOT_FOUND);
  return wide;
}

std::wstring ExtendedPath(const std::wstring& full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::size_t CharacterCount(const std::wstring& text) noexcept {
  std::size_t count = 0;
  for (const wchar_t unit : text) count += unit < 0xDC00 || unit > 0xDFFF;
  return count;
}

bool NamedBy(HANDLE file, const std::wstring& folder, std::wstring_view name) {
  const Handle folderHandle(CreateFileW(folder.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folderHandle) return true;  // as far as can be told
  std::wstring expected = FinalPathOf(folderHandle.get());
  const std::wstring final = FinalPathOf(file);
  if (expected.empty() || final.empty()) return true;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(final.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace writer::native
