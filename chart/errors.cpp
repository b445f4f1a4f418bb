#include "chart/errors.hpp"

namespace chart {

IoError::IoError(int errorNumber) : std::runtime_error(IoErrorMessage(errorNumber)) {}

}  // namespace chart
