#pragma once

#include <QLineEdit>

/// A date field: two optional day digits, ".", two optional month digits, ".",
/// four required year digits; unfilled positions show as "_". Only 0 to 9 are
/// taken. Entered from the keyboard it selects its whole text, so that typing
/// replaces it; a typed blank leaves a day or month position unfilled, and a
/// typed "." the rest of the day or month, unless it is the separator after
/// a day or month just filled.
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

  /// Refuses a mouse press that would move the focus away from a date field
  /// that refuses leaving; true when the press must be dropped.
  static bool refusesPress(QObject* receiver);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  int firstUnfilledYearPosition() const;

  // Where a typed character goes, once it has replaced any selection.
  int typingPosition();
  // A typed blank leaves a day or month position unfilled.
  void typeBlank();
  // A typed "." leaves the rest of the day or month unfilled.
  void endPart();

  QString textAtEntry_;
  bool focusedBefore_ = false;
  bool separatorPassed_ = false;  // the last character typed filled a part and moved past its "."
  bool refusing_ = false;
};
