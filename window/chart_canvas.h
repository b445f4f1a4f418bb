#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>
#include <map>
#include <span>

#include "chart/chart_state.hpp"
#include "chart/chart_surface.hpp"

/// The chart area of the window, below its fields. What a run draws is kept
/// in an image, so it stays through every repaint until the next run wipes
/// it; the lines drawn are kept as text too, for screen readers, which find
/// the area as one static text named "График".
class ChartCanvas final : public QWidget, public chart::ChartSurface {
  Q_OBJECT

 public:
  /// The chart area of `window`, with the chart font sized for its screen.
  explicit ChartCanvas(QWidget* window);

  /// Makes the image runs draw into now, so that a run short of memory
  /// still has it.
  void reserveImage();

  /// Coordinates are the window's, as a run gives them.
  void DrawBox(int left, int top, int right, int bottom) override;
  void DrawTextAt(int x, int y, std::string_view text) override;

  /// The lines drawn since the last wipe, top to bottom, one per line;
  /// empty before the first run.
  QString text() const;

  /// The lines drawn since the last wipe, top to bottom, and what a listener
  /// hears of each: for a day line its date and each cycle's place as a
  /// signed count of columns from the critical line; nothing for the others.
  QStringList lines() const;
  QStringList lineDescriptions() const;
  int lineCount() const { return int(lines_.size()); }
  /// Describes the day lines a run has just drawn, as it recorded them.
  void describeDays(std::span<const chart::DrawnDay> drawn);
  /// Where line `index` of lines() stands on the screen.
  QRect lineRect(int index) const;

  /// Where a character of text() stands on the screen, and what is at a point.
  QRect characterRect(int offset) const;
  int offsetAt(QPoint global) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage& image();
  // Tells screen readers, once the run is over, that the text changed.
  void scheduleAnnouncement();
  void announce();

  QFont font_;
  QImage image_;
  std::map<int, QString> lines_;         // by their y
  std::map<int, QString> descriptions_;  // of the day lines, by their y
  QString announced_;
  bool announcing_ = false;
};
