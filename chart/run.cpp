/*
 * Turns five input texts into a chart report on file, with its last days drawn on a surface.
 * RunChart parses the texts into the shared ChartState first, because the header and the expected
 * file size are both worked out from it. It then opens the file and lets write send the header and
 * day lines through a ReportBuffer to state.ResultFile, drawing the tail as it goes. Commit comes
 * last and is reached only when nothing has thrown.
 */
#include "chart/run.hpp"

#include <algorithm>
#include <iterator>

#include "chart/chart_line.hpp"
#include "chart/cp1251.hpp"
#include "chart/day_lines.hpp"
#include "chart/report_buffer.hpp"
#include "chart/report_format.hpp"
#include "writer/report_file.hpp"

namespace chart {
namespace {

using writer::ReportFile;
using writer::ReportSink;

// Draws a line of the report, whose texts are Windows-1251, in the surface's UTF-8.
void Draw(ChartSurface& surface, int y, std::string_view text) {
  surface.DrawTextAt(kChartTextLeft, y, Cp1251ToUtf8(text));
}

// Clears the open report from the state however the run ends.
class OpenReport {
 public:
  OpenReport(ChartState& state, ReportSink& file) : state_(state) { state_.ResultFile = &file; }
  // A copy would clear ResultFile when it went, while the first object still stood for the open
  // report.
  OpenReport(const OpenReport&) = delete;
  OpenReport& operator=(const OpenReport&) = delete;
  ~OpenReport() { state_.ResultFile = nullptr; }

 private:
  ChartState& state_;
};

}  // namespace

long DayCount(const ChartState& state) {
  return static_cast<long>(std::max<DayNumber>(0, state.PeriodEnd + 1 - state.PeriodStart));
}

std::string ReportHeader(const ChartState& state) {
  static const std::string kBirthLabel = Utf8ToCp1251("             -  Дата рождения: ");
  static const std::string kStartLabel = Utf8ToCp1251("  начало периода: ");
  static const std::string kCondition =
      std::string(39, ' ') + Utf8ToCp1251("Состояние:") + std::string(15, ' ');

  std::string header(kLineEnd);
  header += std::string(17, ' ') + state.PersonName;
  header += kLineEnd;
  header +=
      kBirthLabel + FormatDateText(state.BirthDate) + kStartLabel + FormatDateText(state.PeriodStart) + "  +";
  header += kLineEnd;
  header += kCondition;
  header += kLineEnd;
  header += " " + state.CycleLegend;
  header += kLineEnd;
  header += kLineEnd;
  header += " " + state.ScaleCaption;
  header += kLineEnd;
  return header;
}

std::uint64_t ReportSize(const ChartState& state, std::string_view header) {
  // A day line takes 70 + 2 = 72 bytes, so two days add 144 to the header, and the closing empty
  // line adds 2. The sum has to match what write appends.
  constexpr std::uint64_t kDayLineSize = kDayLineLength + kLineEnd.size();
  return header.size() + static_cast<std::uint64_t>(DayCount(state)) * kDayLineSize + kLineEnd.size();
}

std::string ResultFileNameFrom(std::string_view fileNameText) {
  std::string name;
  // Only the space character goes: " a b" becomes "ab.txt", a tab stays, and a text of blanks
  // alone gives ".txt".
  std::copy_if(fileNameText.begin(), fileNameText.end(), std::back_inserter(name),
               [](char c) { return c != ' '; });
  return name + ".txt";
}

void RunChart(ChartState& state, std::string_view birthText, std::string_view startText,
              std::string_view endText, std::string_view fileNameText, std::string_view personName,
              ChartSurface& surface) {
  state.BirthDate = ParseDateText(birthText);
  state.PeriodStart = ParseDateText(startText);
  state.PeriodEnd = ParseDateText(endText);
  state.ResultFileName = ResultFileNameFrom(fileNameText);
  state.PersonName = Utf8ToCp1251(personName);

  const std::string header = ReportHeader(state);
  ReportFile file(state.ResultFileName, ReportSize(state, header));
  {
    // The inner scope ends before Commit, so write has flushed and ResultFile is null again by
    // then.
    const OpenReport open(state, file);
    write(state, surface, header);
  }
  file.Commit();
}

void write(ChartState& state, ChartSurface& surface, std::string_view header) {
  surface.DrawBox(kChartBoxLeft, kChartBoxTop, kChartBoxRight, kChartBoxBottom);
  ReportBuffer out(*state.ResultFile);
  out.Append(header);

  state.ScreenLineCount = 0;
  state.CurrentDay = state.PeriodStart;
  // One less than the first day's count, as the loop below adds one before using it: a period that
  // starts on the birth date begins at -1 and charts day 0.
  state.DaysLived = state.PeriodStart - state.BirthDate - 1;

  // Days before the last 25 go only to the file, in bulk.
  const long fileOnlyDays = std::max(0L, DayCount(state) - long{kScreenLines});
  // Of 30 days, five go out here and both counters then move on by five, which leaves 25 for the
  // loop.
  DayLines(state).Write(out, state.CurrentDay, state.DaysLived + 1, fileOnlyDays);
  state.CurrentDay += static_cast<DayNumber>(fileOnlyDays);
  state.DaysLived += static_cast<DayNumber>(fileOnlyDays);

  while (state.PeriodEnd + 1 > state.CurrentDay) {
    state.DaysLived += 1;
    const CyclePositions positions = PositionsOfDay(state.CyclePeriods, state.DaysLived);
    std::string line(kDayLineLength, ' ');
    WriteDayLine(DateFromDayNumber(state.CurrentDay), ComposeChartLine(state, positions), line.data());
    out.Append(line);
    out.Append(kLineEnd);
    // Legend and caption come with the first drawn day, so an empty period shows only the box.
    if (state.ScreenLineCount == 0) {
      Draw(surface, kLegendTop, state.CycleLegend + "  ");
      Draw(surface, kCaptionTop, state.ScaleCaption + " ");
    }
    // The entry is taken before the count grows and Top after it: the first day is entry 0 at
    // DayLineTop(1).
    DrawnDay& drawn = state.DrawnDays[state.ScreenLineCount];
    ++state.ScreenLineCount;
    drawn.Day = state.CurrentDay;
    drawn.Top = DayLineTop(state.ScreenLineCount);
    for (int cycle = 0; cycle < kCycleCount; ++cycle)
      drawn.ColumnsFromCritical[cycle] = positions.columns[cycle] - kCentreColumn;
    Draw(surface, drawn.Top, line + " ");
    state.CurrentDay += 1;
  }
  out.Append(kLineEnd);
  out.Flush();
}

}  // namespace chart
