#include "chart_accessible.h"

#include <QAccessibleWidget>

#include "chart_canvas.h"

namespace {

// The chart area as a screen reader sees it: the lines drawn, top to bottom.
class ChartAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ChartAccessible(ChartCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? QStringLiteral("График") : QAccessibleWidget::text(kind);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The text interface: the lines as one text, which nobody can select or edit.
  QString text(int startOffset, int endOffset) const override {
    return canvas()->text().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(canvas()->text().size()); }
  QRect characterRect(int offset) const override { return canvas()->characterRect(offset); }
  int offsetAtPoint(const QPoint& point) const override { return canvas()->offsetAt(point); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  ChartCanvas* canvas() const { return static_cast<ChartCanvas*>(widget()); }
};

QAccessibleInterface* ChartAccessibleFactory(const QString& className, QObject* object) {
  auto* canvas = qobject_cast<ChartCanvas*>(object);
  if (canvas == nullptr || className != QLatin1String(ChartCanvas::staticMetaObject.className()))
    return nullptr;
  return new ChartAccessible(canvas);
}

}  // namespace

void InstallChartAccessibility() {
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(ChartAccessibleFactory), true);
}
