#pragma once

#include <stdexcept>
#include <string>

namespace writer {

/// A report file that cannot be created or written; the message is shown to
/// the user as it is, and the call that failed goes with it for whoever
/// looks closer.
class IoError : public std::runtime_error {
 public:
  /// The error for an operating-system error number (errno on POSIX, the
  /// system error code of GetLastError on Windows) that `call` gave.
  explicit IoError(int errorNumber, std::string call = {});

  /// The operating system's error number.
  int Code() const noexcept { return code_; }
  /// The native call that failed ("renameat", "MoveFileExW"), or "" where
  /// the program itself refused.
  const std::string& Call() const noexcept { return call_; }

 private:
  int code_;
  std::string call_;
};

/// The user-facing message of an operating-system error number; defined per
/// platform, in linux/io_error.cpp and windows/io_error.cpp.
std::string IoErrorMessage(int errorNumber);

}  // namespace writer
