#include "after_first_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Watches every event of the program until `prepare` has run.
class FirstFrameWatch final : public QObject {
 public:
  FirstFrameWatch(QWidget& window, std::function<void()> prepare)
      : QObject(&window), window_(window), prepare_(std::move(prepare)) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Keys go to the active window only, and the window may be made active
    // before it has painted.
    if (IsInput(event->type()) || (watched == &window_ && event->type() == QEvent::WindowActivate)) {
      run();
    } else if (watched == &window_ && event->type() == QEvent::Paint && !scheduled_) {
      // Once this frame is painted and handed to the window system.
      scheduled_ = true;
      QTimer::singleShot(0, this, [this] { run(); });
    }
    return false;
  }

 private:
  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }

  void run() {
    if (done_) return;
    done_ = true;
    QCoreApplication::instance()->removeEventFilter(this);
    prepare_();
    deleteLater();
  }

  QWidget& window_;
  std::function<void()> prepare_;
  bool scheduled_ = false;
  bool done_ = false;
};

}  // namespace

void AfterFirstFrame(QWidget& window, std::function<void()> prepare) {
  new FirstFrameWatch(window, std::move(prepare));
}
