/*
 * Wraps the Win32 calls the steps share and sends their errors down two routes. Throw and
 * ThrowLastError raise IoError, while FailureOf returns a cause with the call and code, so that
 * the caller can choose what to do next. The bool setters leave their code in GetLastError, to be
 * read before another call overwrites it.
 */
#include "writer/windows/calls.hpp"

#include "writer/io_error.hpp"

namespace writer::native {

void Throw(DWORD error, const char* call) { throw IoError(static_cast<int>(error), call); }
void ThrowLastError(const char* call) { Throw(GetLastError(), call); }

// No code stands in two of the tests, so their order is free; one in none of them, such as
// ERROR_PATH_NOT_FOUND, stays kOther.
Failure FailureOf(const char* call, DWORD error) noexcept {
  Cause cause = Cause::kOther;
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) cause = Cause::kNameTaken;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) cause = Cause::kNoNewFile;
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) cause = Cause::kNoRoom;
  if (error == ERROR_FILE_TOO_LARGE) cause = Cause::kTooLarge;
  // What a program holding a file for a moment makes a rename or a replace
  // fail with.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
      error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    cause = Cause::kHeld;
  }
  return {cause, call, static_cast<int>(error)};
}

std::wstring WideFrom(std::string_view utf8) {
  // The conversion call fails on a length of zero, which would make empty text an invalid name.
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  // Malformed UTF-8 gives 0 here, so it is refused rather than altered.
  if (size <= 0) Throw(ERROR_INVALID_NAME);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      size);
  return wide;
}

std::string Utf8From(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  // The length is passed in, so no terminator is counted: "é" measures 2 bytes. An unpaired
  // surrogate becomes U+FFFD instead of failing.
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

// Needs DELETE access on the handle; a later call with false takes the mark back.
bool SetDeleteOnClose(HANDLE file, bool deleted) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Room beyond the end leaves the file's length alone, but a size below the end cuts the file.
bool SetAllocation(HANDLE file, std::uint64_t size) noexcept {
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room) != 0;
}

std::uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == 0) ThrowLastError("GetFileSizeEx");
  return static_cast<std::uint64_t>(size.QuadPart);
}

BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0) ThrowLastError("GetFileInformationByHandle");
  return information;
}

// A file index is unique only within its volume, so the serial number must match too.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace writer::native
