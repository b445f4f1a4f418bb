#include "error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

QString ErrorBoxTitle() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().section(u'.', 0, 0);
  return name.left(1) + name.mid(1).toLower();
}

void ShowErrorBox(const QString& message) {
  QString text = message;
  if (!text.isEmpty() && text.back() > u'.') text += u'.';

  const QPointer<QWidget> focus = QApplication::focusWidget();
  const QPointer<QWidget> window = focus ? focus->window() : QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, ErrorBoxTitle(), text, QMessageBox::Ok, window);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
  // Without a window manager nothing gives the window its focus back.
  if (window) window->activateWindow();
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}
