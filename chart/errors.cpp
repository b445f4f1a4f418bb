/*
 * Builds an error whose text comes from the platform's own IoErrorMessage.
 */
#include "chart/errors.hpp"

#include <utility>

namespace chart {

IoError::IoError(int errorNumber, std::string call)
    : std::runtime_error(IoErrorMessage(errorNumber)), code_(errorNumber), call_(std::move(call)) {}

}  // namespace chart
