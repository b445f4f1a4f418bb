#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>

/// What screen readers see of something that is no widget of its own and
/// holds nothing: read-only, without children or relations, under the
/// widget `owner`, and gone with it.
class LeafAccessible : public QAccessibleInterface {
 public:
  explicit LeafAccessible(QWidget* owner) : owner_(owner) {}

  bool isValid() const override { return !owner_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(owner_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    state.invisible = !isValid();
    return state;
  }

 protected:
  QWidget* owner() const { return owner_.data(); }

 private:
  QPointer<QWidget> owner_;
};
