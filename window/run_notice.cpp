#include "run_notice.h"

#include <QAccessible>
#include <QPointer>
#include <QWidget>

namespace {

// A notification with no place on screen: screen readers speak it as it
// appears, and nothing is drawn.
class RunNotice final : public QAccessibleInterface {
 public:
  explicit RunNotice(QWidget* window) : window_(window) {}

  void setText(const QString& text) { text_ = text; }

  bool isValid() const override { return !window_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(window_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? text_ : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    return state;
  }

 private:
  QPointer<QWidget> window_;
  QString text_;
};

// Russian plural of "день" for a count: 1 день, 2 дня, 5 дней, 21 день.
QString Days(long long count) {
  const long long tens = count % 100;
  const long long units = count % 10;
  if (tens >= 11 && tens <= 14) return QStringLiteral("дней");
  if (units == 1) return QStringLiteral("день");
  if (units >= 2 && units <= 4) return QStringLiteral("дня");
  return QStringLiteral("дней");
}

}  // namespace

QString RunNoticeText(const QString& reportName, long long days) {
  return QStringLiteral("Записан отчёт %1: %2 %3.").arg(reportName).arg(days).arg(Days(days));
}

void AnnounceToScreenReaders(QWidget* window, const QString& text) {
  if (!QAccessible::isActive()) return;
  // One notification per window, kept by the toolkit's registry for good.
  static QPointer<QWidget> owner;
  static RunNotice* notice = nullptr;
  if (notice == nullptr || owner != window) {
    notice = new RunNotice(window);
    owner = window;
    QAccessible::registerAccessibleInterface(notice);
  }
  notice->setText(text);
  QAccessibleEvent shown(notice, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}
