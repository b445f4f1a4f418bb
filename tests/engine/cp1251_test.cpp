/*
 * Checks the conversions between CP1251 and UTF-8 byte by byte against iconv, then pins by hand
 * what becomes of characters and bytes that have no counterpart.
 */
#include "chart/cp1251.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

namespace chart {
namespace {

// glibc's own converter, as an independent reference.
std::string Iconv(const char* to, const char* from, std::string input) {
  iconv_t cd = iconv_open(to, from);
  // The bracketed texts equal no converted byte, so a missing converter fails the comparisons
  // instead of passing unnoticed.
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string output(input.size() * 4 + 4, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  const bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return "<failed>";
  output.resize(output.size() - outLeft);
  return output;
}

TEST(Cp1251, EveryAssignedByteMatchesTheSystemConverter) {
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x98) continue;  // unassigned
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = Iconv("UTF-8", "CP1251", one);
    EXPECT_EQ(Cp1251ToUtf8(one), utf8) << byte;
    EXPECT_EQ(Utf8ToCp1251(utf8), one) << byte;
  }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("Иван Ёжиков"), "\xC8\xE2\xE0\xED \xA8\xE6\xE8\xEA\xEE\xE2");
  EXPECT_EQ(Utf8ToCp1251("Łódź 東京 😀!"), "??d? ?? ?!");
  EXPECT_EQ(Utf8ToCp1251("\xFF\xC3(a\xE2\x82"), "?\?(a??");  // ill-formed UTF-8
  EXPECT_EQ(Utf8ToCp1251("\xED\xA0\x80"), "???");            // an encoded surrogate
  EXPECT_EQ(Utf8ToCp1251("\xEF\xBF\xBD"), "?");              // U+FFFD has no byte
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace chart
