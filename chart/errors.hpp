#pragma once

#include <stdexcept>
#include <string>

namespace chart {

/// A text that is not a valid date; the message, in UTF-8, is shown to the
/// user as it is.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
