#pragma once

#include <QLineEdit>

/// A date field: two optional day digits, ".", two optional month digits, ".",
/// four required year digits; unfilled positions show as "_".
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
  bool focusNextPrevChild(bool next) override;

 private:
  int firstUnfilledYearPosition() const;

  QString textAtEntry_;
  bool refusing_ = false;
};
