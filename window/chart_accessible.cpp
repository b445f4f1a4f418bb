/*
 * Gives screen readers their view of the chart through Qt's accessibility factories: once the
 * factory is installed, Qt gets a ChartAccessible for a ChartCanvas. That object answers for the
 * whole text and hands out one child per drawn line. Neither keeps a copy of the text, so each
 * query reads the canvas and follows its latest drawing. The children are registered with Qt, and
 * the parent keeps their ids to find and finally delete them.
 */
#include "chart_accessible.h"

#include <QAccessibleWidget>

#include "chart_canvas.h"
#include "leaf_accessible.h"

namespace {

// One line drawn on the chart, a child of the chart: named by its text as
// drawn, and, for a day line, described by where each cycle stands.
class ChartLineAccessible final : public LeafAccessible {
 public:
  ChartLineAccessible(ChartCanvas* canvas, int index) : LeafAccessible(canvas), index_(index) {}

  // The object can outlast its line: after a wipe it is invalid until the chart has more than
  // index_ lines again.
  bool isValid() const override { return LeafAccessible::isValid() && index_ < canvas()->lineCount(); }
  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return canvas()->lines().value(index_);
    if (kind == QAccessible::Description) return canvas()->lineDescriptions().value(index_);
    return {};
  }
  QRect rect() const override { return isValid() ? canvas()->lineRect(index_) : QRect(); }
  QAccessible::Role role() const override { return QAccessible::StaticText; }

 private:
  ChartCanvas* canvas() const { return static_cast<ChartCanvas*>(owner()); }

  int index_;
};

// The chart area as a screen reader sees it: the lines drawn, top to bottom,
// as its text and as its children.
class ChartAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ChartAccessible(ChartCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::StaticText) {}
  // Registered interfaces belong to Qt's cache, so they are removed by id, not deleted by pointer.
  ~ChartAccessible() override {
    for (const QAccessible::Id id : lineIds_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return canvas()->lineCount(); }
  // Children are made in order up to the one asked for, so that a position in lineIds_ is the
  // line's index: asking for child 3 first registers 0 to 3.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // One interface per line position, kept while the chart lives.
    while (lineIds_.size() <= index) {
      lineIds_.append(
          QAccessible::registerAccessibleInterface(new ChartLineAccessible(canvas(), int(lineIds_.size()))));
    }
    return QAccessible::accessibleInterface(lineIds_[index]);
  }
  // The id list never shrinks, so with five ids and three lines left, child 4 is found but gives
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < lineIds_.size(); ++i) {
      if (QAccessible::accessibleInterface(lineIds_[i]) == child) return i < childCount() ? i : -1;
    }
    return -1;
  }

  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? QStringLiteral("График") : QAccessibleWidget::text(kind);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast moves the pointer to the text interface's own part of the object, which a void
    // pointer could not do later.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The text interface: the lines as one text, which nobody can select or edit.
  QString text(int startOffset, int endOffset) const override {
    // The end offset is exclusive: 0 and 5 give characters 0 to 4.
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

  mutable QList<QAccessible::Id> lineIds_;
};

QAccessibleInterface* ChartAccessibleFactory(const QString& className, QObject* object) {
  auto* canvas = qobject_cast<ChartCanvas*>(object);
  // Qt also asks with the names of base classes; only the chart's own name is answered.
  if (canvas == nullptr || className != QLatin1String(ChartCanvas::staticMetaObject.className()))
    return nullptr;
  return new ChartAccessible(canvas);
}

}  // namespace

void InstallChartAccessibility() {
  // A static local is initialised once, and the comma turns the void call into a value for it.
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(ChartAccessibleFactory), true);
}
