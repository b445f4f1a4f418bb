#include "mask_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "error_box.h"

namespace {

constexpr int kYearStart = 6;
constexpr int kYearLength = 4;
constexpr QChar kUnfilled = u'_';

}  // namespace

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) { setInputMask(QStringLiteral("00.00.9999;_")); }

QString MaskEdit::dateText() const {
  const QString shown = displayText();
  const auto digitsAt = [&](int from, int length) {
    QString digits;
    for (int i = from; i < from + length; ++i) {
      if (shown[i].isDigit()) digits += shown[i];
    }
    return digits;
  };
  QString year;
  for (int i = kYearStart; i < kYearStart + kYearLength; ++i) year += shown[i].isDigit() ? shown[i] : u' ';
  return digitsAt(0, 2).rightJustified(2) + u'.' + digitsAt(3, 2).rightJustified(2) + u'.' + year;
}

int MaskEdit::firstUnfilledYearPosition() const { return int(displayText().indexOf(kUnfilled, kYearStart)); }

bool MaskEdit::refusesLeaving() const { return isModified() && firstUnfilledYearPosition() >= 0; }

void MaskEdit::refuseLeaving() {
  refusing_ = true;
  QApplication::beep();
  ShowErrorBox(QStringLiteral("Invalid input value.  Use escape key to abandon changes"));
  setCursorPosition(firstUnfilledYearPosition());
  refusing_ = false;
}

bool MaskEdit::refusesPress(QObject* receiver) {
  auto* field = qobject_cast<MaskEdit*>(QApplication::focusWidget());
  auto* target = qobject_cast<QWidget*>(receiver);
  if (field == nullptr || target == nullptr || !field->refusesLeaving()) return false;
  // The widget the press gives the focus to, as the application would find it.
  while (target != nullptr && !target->isWindow() &&
         !(target->isEnabled() && (target->focusPolicy() & Qt::ClickFocus))) {
    target = target->parentWidget();
  }
  if (target == nullptr || target->isWindow() || target == field || target->window() != field->window()) {
    return false;
  }
  field->refuseLeaving();
  return true;
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
  // Coming back from a message box or another window is no new entry.
  if (!refusing_ && event->reason() != Qt::ActiveWindowFocusReason &&
      event->reason() != Qt::PopupFocusReason) {
    textAtEntry_ = displayText();
  }
  QLineEdit::focusInEvent(event);
}

void MaskEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      setText(textAtEntry_);
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (refusesLeaving()) {
        refuseLeaving();
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QLineEdit::keyPressEvent(event);
}

bool MaskEdit::focusNextPrevChild(bool next) {
  if (refusesLeaving()) {
    refuseLeaving();
    return true;
  }
  return QLineEdit::focusNextPrevChild(next);
}
