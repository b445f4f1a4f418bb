/*
 * Turns a Windows error code into message text: four codes have their own wording, any other keeps
 * its number, as 112 gives "I/O error 112".
 */
#include "writer/io_error.hpp"

#include <windows.h>

namespace writer {

// The error table reads Windows' own codes.
std::string IoErrorMessage(int errorNumber) {
  switch (errorNumber) {
    case ERROR_FILE_NOT_FOUND:  // 2
      return "File not found";
    case ERROR_PATH_NOT_FOUND:  // 3
      return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:  // 4
      return "Too many open files";
    case ERROR_ACCESS_DENIED:  // 5
      return "File access denied";
    default:
      return "I/O error " + std::to_string(errorNumber);
  }
}

}  // namespace writer
