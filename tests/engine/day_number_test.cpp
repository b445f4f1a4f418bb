#include "chart/day_number.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "chart/errors.hpp"
#include "support.hpp"

namespace chart {
namespace {

constexpr int kCurrentYear = 2026;

struct ParseCase {
  const char* text;
  const char* date;  // the parsed day as a date text, or nullptr when the parse must fail
};

// Names each row by its text in quotes, so that blanks show.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << '"' << c.text << "\" " << (c.date != nullptr ? std::string("is ") + c.date : "fails");
}

class ParseDateTextTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDateTextTest, ParsesOrFailsWithTheWholeText) {
  const ParseCase& c = GetParam();
  if (c.date != nullptr) {
    EXPECT_EQ(FormatDateText(ParseDateText(c.text, kCurrentYear)), c.date) << '"' << c.text << '"';
  } else {
    EXPECT_THROW_MSG(ParseDateText(c.text, kCurrentYear), ConversionError,
                     "'" + std::string(c.text) + "' is not a valid date");
  }
}

// clang-format off
constexpr ParseCase kValidTexts[] = {
    {"01.01.1980", "01.01.1980"},
    {"1.1.1980", "01.01.1980"},
    {" 1. 1.1980", "01.01.1980"},
    {" 5.03.1990", "05.03.1990"},          // a mask field's single-digit day
    {"05. 3.1990", "05.03.1990"},
    {"  5  .  3  .  1990", "05.03.1990"},  // blanks before every part
    {"29.02.2000", "29.02.2000"},
    {"31.12.9999", "31.12.9999"},
    {"01.01.0001", "01.01.0001"},
    {"01.01.1980.", "01.01.1980"},         // one trailing separator
    {"01.01.1980 . ", "01.01.1980"},       // and blanks around it
    {"01.01.1980   ", "01.01.1980"},
    {"0001.00012.1980", "01.12.1980"},     // leading zeros are taken freely
    {"01.01.0080", "01.01.0080"},          // four digits written: as written
    {"01.01.080", "01.01.0080"},           // three digits too
    {"01.01.80", "01.01.1980"},            // two digits: 1976 to 2075
    {"01.01.76", "01.01.1976"},
    {"01.01.75", "01.01.2075"},
    {"01.01.00", "01.01.2000"},
    {"01.01.5", "01.01.2005"},
    {"15.06", "15.06.2026"},               // no year: the current one
    {"15.06 ", "15.06.2026"},
    {"01.01.19  ", "01.01.2019"},          // a mask field with an unfilled year
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Valid, ParseDateTextTest, testing::ValuesIn(kValidTexts));

constexpr ParseCase kInvalidTexts[] = {
    {"  .  .    ", nullptr},  // an empty mask field
    {"", nullptr},
    {"29.02.1900", nullptr},  // 1900 is not a leap year
    {"31.04.2000", nullptr},
    {"00.01.2000", nullptr},
    {"01.13.2000", nullptr},
    {"01.00.2000", nullptr},
    {"01.01.0000", nullptr},
    {"31.02.2026", nullptr},
    {"01.01.1980x", nullptr},  // any other trailing character
    {"01.01.1980..", nullptr},
    {"01.01.19800", nullptr},  // the fifth digit is not taken
    {"01/01/1980", nullptr},   // the separator is always "."
    {"01.01.", nullptr},       // a separator needs a year after it
    {".01.1980", nullptr},
    {"01..1980", nullptr},
    {"-1.01.1980", nullptr},
    {"01", nullptr},
    {"  .01.1980", nullptr},  // a day whose digits were deleted
    {"15.06.", nullptr},
    {"01.01.1 80", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Invalid, ParseDateTextTest, testing::ValuesIn(kInvalidTexts));

TEST(ParseDateText, ShortYearWindowFollowsTheCurrentYear) {
  EXPECT_EQ(FormatDateText(ParseDateText("01.01.49", 2099)), "01.01.2049");
  EXPECT_EQ(FormatDateText(ParseDateText("01.01.48", 2099)), "01.01.2148");
  EXPECT_EQ(FormatDateText(ParseDateText("01.01.50", 2100)), "01.01.2050");
  EXPECT_EQ(FormatDateText(ParseDateText("01.01.49", 2100)), "01.01.2149");
  EXPECT_EQ(FormatDateText(ParseDateText("01.01.99", 2000)), "01.01.1999");
}

TEST(ParseDateText, WithoutCurrentYearUsesToday) {
  const int year = DateFromDayNumber(Today()).year;
  EXPECT_EQ(ParseDateText("01.01"), DayNumberFromDate({year, 1, 1}));
}

TEST(DayNumber, FixedPoints) {
  EXPECT_EQ(ParseDateText("30.12.1899", kCurrentYear), 0.0);
  EXPECT_EQ(ParseDateText("01.01.1900", kCurrentYear), 2.0);
  EXPECT_EQ(ParseDateText("01.01.1980", kCurrentYear), 29221.0);
  EXPECT_EQ(ParseDateText("01.01.0001", kCurrentYear), kFirstDayNumber);
  EXPECT_EQ(ParseDateText("31.12.9999", kCurrentYear), kLastDayNumber);
  EXPECT_EQ(FormatDateText(ParseDateText("31.12.1999", kCurrentYear) + 1.0), "01.01.2000");
  EXPECT_EQ(ParseDateText("01.03.2000", kCurrentYear) - ParseDateText("28.02.2000", kCurrentYear), 2.0);
}

TEST(DayNumber, EveryDayRoundTripsThroughItsDateText) {
  CivilDate expected{1, 1, 1};
  for (DayNumber day = kFirstDayNumber; day <= kLastDayNumber; day += 1) {
    const std::string text = FormatDateText(day);
    char want[11];
    WriteDateText(expected, want);
    ASSERT_EQ(text, std::string(want, 10)) << day;
    ASSERT_EQ(ParseDateText(text, kCurrentYear), day) << text;
    ASSERT_EQ(DayNumberFromDate(expected), day) << text;
    expected = NextDate(expected);
  }
  EXPECT_EQ(expected, (CivilDate{10000, 1, 1}));
}

// Sets the time zone the C library's local time follows; none is the machine's.
void SetTimeZone(const std::optional<std::string>& zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone.value_or("").c_str());  // an empty value removes it
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

// In zones 26 hours apart it is a different date at every moment, and the
// date of each follows from the seconds since 01.01.1970 alone.
TEST(Today, IsTheDateOfTheLocalTimeZone) {
  const char* const previous = std::getenv("TZ");
  const std::optional<std::string> restore =
      previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  const struct {
    const char* zone;  // as TZ gives it: UTC minus the offset
    long offset;       // seconds ahead of UTC
  } zones[] = {{"UTC-14", 14 * 3600}, {"UTC0", 0}, {"UTC+12", -12 * 3600}};
  const DayNumber epoch = DayNumberFromDate({1970, 1, 1});
  const auto dateAt = [&](std::time_t utc, long offset) {
    const long long local = static_cast<long long>(utc) + offset;
    return epoch + static_cast<DayNumber>(local / 86400 - (local % 86400 < 0 ? 1 : 0));
  };
  for (const auto& [zone, offset] : zones) {
    SetTimeZone(zone);
    const std::time_t before = std::time(nullptr);
    const DayNumber today = Today();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(today == dateAt(before, offset) || today == dateAt(after, offset))
        << zone << ": " << FormatDateText(today) << ", expected " << FormatDateText(dateAt(before, offset));
  }
  SetTimeZone(restore);
}

}  // namespace
}  // namespace chart
