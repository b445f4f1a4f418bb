#include "chart_canvas.h"

#include <QPainter>
#include <QWidget>

#include "chart/cp1251.hpp"

namespace {

// The chart area: wide and tall enough for the box every run wipes.
constexpr QSize kChartArea(chart::kChartBoxRight, chart::kChartBoxBottom);

}  // namespace

ChartCanvas::ChartCanvas(QWidget& window) : window_(window), font_(QStringLiteral("courier new")) {
  // 12 points on the window's screen; whole-pixel cells, 10 pixels wide at 96 dpi.
  font_.setStyleHint(QFont::TypeWriter);
  font_.setHintingPreference(QFont::PreferFullHinting);
  font_.setPixelSize(qRound(12 * window.logicalDpiY() / 72.0));
}

QImage& ChartCanvas::image() {
  // A window moved to a screen of other density gets a sharp image anew.
  const qreal ratio = window_.devicePixelRatioF();
  if (image_.isNull() || image_.devicePixelRatio() != ratio) {
    image_ = QImage(kChartArea * ratio, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
  }
  return image_;
}

void ChartCanvas::DrawBox(int left, int top, int right, int bottom) {
  const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));
  QPainter painter(&image());
  painter.fillRect(box, window_.palette().color(QPalette::Window));
  // The outermost ring of the box, filled so that it covers whole pixels on
  // screens of any density.
  const QRect ring[] = {{box.left(), box.top(), box.width(), 1},
                        {box.left(), box.bottom(), box.width(), 1},
                        {box.left(), box.top(), 1, box.height()},
                        {box.right(), box.top(), 1, box.height()}};
  for (const QRect& edge : ring) painter.fillRect(edge, Qt::black);
  window_.update(box);
}

void ChartCanvas::DrawTextAt(int x, int y, std::string_view text) {
  const QString line = QString::fromStdString(chart::Cp1251ToUtf8(text));
  QPainter painter(&image());
  painter.setFont(font_);
  const QFontMetrics metrics = painter.fontMetrics();
  const QRect cells(x, y, metrics.horizontalAdvance(line), metrics.height());
  painter.fillRect(cells, window_.palette().color(QPalette::Window));
  painter.setPen(window_.palette().color(QPalette::WindowText));
  painter.drawText(x, y + metrics.ascent(), line);
  window_.update(cells);
}

void ChartCanvas::paint(QPainter& painter) const {
  if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
}
