#include "error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScopedValueRollback>

namespace {

// The box prepared for the program's window, while that window lives.
QPointer<QMessageBox> prepared;

QMessageBox* MakeBox(QWidget* window) {
  auto* box = new QMessageBox(QMessageBox::Critical, ErrorBoxTitle(), QString(), QMessageBox::Ok, window);
  box->setObjectName(QStringLiteral("ErrorBox"));
  return box;
}

}  // namespace

QString ErrorBoxTitle() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().section(u'.', 0, 0);
  return name.left(1) + name.mid(1).toLower();
}

void PrepareErrorBox(QWidget* window) {
  prepared = MakeBox(window);
  // Drawn once out of sight with text of every kind it shows, so that its
  // fonts are loaded.
  prepared->setText(QStringLiteral("'  .  .    ' is not a valid date. Invalid filename. I/O error 28."));
  prepared->grab();
  prepared->setText(QString());
  // Its native window, with its icon, is made now too: making it is what
  // showing it first would need most memory for.
  prepared->winId();
}

void ShowErrorBox(const QString& message) {
  // One box at a time: an error raised while a box is up (out of memory as it
  // shows, say) is the same trouble, already on screen.
  static bool showing = false;
  if (showing) return;
  const QScopedValueRollback guard(showing, true);
  QString text = message;
  if (!text.isEmpty() && text.back() > u'.') text += u'.';

  const QPointer<QWidget> focus = QApplication::focusWidget();
  const QPointer<QWidget> window = focus ? focus->window() : QApplication::activeWindow();
  QPointer<QMessageBox> box = prepared && !prepared->isVisible() ? prepared.data() : MakeBox(window);
  box->setText(text);
  box->exec();
  if (box && box != prepared) delete box;
  // Without a window manager nothing gives the window its focus back.
  if (window) window->activateWindow();
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}
