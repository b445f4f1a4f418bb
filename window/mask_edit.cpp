#include "mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>
#include <algorithm>
#include <memory>
#include <utility>

#include "error_box.h"

namespace {

// The field's positions: day and month of two optional digits, each followed
// by its separator, then four required year digits.
constexpr int kDayStart = 0;
constexpr int kMonthStart = 3;
constexpr int kDayOrMonthLength = 2;
constexpr int kYearStart = 6;
constexpr int kYearLength = 4;
constexpr QChar kUnfilled = u'_';

bool IsAsciiDigit(QChar c) noexcept { return c >= u'0' && c <= u'9'; }

// The separator that ends the day or month part holding `position`, or -1
// in the year.
int SeparatorAfter(int position) noexcept {
  if (position < kMonthStart) return kMonthStart - 1;
  if (position < kYearStart) return kYearStart - 1;
  return -1;
}

// Refuses any digit but 0 to 9, however it comes: typed, pasted or dropped.
// The mask alone takes every Unicode digit.
class AsciiDigitsOnly final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int&) const override {
    for (const QChar c : text) {
      if (c.isNumber() && !IsAsciiDigit(c)) return Invalid;
    }
    return Acceptable;
  }
};

}  // namespace

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {
  setInputMask(QStringLiteral("00.00.9999;_"));
  setValidator(new AsciiDigitsOnly(this));
  // A press that would take the focus away reaches its window, which gives
  // the focus to the widget under it, before this field hears of it: only
  // the application sees the press in time.
  QApplication::instance()->installEventFilter(this);
}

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
  return digitsAt(kDayStart, kDayOrMonthLength).rightJustified(kDayOrMonthLength) + u'.' +
         digitsAt(kMonthStart, kDayOrMonthLength).rightJustified(kDayOrMonthLength) + u'.' + year;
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

bool MaskEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !event->spontaneous() || !watched->isWindowType() ||
      !hasFocus() || !refusesLeaving() || QApplication::activePopupWidget() != nullptr) {
    return false;
  }
  // The widget the press gives the focus to, as the window would find it.
  QWidget* target = QWidget::mouseGrabber();
  if (target == nullptr) {
    target = QApplication::widgetAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  }
  while (target != nullptr && !target->isWindow() &&
         !(target->isEnabled() && (target->focusPolicy() & Qt::ClickFocus))) {
    target = target->parentWidget();
  }
  if (target == nullptr || target->isWindow() || target == this || target->window() != window()) {
    return false;
  }
  refuseLeaving();
  return true;
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
  // The very first focus comes with the window's first activation; coming
  // back later from a message box or another window is no new entry.
  const Qt::FocusReason reason = event->reason();
  const bool returning = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
  const bool entered = !refusing_ && (!focusedBefore_ || !returning);
  focusedBefore_ = true;
  separatorPassed_ = false;
  if (entered) textAtEntry_ = displayText();
  QLineEdit::focusInEvent(event);
  // Entered from the keyboard, the whole text is selected, so that the first
  // character typed replaces it. With Tab and Shift+Tab the window does that
  // once the focus has moved.
  if (entered && reason == Qt::ActiveWindowFocusReason) selectAll();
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
  if (event == QKeySequence::Paste) {
    if (!isReadOnly()) typeText(QGuiApplication::clipboard()->text());
    event->accept();
    return;
  }
  const QString typed = event->text();
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (typed.size() == 1 && typed[0].isPrint() && !command) {
    event->accept();
    typeCharacter(typed[0]);
    return;
  }
  separatorPassed_ = false;
  QLineEdit::keyPressEvent(event);
}

void MaskEdit::typeText(const QString& text) {
  const bool takesSomething = std::any_of(text.begin(), text.end(),
                                          [](QChar c) { return IsAsciiDigit(c) || c == u' ' || c == u'.'; });
  if (!takesSomething) return;
  for (const QChar c : text) typeCharacter(c);
}

void MaskEdit::typeCharacter(QChar c) {
  const bool separatorPassed = std::exchange(separatorPassed_, false);
  const int before = hasSelectedText() ? selectionStart() : cursorPosition();
  if (IsAsciiDigit(c)) {
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - u'0'), Qt::NoModifier, QString(c));
    QLineEdit::keyPressEvent(&digit);
  } else if (c == u' ') {
    typeBlank();
  } else if (c == u'.' && !separatorPassed) {
    // A "." right after a filled day or month is the separator the cursor
    // has just passed.
    endPart();
  }
  // Anything else is refused, and the field stays as it was.
  const int after = cursorPosition();
  separatorPassed_ = (after == kMonthStart || after == kYearStart) && before == after - 2;
}

void MaskEdit::mousePressEvent(QMouseEvent* event) {
  separatorPassed_ = false;
  QLineEdit::mousePressEvent(event);
}

void MaskEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the X11 selection where the press put the cursor.
  if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    if (!isReadOnly()) {
      deselect();
      typeText(QGuiApplication::clipboard()->text(QClipboard::Selection));
    }
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void MaskEdit::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(createStandardContextMenu());
  // The menu's Paste types the text in, as the keyboard's does. The toolkit
  // names its actions only by their (translated) texts.
  const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
  for (QAction* action : menu->actions()) {
    if (action->text().section(u'\t', 0, 0) != pasteText) continue;
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, [this] { typeText(QGuiApplication::clipboard()->text()); });
  }
  menu->exec(event->globalPos());
}

void MaskEdit::dropEvent(QDropEvent* event) {
  if (isReadOnly() || !event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  // Dropped text is copied in where it is dropped, never moved out of where
  // it came from.
  deselect();
  setCursorPosition(cursorPositionAt(event->position().toPoint()));
  separatorPassed_ = false;
  typeText(event->mimeData()->text());
  event->setDropAction(Qt::CopyAction);
  event->accept();
  setFocus(Qt::MouseFocusReason);
}

int MaskEdit::typingPosition() {
  if (hasSelectedText()) del();  // the typed character replaces the selection
  return cursorPosition();
}

void MaskEdit::typeBlank() {
  // Only a day or month position may stay unfilled.
  const int position = typingPosition();
  if (SeparatorAfter(position) < 0 || position == SeparatorAfter(position)) return;
  setSelection(position, 1);
  del();
  setCursorPosition(position + 1);
}

void MaskEdit::endPart() {
  const int position = hasSelectedText() ? selectionStart() : cursorPosition();
  const int separator = SeparatorAfter(position);
  if (separator < 0) return;  // the year has no part to end
  if (position == separator) {
    // Right before the separator, "." moves past it, as the mask does.
    setCursorPosition(separator + 1);
    return;
  }
  // Only right after a digit of the day or month does "." end that part
  // early; at a part's start it has nothing to end.
  if (position != separator - 1 || !IsAsciiDigit(displayText()[position - 1])) return;
  typingPosition();
  setSelection(position, 1);
  del();
  setCursorPosition(separator + 1);
}

bool MaskEdit::focusNextPrevChild(bool next) {
  if (refusesLeaving()) {
    refuseLeaving();
    return true;
  }
  return QLineEdit::focusNextPrevChild(next);
}
