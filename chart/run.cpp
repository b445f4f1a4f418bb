#include "chart/run.hpp"

#include <algorithm>
#include <iterator>

#include "chart/chart_line.hpp"
#include "chart/cp1251.hpp"
#include "chart/day_lines.hpp"
#include "chart/report_buffer.hpp"
#include "chart/report_file.hpp"
#include "chart/report_format.hpp"

namespace chart {
namespace {

void WriteHeader(ReportBuffer& out, const ChartState& state) {
  static const std::string kBirthLabel = Utf8ToCp1251("             -  Дата рождения: ");
  static const std::string kStartLabel = Utf8ToCp1251("  начало периода: ");
  static const std::string kCondition =
      std::string(39, ' ') + Utf8ToCp1251("Состояние:") + std::string(15, ' ');

  out.Append(kLineEnd);
  out.Append(std::string(17, ' ') + state.PersonName);
  out.Append(kLineEnd);
  out.Append(kBirthLabel + FormatDateText(state.BirthDate) + kStartLabel + FormatDateText(state.PeriodStart) +
             "  +");
  out.Append(kLineEnd);
  out.Append(kCondition);
  out.Append(kLineEnd);
  out.Append(" " + state.CycleLegend);
  out.Append(kLineEnd);
  out.Append(kLineEnd);
  out.Append(" " + state.ScaleCaption);
  out.Append(kLineEnd);
}

// Clears the open report from the state however the run ends.
class OpenReport {
 public:
  OpenReport(ChartState& state, ReportSink& file) : state_(state) { state_.ResultFile = &file; }
  OpenReport(const OpenReport&) = delete;
  OpenReport& operator=(const OpenReport&) = delete;
  ~OpenReport() { state_.ResultFile = nullptr; }

 private:
  ChartState& state_;
};

}  // namespace

std::string ResultFileNameFrom(std::string_view fileNameText) {
  std::string name;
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
  state.PersonName = personName;

  ReportFile file(state.ResultFileName);
  {
    const OpenReport open(state, file);
    write(state, surface);
  }
  file.Commit();
}

void write(ChartState& state, ChartSurface& surface) {
  surface.DrawBox(kChartBoxLeft, kChartBoxTop, kChartBoxRight, kChartBoxBottom);
  ReportBuffer out(*state.ResultFile);
  WriteHeader(out, state);

  state.ScreenLineCount = 0;
  state.CurrentDay = state.PeriodStart;
  state.DaysLived = state.PeriodStart - state.BirthDate - 1;

  // Days before the last 25 go only to the file, in bulk.
  const auto dayCount = static_cast<long>(std::max<DayNumber>(0, state.PeriodEnd + 1 - state.PeriodStart));
  const long fileOnlyDays = std::max(0L, dayCount - long{kScreenLines});
  DayLines(state).Write(out, state.CurrentDay, state.DaysLived + 1, fileOnlyDays);
  state.CurrentDay += static_cast<DayNumber>(fileOnlyDays);
  state.DaysLived += static_cast<DayNumber>(fileOnlyDays);

  while (state.PeriodEnd + 1 > state.CurrentDay) {
    state.DaysLived += 1;
    const std::string line = std::string(kDayLineIndent, ' ') + FormatDateText(state.CurrentDay) +
                             ComposeChartLine(state, state.DaysLived);
    out.Append(line);
    out.Append(kLineEnd);
    if (state.ScreenLineCount == 0) {
      surface.DrawTextAt(kChartTextLeft, kLegendTop, state.CycleLegend + "  ");
      surface.DrawTextAt(kChartTextLeft, kCaptionTop, state.ScaleCaption + " ");
    }
    ++state.ScreenLineCount;
    surface.DrawTextAt(kChartTextLeft, DayLineTop(state.ScreenLineCount), line + " ");
    state.CurrentDay += 1;
  }
  out.Append(kLineEnd);
  out.Flush();
}

}  // namespace chart
