#pragma once

#include <QApplication>

/// The program's application object: errors that leave an event handler end
/// up here and are shown in the error box. The toolkit's own texts are in
/// Russian, like the rest of the window.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};
