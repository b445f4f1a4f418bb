#pragma once

#include <string>
#include <string_view>

namespace chart {

/// Windows-1251 bytes of a UTF-8 text; each character outside that code page,
/// and each byte that is not UTF-8, becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);

/// UTF-8 text of Windows-1251 bytes; the one unassigned byte, 0x98, becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace chart
