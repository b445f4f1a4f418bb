#pragma once

#include <stdexcept>

namespace chart {

/// A text that is not a valid date; the message, in UTF-8, is shown to the
/// user as it is.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace chart
