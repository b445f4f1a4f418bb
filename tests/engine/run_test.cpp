#include "chart/run.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "chart/chart_line.hpp"
#include "chart/cp1251.hpp"
#include "chart/errors.hpp"
#include "report_runs.hpp"
#include "support.hpp"
#include "writer/io_error.hpp"
#include "writer/report_file.hpp"

namespace chart {
namespace {

using testing_support::kEarlier;
using testing_support::ReadFile;
using testing_support::RecordingSurface;
using testing_support::TempDir;
using testing_support::Utf8Path;
using testing_support::WriteFile;
using writer::IoError;
using writer::ReportFile;
using writer::ReportSink;

// Splits a report at its CR LF line ends; fails on a bare LF or a missing last end.
std::vector<std::string> ReportLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(report.substr(start, end - start));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos);
  }
  EXPECT_EQ(start, report.size()) << "the report must end with CR LF";
  return lines;
}

class RunChartTest : public testing::Test {
 protected:
  RunChartTest() { FillFixedFields(state); }

  void Run(const char* birth, const char* start, const char* end, const char* file = "report",
           const std::string& person = "") {
    RunChart(state, birth, start, end, file, person, surface);
  }

  // The surface gets the report's texts in UTF-8.
  std::string Legend() const { return "text 35 190 " + Cp1251ToUtf8(state.CycleLegend) + "  "; }
  std::string Caption() const { return "text 35 207 " + Cp1251ToUtf8(state.ScaleCaption) + " "; }

  TempDir dir;
  ChartState state;
  RecordingSurface surface;
};

TEST_F(RunChartTest, ReportMatchesTheHandWrittenFixture) {
  Run("01.01.1980", "30.12.1979", "03.01.1980", "report", "Иван Петров");
  EXPECT_EQ(ReadFile("report.txt"), ReadFile(TARVELO_FIXTURES "/five-days.txt"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

TEST_F(RunChartTest, OneDayDrawsLegendCaptionAndOneLine) {
  Run("01.01.1980", "01.01.1980", "01.01.1980");
  const std::vector<std::string> expected = {
      "box 0 188 800 650", Legend(), Caption(),
      "text 35 224   01.01.1980" + std::string(31, ' ') + "U" + std::string(26, ' ') + " "};
  EXPECT_EQ(surface.calls, expected);
  const auto lines = ReportLines(ReadFile("report.txt"));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "  01.01.1980" + std::string(31, ' ') + "U" + std::string(26, ' '));
  EXPECT_EQ(lines[8], "");
}

TEST_F(RunChartTest, ThirtyDaysWriteEveryDayAndDrawTheLastTwentyFive) {
  Run("15.05.1975", "01.06.2024", "30.06.2024");
  const auto lines = ReportLines(ReadFile("report.txt"));
  ASSERT_EQ(lines.size(), 38u);
  ASSERT_EQ(surface.calls.size(), 28u);
  EXPECT_EQ(surface.calls[0], "box 0 188 800 650");
  EXPECT_EQ(surface.calls[1], Legend());
  EXPECT_EQ(surface.calls[2], Caption());
  for (int n = 1; n <= 25; ++n) {
    // Screen line n is the file's day 5 + n, with one more blank.
    const std::string& day = lines[7 + 5 + n - 1];
    EXPECT_EQ(surface.calls[2 + n], "text 35 " + std::to_string(210 + 14 * n) + " " + day + " ") << n;
  }
  EXPECT_EQ(lines[7].substr(0, 12), "  01.06.2024");
  EXPECT_EQ(lines[36].substr(0, 12), "  30.06.2024");
  EXPECT_EQ(surface.calls.back().substr(0, 24), "text 35 560   30.06.2024");
  for (std::size_t i = 7; i < 37; ++i) EXPECT_EQ(lines[i].size(), 70u) << i;
}

TEST_F(RunChartTest, RecordsTheDaysItDrewWhereTheirLettersStand) {
  Run("15.05.1975", "01.06.2024", "30.06.2024");
  const auto lines = ReportLines(ReadFile("report.txt"));
  ASSERT_EQ(state.ScreenLineCount, 25);
  for (int n = 1; n <= 25; ++n) {
    const DrawnDay& drawn = state.DrawnDays[n - 1];
    EXPECT_EQ(drawn.Day, ParseDateText("06.06.2024") + n - 1) << n;
    EXPECT_EQ(drawn.Top, 210 + 14 * n) << n;
    // The chart line follows two blanks and the date; a later letter
    // overwrites an earlier one in its column.
    const std::string chartLine = lines[7 + 5 + n - 1].substr(12);
    for (int cycle = 0; cycle < kCycleCount; ++cycle) {
      int shownCycle = cycle;
      for (int later = cycle + 1; later < kCycleCount; ++later)
        if (drawn.ColumnsFromCritical[later] == drawn.ColumnsFromCritical[cycle]) shownCycle = later;
      EXPECT_EQ(chartLine.at(static_cast<std::size_t>(drawn.ColumnsFromCritical[cycle] + kCentreColumn - 1)),
                kCycleLetters[shownCycle])
          << "day line " << n << ", cycle " << cycle;
    }
  }
}

TEST_F(RunChartTest, EmptyPeriodWritesTheHeaderAndOnlyWipes) {
  Run("01.01.1980", "10.03.2024", "09.03.2024");
  const auto lines = ReportLines(ReadFile("report.txt"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], std::string(17, ' '));  // an empty person's name
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(surface.calls, std::vector<std::string>{"box 0 188 800 650"});
}

TEST_F(RunChartTest, LeavesTheStateAsTheLastDayLeftIt) {
  Run("01.01.1980", "01.02.1980", "29.02.1980");
  ChartState direct;
  FillFixedFields(direct);
  ComposeChartLine(direct, 59);
  EXPECT_EQ(state.CurrentDay, ParseDateText("01.03.1980"));
  EXPECT_EQ(state.DaysLived, 59);
  EXPECT_EQ(state.ScreenLineCount, 25);
  EXPECT_EQ(state.ChartLine, direct.ChartLine);
  EXPECT_EQ(state.CyclePhases, direct.CyclePhases);
  EXPECT_EQ(state.CycleValues, direct.CycleValues);
  EXPECT_EQ(state.ChartColumn, direct.ChartColumn);
  EXPECT_EQ(state.ResultFileName, "report.txt");
  EXPECT_EQ(state.ResultFile, nullptr);
}

TEST_F(RunChartTest, RunningAgainRewritesTheReport) {
  Run("01.01.1980", "01.01.2024", "31.01.2024", "twice", "X");
  const std::string first = ReadFile("twice.txt");
  // A shorter period and another name: nothing of the first report may stay.
  surface.calls.clear();
  Run("01.01.1980", "01.02.2024", "10.02.2024", "twice", "Y");
  const std::string second = ReadFile("twice.txt");
  const auto secondCalls = surface.calls;
  surface.calls.clear();
  Run("01.01.1980", "01.02.2024", "10.02.2024", "fresh", "Y");
  EXPECT_NE(second, first);
  EXPECT_EQ(second, ReadFile("fresh.txt"));
  EXPECT_EQ(secondCalls, surface.calls);
}

// Two runs that write a new report under one name: the one that finishes
// second is refused rather than replace the first one's report.
TEST(NewReport, LeavesAReportMadeUnderItsNameMeanwhile) {
  TempDir dir;
  const std::string mine = "this run's report\r\n";
  const std::string theirs = "the other run's report\r\n";
  ReportFile report("1.txt", mine.size());
  report.Put(mine);
  WriteFile("1.txt", theirs);
  EXPECT_THROW_MSG(report.Commit(), IoError, "File access denied");
  EXPECT_EQ(ReadFile("1.txt"), theirs);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
}

// The earlier report removed while a run writes the new one: the new report
// takes the name that is free now.
TEST(EarlierReport, RemovedDuringTheRunLeavesTheNewReportUnderItsName) {
  TempDir dir;
  WriteFile("1.txt", kEarlier);
  const std::string mine = "this run's report\r\n";
  ReportFile report("1.txt", mine.size());
  report.Put(mine);
  std::filesystem::remove("1.txt");
  report.Commit();
  EXPECT_EQ(ReadFile("1.txt"), mine);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
}

// The earlier report replaced by another file while a run writes the new
// one (another run renamed its report over it, or another program removed
// it and wrote its own): that file stays, and the run fails.
TEST(EarlierReport, ReplacedDuringTheRunStays) {
  const std::string mine = "this run's report\r\n";
  const std::string theirs = "another report\r\n";
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed over it" : "removed, then written anew");
    TempDir dir;
    WriteFile("1.txt", kEarlier);
    ReportFile report("1.txt", mine.size());
    report.Put(mine);
    if (renamed) {
      WriteFile("other.txt", theirs);
      std::error_code refused;
      std::filesystem::rename("other.txt", "1.txt", refused);
      // Windows may refuse to rename over a file open for writing.
      if (refused) continue;
    } else {
      std::filesystem::remove("1.txt");
      WriteFile("1.txt", theirs);
      // Wine keeps the name of a file removed while it is open until it is
      // closed, and no other file can take it meanwhile.
      if (ReadFile("1.txt") != theirs) continue;
    }
    EXPECT_THROW_MSG(report.Commit(), IoError, "File access denied");
    EXPECT_EQ(ReadFile("1.txt"), theirs);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
  }
}

TEST_F(RunChartTest, FileNameLosesEveryBlankAndGainsTxt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "1.txt"},
      {" a b  c ", "abc.txt"},
      {"", ".txt"},
      {"   ", ".txt"},
      {"отчёт за май", "отчётзамай.txt"}};  // UTF-8 for the file system
  for (const auto& [text, name] : cases) {
    RunChart(state, "01.01.1980", "01.01.2024", "02.01.2024", text, "", surface);
    EXPECT_EQ(state.ResultFileName, name);
    EXPECT_TRUE(std::filesystem::exists(Utf8Path(name))) << name;
  }
}

struct BadDate {
  const char* birth;
  const char* start;
  const char* end;
  const char* message;
  int parsedBefore;  // how many dates the run parsed before the bad one
};

class BadDateTest : public RunChartTest, public testing::WithParamInterface<BadDate> {};

TEST_P(BadDateTest, FailsBeforeTouchingFileOrScreen) {
  const BadDate& c = GetParam();
  state.BirthDate = state.PeriodStart = state.PeriodEnd = -1;
  EXPECT_THROW_MSG(Run(c.birth, c.start, c.end), ConversionError, c.message);
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_TRUE(surface.calls.empty());
  const DayNumber dates[] = {state.BirthDate, state.PeriodStart, state.PeriodEnd};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dates[i] != -1, i < c.parsedBefore) << i;
}

// The field that holds the bad date.
std::string BadDateName(const testing::TestParamInfo<BadDate>& row) {
  constexpr const char* kNames[] = {"BadBirthDate", "BadStartDate", "BadEndDate"};
  return kNames[row.param.parsedBefore];
}

void PrintTo(const BadDate& c, std::ostream* out) {
  *out << "birth \"" << c.birth << "\", start \"" << c.start << "\", end \"" << c.end << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BadDateTest,
    testing::Values(BadDate{"  .01.1980", "01.01.2024", "bad", "'  .01.1980' is not a valid date", 0},
                    BadDate{"01.01.1980", "31.02.2024", "bad", "'31.02.2024' is not a valid date", 1},
                    BadDate{"01.01.1980", "01.01.2024", "  .  .    ", "'  .  .    ' is not a valid date", 2}),
    BadDateName);

// A line a report must hold, and what to call it when it does not.
struct ExpectedLine {
  std::string name;
  std::string text;
};

// Takes a report block by block as a run hands it over and compares it, line
// by line, with the lines `expected` gives for each line index; keeps the
// first line that differs.
class ComparingSink : public ReportSink {
 public:
  explicit ComparingSink(std::function<ExpectedLine(std::size_t)> expected)
      : expected_(std::move(expected)) {}

  void Put(std::string_view bytes) override {
    if (!difference.empty()) return;
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find("\r\n", start)) != std::string::npos; start = end + 2) {
      if (!Compare(std::string_view(pending_).substr(start, end - start))) return;
    }
    pending_.erase(0, start);
  }

  /// Ends the comparison: the report must have no line too few and nothing after its last CR LF.
  void Finish() {
    if (!difference.empty()) return;
    if (!pending_.empty()) {
      difference = "bytes after the last line end: \"" + pending_ + "\"";
    } else {
      Compare("<end of report>");
    }
  }

  std::string difference;  // empty while every line matches

 private:
  bool Compare(std::string_view actual) {
    const ExpectedLine wanted = expected_(line_);
    if (actual != wanted.text) {
      difference = wanted.name + " (line " + std::to_string(line_ + 1) + ") differs\n  expected \"" +
                   wanted.text + "\"\n  actual   \"" + std::string(actual) + "\"";
    }
    ++line_;
    return difference.empty();
  }

  std::function<ExpectedLine(std::size_t)> expected_;
  std::string pending_;
  std::size_t line_ = 0;
};

// The bulk path against the formula, over the longest period with the birth
// date in its middle so that day counts of both signs occur.
TEST(WholeCalendar, ReportEqualsTheDirectFormula) {
  NoSurface surface;
  ChartState state;
  FillFixedFields(state);
  state.BirthDate = ParseDateText("01.01.5000", 2026);
  state.PeriodStart = kFirstDayNumber;
  state.PeriodEnd = kLastDayNumber;
  state.PersonName = "calendar";

  // The header as a run over no day writes it, then every day line through
  // ComposeChartLine and FormatDateText, then the closing empty line.
  ChartState direct = state;
  testing_support::StringSink headerSink;
  direct.PeriodEnd = direct.PeriodStart - 1;
  direct.ResultFile = &headerSink;
  write(direct, surface, ReportHeader(direct));
  const std::vector<std::string> header = ReportLines(headerSink.content);
  ASSERT_EQ(header.size(), 8u);
  const auto days = static_cast<std::size_t>(kLastDayNumber - kFirstDayNumber + 1);
  ComparingSink sink([&](std::size_t line) -> ExpectedLine {
    if (line < 7) return {"the header", header[line]};
    if (line == 7 + days) return {"the closing line", ""};
    if (line > 7 + days) return {"the end", "<end of report>"};
    const DayNumber day = kFirstDayNumber + static_cast<DayNumber>(line - 7);
    const std::string date = FormatDateText(day);
    return {"the day " + date, "  " + date + ComposeChartLine(direct, day - state.BirthDate)};
  });

  state.ResultFile = &sink;
  write(state, surface, ReportHeader(state));
  sink.Finish();
  EXPECT_EQ(sink.difference, "");
}

}  // namespace
}  // namespace chart
