#pragma once

#include <string_view>

namespace chart {

/// Where a run draws its chart: pixels of the window's client area, origin at
/// its top left.
class ChartSurface {
 public:
  virtual ~ChartSurface() = default;

  /// Wipes the pixels from left to right - 1 and top to bottom - 1 to a plain
  /// fill inside a thin outline.
  virtual void DrawBox(int left, int top, int right, int bottom) = 0;

  /// Draws one line of Windows-1251 text, opaque, with the top left corner of
  /// its first character cell at (x, y).
  virtual void DrawTextAt(int x, int y, std::string_view text) = 0;
};

}  // namespace chart
