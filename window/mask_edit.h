#pragma once

#include <QLineEdit>

/// A date field: two optional day digits, ".", two optional month digits, ".",
/// four required year digits; unfilled positions show as "_". Only 0 to 9 are
/// taken. Entered at the window's first focus it selects its whole text, so
/// that typing replaces it (with Tab and Shift+Tab its window does that); a
/// typed blank leaves a day or month position unfilled, and a
/// "." typed right after a digit of the day or month leaves the rest of it
/// unfilled. Elsewhere a "." only moves past a separator just ahead, or
/// changes nothing. Pasted or dropped text goes in as if its characters were
/// typed there, one by one.
class MaskEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit MaskEdit(QWidget* parent = nullptr);

  /// The field's date text: ten characters with blanks in unfilled positions
  /// and the day and month digits right-aligned, so that an empty field reads
  /// "  .  .    ".
  QString dateText() const;

  /// Whether leaving the field now is refused: it was changed and a year
  /// position is unfilled.
  bool refusesLeaving() const;

  /// Refuses to be left: beeps, shows why, and puts the cursor on the first
  /// unfilled year position.
  void refuseLeaving();

 protected:
  /// Drops a mouse press on the window that would move the focus away from
  /// this field while it refuses leaving.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  int firstUnfilledYearPosition() const;

  // Types each character of `text` where the cursor is; text with nothing
  // the field takes changes nothing.
  void typeText(const QString& text);
  // One typed character: a digit, a blank or "."; anything else is refused.
  void typeCharacter(QChar c);
  // Where a typed character goes, once it has replaced any selection.
  int typingPosition();
  // A typed blank leaves a day or month position unfilled.
  void typeBlank();
  // A typed "." right after a day or month digit leaves the rest unfilled.
  void endPart();

  QString textAtEntry_;
  bool focusedBefore_ = false;
  bool separatorPassed_ = false;  // the last character typed filled a part and moved past its "."
  bool refusing_ = false;
};
