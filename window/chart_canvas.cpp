/*
 * Draws a run's chart into an off-screen image and records the same lines as strings keyed by
 * their window y, so that the screen and assistive tools are served from one run. DrawBox starts a
 * chart by emptying both line maps, DrawTextAt then fills in lines, and describeDays has to follow
 * the DrawBox of its run or its entries are cleared. Positions arrive in window coordinates;
 * subtracting pos() makes them the widget's own.
 */
#include "chart_canvas.h"

#include <QAccessible>
#include <QPainter>
#include <iterator>

#include "chart/day_number.hpp"
#include "fonts.h"

namespace {

// The chart area: the box every run wipes, as far as the window shows it.
constexpr QRect kChartArea(QPoint(chart::kChartBoxLeft, chart::kChartBoxTop),
                           QPoint(chart::kChartBoxRight - 1, chart::kChartBoxBottom - 1));

}  // namespace

ChartCanvas::ChartCanvas(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("Chart"));
  // Courier New, or its twin, so that the cells keep their size.
  font_.setFamilies(FamiliesOf(kMonoFamily, kMonoTwin));
  setGeometry(kChartArea);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // 12 points on the window's screen; whole-pixel cells, 10 pixels wide at 96 dpi.
  font_.setStyleHint(QFont::TypeWriter);
  font_.setHintingPreference(QFont::PreferFullHinting);
  // At 96 dpi this is 12 * 96 / 72 = 16 pixels.
  font_.setPixelSize(qRound(12 * window->logicalDpiY() / 72.0));
}

void ChartCanvas::reserveImage() { image(); }

QImage& ChartCanvas::image() {
  // A window moved to a screen of other density gets a sharp image anew.
  const qreal ratio = devicePixelRatioF();
  if (image_.isNull() || image_.devicePixelRatio() != ratio) {
    // Sized in device pixels: at a ratio of 1.5, 100 logical pixels take 150. The ratio set next
    // lets painters keep using logical coordinates.
    image_ = QImage(kChartArea.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
  }
  return image_;
}

void ChartCanvas::DrawBox(int left, int top, int right, int bottom) {
  // The right and bottom given are exclusive while QRect's corner is inclusive: 10 to 20 covers
  // pixels 10 to 19.
  const QRect box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(-pos());
  QPainter painter(&image());
  painter.fillRect(box, palette().color(QPalette::Window));
  // The outermost ring of the box, filled so that it covers whole pixels on
  // screens of any density.
  const QRect ring[] = {{box.left(), box.top(), box.width(), 1},
                        {box.left(), box.bottom(), box.width(), 1},
                        {box.left(), box.top(), 1, box.height()},
                        {box.right(), box.top(), 1, box.height()}};
  for (const QRect& edge : ring) painter.fillRect(edge, Qt::black);
  update(box);
  lines_.clear();
  descriptions_.clear();
  scheduleAnnouncement();
}

void ChartCanvas::DrawTextAt(int x, int y, std::string_view text) {
  const QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
  QPainter painter(&image());
  painter.setFont(font_);
  const QFontMetrics metrics = painter.fontMetrics();
  const QRect cells = QRect(x, y, metrics.horizontalAdvance(line), metrics.height()).translated(-pos());
  painter.fillRect(cells, palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(cells.left(), cells.top() + metrics.ascent(), line);
  update(cells);
  // One entry per y: a second text at the same y replaces the first, and the map's order gives top
  // to bottom.
  lines_[y] = line;
  scheduleAnnouncement();
}

QString ChartCanvas::text() const { return lines().join(u'\n'); }

QStringList ChartCanvas::lines() const {
  QStringList all;
  for (const auto& [y, line] : lines_) all.append(line);
  return all;
}

QStringList ChartCanvas::lineDescriptions() const {
  QStringList all;
  for (const auto& [y, line] : lines_) {
    // A line without a description yields an empty string, so that the indexes match those of
    // lines().
    const auto found = descriptions_.find(y);
    all.append(found != descriptions_.end() ? found->second : QString());
  }
  return all;
}

void ChartCanvas::describeDays(std::span<const chart::DrawnDay> drawn) {
  static const QString kCycleNames[] = {QStringLiteral("физический"), QStringLiteral("эмоциональный"),
                                        QStringLiteral("умственный")};
  static_assert(std::size(kCycleNames) == chart::kCycleCount);
  for (const chart::DrawnDay& day : drawn) {
    QStringList places;
    for (int cycle = 0; cycle < chart::kCycleCount; ++cycle) {
      const int offset = day.ColumnsFromCritical[cycle];
      // Only positive numbers need a sign added: 3 becomes " +3", -2 becomes " -2" and 0 becomes "
      // 0".
      places.append(kCycleNames[cycle] +
                    (offset > 0 ? QStringLiteral(" +%1") : QStringLiteral(" %1")).arg(offset));
    }
    // Found again only if Top equals the y the line was drawn at.
    descriptions_[day.Top] = QString::fromStdString(chart::FormatDateText(day.Day)) + QStringLiteral(": ") +
                             places.join(QStringLiteral(", ")) +
                             QStringLiteral(" (столбцов от критической линии)");
  }
}

QRect ChartCanvas::lineRect(int index) const {
  if (index < 0 || index >= int(lines_.size())) return {};
  const auto& [y, line] = *std::next(lines_.begin(), index);
  const QFontMetrics metrics(font_);
  const QRect cells(chart::kChartTextLeft, y, metrics.horizontalAdvance(line), metrics.height());
  return QRect(mapToGlobal(cells.topLeft() - pos()), cells.size());
}

QRect ChartCanvas::characterRect(int offset) const {
  const QFontMetrics metrics(font_);
  // Each line takes its length plus one for the newline that text() joins with. For "abc" and
  // "de", offset 5 passes the first line as 5 - 4 = 1, the "e"; offset 3, the newline, gives a
  // zero-width cell after "abc".
  for (const auto& [y, line] : lines_) {
    if (offset <= line.size()) {
      const int left = chart::kChartTextLeft + metrics.horizontalAdvance(line.left(offset));
      const QRect cell(left, y, metrics.horizontalAdvance(line.mid(offset, 1)), metrics.height());
      return QRect(mapToGlobal(cell.topLeft() - pos()), cell.size());
    }
    offset -= int(line.size()) + 1;
  }
  return {};
}

int ChartCanvas::offsetAt(QPoint global) const {
  const QFontMetrics metrics(font_);
  const QPoint point = mapFromGlobal(global) + pos();
  int offset = 0;
  for (const auto& [y, line] : lines_) {
    if (point.y() >= y && point.y() < y + metrics.height()) {
      // The font is monospaced, so a space's width serves for any character: 25 pixels into a line
      // of 10-pixel cells is column 2. Past the line's end the answer is -1.
      const int column = (point.x() - chart::kChartTextLeft) / metrics.horizontalAdvance(u' ');
      return column >= 0 && column < line.size() ? offset + column : -1;
    }
    offset += int(line.size()) + 1;
  }
  return -1;
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Uses image_ directly, not image(): a repaint must not allocate or blank what was drawn. While
  // image_ is null nothing is painted.
  painter.drawImage(QPoint(0, 0), image_);
}

void ChartCanvas::scheduleAnnouncement() {
  // A run's many drawing calls share one queued announce(), which runs when control is back in the
  // event loop.
  if (std::exchange(announcing_, true)) return;
  QMetaObject::invokeMethod(this, &ChartCanvas::announce, Qt::QueuedConnection);
}

void ChartCanvas::announce() {
  announcing_ = false;
  const QString current = text();
  // A run that redraws the same text is not announced.
  if (current == announced_) return;
  QAccessibleTextUpdateEvent event(this, 0, announced_, current);
  QAccessible::updateAccessibility(&event);
  // The lines are the chart's children too.
  QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&reordered);
  announced_ = current;
}
