#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chart/chart_surface.hpp"
#include "chart/cycles.hpp"
#include "chart/day_number.hpp"

namespace writer {
class ReportSink;
}  // namespace writer

namespace chart {

/// A day line that a run drew on its surface: the day, the line's top and
/// where each cycle's letter stands, as a signed count of columns from the
/// critical line (negative to its left).
struct DrawnDay {
  DayNumber Day = 0;
  int Top = 0;
  std::array<int, kCycleCount> ColumnsFromCritical{};  // [-25, 25]
};

/// The working record shared by a run's steps. Its texts are the report's,
/// in Windows-1251 bytes, but for the file name; the cycles are indexed as in
/// cycles.hpp.
struct ChartState {
  // Fixed fields, filled once by FillFixedFields.
  std::string ChartTemplate;
  std::string ScaleCaption;
  std::string CycleLegend;
  std::array<std::uint8_t, kCycleCount> CyclePeriods{};

  // The period, given defaults by AssignDefaultDates and set by every run.
  DayNumber BirthDate = 0;
  DayNumber PeriodStart = 0;
  DayNumber PeriodEnd = 0;

  // The day last charted.
  DayNumber CurrentDay = 0;
  DayNumber DaysLived = 0;
  std::array<double, kCycleCount> CyclePhases{};
  std::array<double, kCycleCount> CycleValues{};
  std::uint8_t ChartColumn = 0;
  std::string ChartLine;

  std::uint8_t ScreenLineCount = 0;
  std::array<DrawnDay, kScreenLines> DrawnDays{};  // the first ScreenLineCount, top to bottom
  std::string ResultFileName;                      // UTF-8, as the file system takes it
  std::string PersonName;
  writer::ReportSink* ResultFile = nullptr;  // set only while a run writes
};

/// Fills the fixed texts and the cycle periods.
void FillFixedFields(ChartState& state);

/// Sets the birth date to 01.01.1980 and the period to the 1st to the 28th
/// of the month of `today`.
void AssignDefaultDates(ChartState& state, DayNumber today);

}  // namespace chart
