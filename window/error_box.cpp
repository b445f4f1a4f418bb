#include "error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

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
}

void ShowErrorBox(const QString& message) {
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
