#pragma once

// What a failed native call means for the policy, and the small calls every
// step on Windows makes.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "writer/report_steps.hpp"

namespace writer::native {

using report_steps::Cause;
using report_steps::Failure;

/// Throws the IoError of `error`, which `call` gave ("" for a refusal of the
/// program's own).
[[noreturn]] void Throw(DWORD error, const char* call = "");
/// Throws the IoError of GetLastError, which `call` gave.
[[noreturn]] void ThrowLastError(const char* call);

/// What `call` failing with `error` means for the policy.
Failure FailureOf(const char* call, DWORD error = GetLastError()) noexcept;

/// An open file handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() { Close(); }

  HANDLE get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

  /// Closes it now; false when closing failed.
  bool Close() noexcept {
    return handle_ == INVALID_HANDLE_VALUE || CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

/// File names are Unicode: the field's text, through the wide functions.
std::wstring WideFrom(std::string_view utf8);
std::string Utf8From(std::wstring_view wide);

/// Whether the file goes when its last handle is closed.
bool SetDeleteOnClose(HANDLE file, bool deleted) noexcept;
bool SetAllocation(HANDLE file, std::uint64_t size) noexcept;
std::uint64_t SizeOf(HANDLE file);
BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE file);
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept;

}  // namespace writer::native
