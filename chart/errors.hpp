#pragma once

#include <stdexcept>
#include <string>

namespace chart {

/// A text that is not a valid date; the message is shown to the user as it is.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& message) : std::runtime_error(message), message_(message) {}

  /// The whole message, also past a NUL byte of the text, where what() stops.
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

/// A report file that cannot be created or written; the message is shown to
/// the user as it is.
class IoError : public std::runtime_error {
 public:
  /// The error for an operating-system error number: errno on POSIX, the
  /// system error code (GetLastError) on Windows.
  explicit IoError(int errorNumber);
};

/// The user-facing message of an operating-system error number; defined per
/// platform, in errors_<platform>.cpp.
std::string IoErrorMessage(int errorNumber);

}  // namespace chart
