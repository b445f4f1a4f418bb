#include "chart/day_number.hpp"

#include <ctime>

#include "chart/errors.hpp"

namespace chart {
namespace {

// Days from 01.03.0000, the origin of the era arithmetic below, to
// 30.12.1899: 01.01.0001 is 306 days after 01.03.0000.
constexpr long kMarchZeroOffset = kOriginOrdinal + 305;
static_assert(kMarchZeroOffset == 693899);

// Floor division, for centuries before the common era in the year window.
constexpr int FloorDiv(int a, int b) noexcept { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Reads a date text from left to right; every read skips the blanks before it.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) noexcept : text_(text) {}

  void SkipBlanks() noexcept {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  bool Separator() noexcept {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      return true;
    }
    return false;
  }

  // Takes digits while the value is below 1000, so it never exceeds 9999;
  // leading zeros are taken freely and count as written digits.
  bool Number(int& value, int& digitsWritten) noexcept {
    SkipBlanks();
    value = 0;
    digitsWritten = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && value < 1000) {
      value = value * 10 + (text_[pos_] - '0');  // [0, 9999]
      ++pos_;
      ++digitsWritten;
    }
    return digitsWritten > 0;
  }

  bool AtEnd() const noexcept { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Places a one- or two-digit year in the hundred years starting 50 years
// before the current year.
constexpr int WindowedYear(int year, int currentYear) noexcept {
  const int windowStart = currentYear - 50;
  year += FloorDiv(windowStart, 100) * 100;
  return year < windowStart ? year + 100 : year;
}

}  // namespace

CivilDate DateFromDayNumber(DayNumber day) noexcept {
  const long z = static_cast<long>(day) + kMarchZeroOffset;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;                                       // [0, 146096]
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const long mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);            // [1, 31]
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);               // [1, 12]
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

void WriteDateText(const CivilDate& date, char* out) noexcept {
  out[0] = static_cast<char>('0' + date.day / 10);
  out[1] = static_cast<char>('0' + date.day % 10);
  out[2] = '.';
  out[3] = static_cast<char>('0' + date.month / 10);
  out[4] = static_cast<char>('0' + date.month % 10);
  out[5] = '.';
  out[6] = static_cast<char>('0' + date.year / 1000);
  out[7] = static_cast<char>('0' + date.year / 100 % 10);
  out[8] = static_cast<char>('0' + date.year / 10 % 10);
  out[9] = static_cast<char>('0' + date.year % 10);
}

std::string FormatDateText(DayNumber day) {
  std::string text(kDateTextLength, ' ');
  WriteDateText(DateFromDayNumber(day), text.data());
  return text;
}

DayNumber ParseDateText(std::string_view text, int currentYear) {
  DateScanner scan(text);
  int day = 0;
  int month = 0;
  int year = currentYear;
  int digits = 0;
  bool ok = scan.Number(day, digits) && scan.Separator() && scan.Number(month, digits);
  if (ok && scan.Separator()) {
    ok = scan.Number(year, digits);
    if (digits <= 2) year = WindowedYear(year, currentYear);
  }
  if (ok) {
    scan.Separator();
    scan.SkipBlanks();
    ok = scan.AtEnd() && IsValidDate(year, month, day);
  }
  if (!ok) throw ConversionError("'" + std::string(text) + "' is not a valid date");
  return DayNumberFromDate({year, month, day});
}

DayNumber ParseDateText(std::string_view text) {
  return ParseDateText(text, DateFromDayNumber(Today()).year);
}

DayNumber Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayNumberFromDate({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

}  // namespace chart
