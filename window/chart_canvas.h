#pragma once

#include <QFont>
#include <QImage>

#include "chart/chart_surface.hpp"

class QPainter;
class QWidget;

/// The chart drawn on the window's client area. What a run draws is kept in
/// an image, so it stays through every repaint until the next run wipes it.
class ChartCanvas final : public chart::ChartSurface {
 public:
  /// A canvas on `window`, with the chart font sized for its screen.
  explicit ChartCanvas(QWidget& window);

  void DrawBox(int left, int top, int right, int bottom) override;
  void DrawTextAt(int x, int y, std::string_view text) override;

  /// Paints what the runs drew; nothing before the first run.
  void paint(QPainter& painter) const;

 private:
  QImage& image();

  QWidget& window_;
  QFont font_;
  QImage image_;
};
