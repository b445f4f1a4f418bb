#pragma once

#include <string_view>

namespace chart {

/// Where the chart stands on the window, in pixels of its client area.
/// The box a run wipes; its bottom lies below the client area.
inline constexpr int kChartBoxLeft = 0;
inline constexpr int kChartBoxTop = 188;
inline constexpr int kChartBoxRight = 800;
inline constexpr int kChartBoxBottom = 650;

/// Every line of the chart starts at this x.
inline constexpr int kChartTextLeft = 35;
inline constexpr int kLegendTop = 190;
inline constexpr int kCaptionTop = 207;

/// Day line n, counted from 1, stands at kDayLinesTop + n * kDayLineStep;
/// at most kScreenLines of them are drawn.
inline constexpr int kDayLinesTop = 210;
inline constexpr int kDayLineStep = 14;
inline constexpr int kScreenLines = 25;

/// The top of screen day line n, counted from 1.
constexpr int DayLineTop(int n) noexcept { return kDayLinesTop + n * kDayLineStep; }

static_assert(DayLineTop(kScreenLines) == 560, "the last day line stands at y 560");
static_assert(kLegendTop > kChartBoxTop && DayLineTop(1) > kCaptionTop);

/// Where a run draws its chart: pixels of the window's client area, origin at
/// its top left.
class ChartSurface {
 public:
  virtual ~ChartSurface() = default;

  /// Wipes the pixels from left to right - 1 and top to bottom - 1 to a plain
  /// fill inside a thin outline.
  virtual void DrawBox(int left, int top, int right, int bottom) = 0;

  /// Draws one line of UTF-8 text, opaque, with the top left corner of
  /// its first character cell at (x, y).
  virtual void DrawTextAt(int x, int y, std::string_view text) = 0;
};

/// A surface that draws nothing, for runs that only write their report.
class NoSurface final : public ChartSurface {
 public:
  void DrawBox(int, int, int, int) override {}
  void DrawTextAt(int, int, std::string_view) override {}
};

}  // namespace chart
