/*
 * Turns an errno value into a message: related errors share one text, and the others show their
 * number, so 5 gives "I/O error 5".
 */
#include "writer/io_error.hpp"

#include <cerrno>

namespace writer {

std::string IoErrorMessage(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return "Invalid filename";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return "File access denied";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    default:
      return "I/O error " + std::to_string(errorNumber);
  }
}

}  // namespace writer
