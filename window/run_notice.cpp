#include "run_notice.h"

#include <QPointer>
#include <QWidget>

#include "leaf_accessible.h"

namespace {

// A notification with no place on screen: screen readers speak it as it
// appears, and nothing is drawn.
class RunNotice final : public LeafAccessible {
 public:
  using LeafAccessible::LeafAccessible;
  using LeafAccessible::setText;

  void setText(const QString& text) { text_ = text; }

  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name ? text_ : QString();
  }
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }

 private:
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
