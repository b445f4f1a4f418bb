// Inputs no user should be able to break the engine with.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>

#include "chart/cp1251.hpp"
#include "chart/run.hpp"
#include "invariants.hpp"
#include "support.hpp"

namespace chart {
namespace {

// Passed to the parser as the current year; the 1976 in MaskTextDate is tied to it, so the two
// change together.
constexpr int kCurrentYear = 2026;

// The date a mask field's text names, worked out by hand from the field's
// shape: right-aligned day and month digits, year digits after any blanks.
std::optional<DayNumber> MaskTextDate(const std::string& text) {
  // Blanks at either end are dropped, so " 1" and "1 " both give 1, while an empty group or a
  // blank between digits gives no value. The callers' groups hold only digits and blanks, which
  // std::stoi relies on.
  const auto group = [](std::string_view digits) -> std::optional<int> {
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (digits.empty() || digits.find(' ') != std::string_view::npos) return std::nullopt;
    return std::stoi(std::string(digits));
  };
  const auto day = group(std::string_view(text).substr(0, 2));
  const auto month = group(std::string_view(text).substr(3, 2));
  auto year = group(std::string_view(text).substr(6, 4));
  if (!day || !month || !year) return std::nullopt;
  const std::string_view yearText = std::string_view(text).substr(6, 4);
  // Counts the places written, leading zeros included: "  01" has two and goes through the century
  // window, "0001" has four and stays year 1. The check above has already ruled out a blank year,
  // so both searches find a digit.
  const auto written = yearText.find_last_not_of(' ') - yearText.find_first_not_of(' ') + 1;
  // 75 would be 1975, which is before 1976, and so becomes 2075; 76 stays 1976.
  if (written <= 2) *year += *year + 1900 < 1976 ? 2000 : 1900;  // the window of 2026
  if (!IsValidDate(*year, *month, *day)) return std::nullopt;
  return DayNumberFromDate({*year, *month, *day});
}

// A failed ASSERT_EQ leaves only this helper, so the calling loop goes on with its next text.
void ExpectMaskText(const std::string& text) {
  const std::optional<DayNumber> expected = MaskTextDate(text);
  if (expected) {
    ASSERT_EQ(ParseDateText(text, kCurrentYear), *expected) << "'" << text << "'";
  } else {
    ASSERT_THROW_MSG(ParseDateText(text, kCurrentYear), ConversionError,
                     "'" + text + "' is not a valid date");
  }
}

// Every right-aligned day or month group: blank, one digit, two digits.
std::vector<std::string> DayOrMonthGroups() {
  std::vector<std::string> groups = {"  "};
  for (char a = '0'; a <= '9'; ++a) {
    groups.push_back(std::string(" ") + a);
    for (char b = '0'; b <= '9'; ++b) groups.push_back(std::string() + a + b);
  }
  return groups;
}

TEST(MaskTexts, EveryDayAndMonthShapeWithEveryYearShape) {
  const auto groups = DayOrMonthGroups();
  // Each year position filled or not, with digits of a leap and an odd year.
  std::vector<std::string> years;
  for (const char* digits : {"2024", "0001", "1900", "9999"}) {
    // Each bit of the mask blanks one position: for "2024", mask 3 gives "  24", a two-digit year,
    // and mask 5 gives " 0 4", which names no year.
    for (int blanks = 0; blanks < 16; ++blanks) {
      std::string year = digits;
      for (int i = 0; i < 4; ++i) {
        if (blanks & (1 << i)) year[i] = ' ';
      }
      years.push_back(year);
    }
  }
  // 111 day groups, 111 month groups and 64 years make 788,544 texts.
  for (const auto& day : groups) {
    for (const auto& month : groups) {
      for (const auto& year : years) ExpectMaskText(day + "." + month + "." + year);
    }
  }
}

TEST(MaskTexts, EveryYear) {
  // 29.02 is a date in leap years only, and the blank day has to fail in every year. With four
  // digits always written, the century window plays no part here.
  for (const char* dayMonth : {" 1. 1", "29.02", "31.12", "  . 1"}) {
    for (int year = 0; year <= 9999; ++year) {
      char digits[5];
      std::snprintf(digits, sizeof digits, "%04d", year);
      ExpectMaskText(std::string(dayMonth) + "." + digits);
    }
  }
}

TEST(ArbitraryTexts, ParseEitherFailsExactlyOrRoundTrips) {
  // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(20261222);
  const std::string likely = "0123456789. ";
  for (int i = 0; i < 1'000'000; ++i) {
    std::string text(random() % 65, ' ');
    for (char& c : text) {
      // Three characters in four come from those a date is made of, as evenly drawn bytes would
      // seldom come near one; the rest may be any byte.
      c = random() % 4 != 0 ? likely[random() % likely.size()] : static_cast<char>(random() % 256);
    }
    ASSERT_EQ(invariants::CheckParse(text, kCurrentYear), "") << testing::PrintToString(text);
  }
}

TEST(HugeInput, PersonNameOfAHundredThousandCharacters) {
  testing_support::TempDir dir;
  ChartState state;
  FillFixedFields(state);
  testing_support::RecordingSurface surface;
  std::string name;
  // Two of the three letters take two bytes in UTF-8 but one in Windows-1251, so the sizes below
  // are measured on the converted name.
  for (int i = 0; i < 100'000; ++i) name += std::array{"Ж", "ё", "?"}[i % 3];
  RunChart(state, "01.01.1980", "01.01.2024", "02.01.2024", "huge", name, surface);
  const std::string person = Utf8ToCp1251(name);
  const std::string report = testing_support::ReadFile("huge.txt");
  // Offset 2 skips the line end that opens the header.
  EXPECT_EQ(report.substr(2, 17 + person.size() + 2), std::string(17, ' ') + person + "\r\n");
  EXPECT_EQ(report.size(), testing_support::kHeaderBytesBesideTheName + person.size() +
                               2 * testing_support::kDayLineBytes + testing_support::kClosingLineBytes);
}

}  // namespace
}  // namespace chart
