#include "application.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <csignal>
#include <exception>
#include <new>

#include "error_box.h"
#include "fonts.h"

namespace {

// Settles, before the toolkit starts, what it must do without: an error box
// shown when no file descriptor is left must not need one for shared memory
// with the X server, or it is mapped blank.
int& BeforeToolkit(int& argc) {
  qputenv("QT_XCB_NO_MITSHM", "1");
  return argc;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(BeforeToolkit(argc), argv) {
  setApplicationVersion(QStringLiteral(TARVELO_VERSION));
  setDesktopFileName(QStringLiteral("org.tarvelo.Tarvelo"));
  // The toolkit's own texts in Russian: built in where the program carries
  // them (on Windows), else Qt's installed ones.
  auto* toolkitTexts = new QTranslator(this);
  for (const QString& folder :
       {QStringLiteral(":/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (toolkitTexts->load(QStringLiteral("qtbase_ru"), folder)) {
      installTranslator(toolkitTexts);
      break;
    }
  }
  PreferNewestTwinFaces();
  // The error box makes its native window early (error_box.cpp); the toolkit
  // would then make every control beside it native as well, a second window
  // inside the program's own.
  setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
#ifdef SIGXFSZ
  // A report that outgrows the file-size limit, or a pipe nobody reads any
  // more, must fail with an error, not end the program. Windows has neither.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    ShowErrorBox(QStringLiteral("Out of memory"));
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  }
  return false;
}
