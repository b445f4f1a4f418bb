#include "application.h"

#include <csignal>
#include <exception>

#include "chart/cp1251.hpp"
#include "error_box.h"
#include "mask_edit.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationVersion(QStringLiteral(TARVELO_VERSION));
  setDesktopFileName(QStringLiteral("org.tarvelo.Tarvelo"));
  // A report that outgrows the file-size limit, or a pipe nobody reads any
  // more, must fail with an error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    if (event->type() == QEvent::MouseButtonPress && event->spontaneous() &&
        MaskEdit::refusesPress(receiver)) {
      return true;
    }
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromStdString(chart::Cp1251ToUtf8(error.what())));
  }
  return false;
}
