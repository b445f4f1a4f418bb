/*
 * Sets the error's message from its number alone; the call stays separate.
 */
#include "writer/io_error.hpp"

#include <utility>

namespace writer {

IoError::IoError(int errorNumber, std::string call)
    : std::runtime_error(IoErrorMessage(errorNumber)), code_(errorNumber), call_(std::move(call)) {}

}  // namespace writer
