#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "frame.h"

namespace {

// Watches the X events for a change of a property of the window: the frame's
// extents (_NET_FRAME_EXTENTS) among them, which Qt reads anew when asked.
class FrameWatcher final : public QAbstractNativeEventFilter {
 public:
  FrameWatcher(QWidget& window, std::function<void()> changed)
      : window_(window), changed_(std::move(changed)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (window_.testAttribute(Qt::WA_WState_Created) && property->window == window_.winId()) {
      // Once Qt has taken the event in.
      QTimer::singleShot(0, &window_, changed_);
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> changed_;
};

}  // namespace

QMargins FrameMargins(const QWidget& window) {
  // The window's own, read anew once the window manager has changed them;
  // the widget's copy is brought up to date only when the window moves.
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && handle->handle() != nullptr) {
    return handle->frameMargins();
  }
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void PlaceFrame(QWidget& window, const QRect& outer, const QMargins& frame) {
  QPoint corner = outer.topLeft();
  QSize client = outer.size().shrunkBy(frame);
  // At a fractional scale each logical length becomes a physical one rounded
  // on its own, and the frame's sides are whole physical pixels: a window
  // that fits the logical room can pass the screen's edge by a pixel. The
  // size and place are therefore checked in physical pixels, as Qt will turn
  // them into, against the frame and the room the window system gives, and
  // pulled in until the whole frame is on the screen.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && handle->handle() != nullptr && window.screen() != nullptr) {
    const QMargins nativeFrame = handle->handle()->frameMargins();
    const QRect room = window.screen()->handle()->availableGeometry();
    // Moved, the client area goes to the corner and the logical frame's
    // sides; Qt rounds its place and size to physical pixels from there.
    const auto nativeOuter = [&] {
      const QRect placed(corner + QPoint(frame.left(), frame.top()), client);
      return QHighDpi::toNativeWindowGeometry(placed, handle).marginsAdded(nativeFrame);
    };
    // Along each axis: onto the screen from its start, then back from its
    // end; where going back would pass the start, since the place rounds
    // too, a pixel narrower instead.
    const auto fit = [&](int& start, int& length, auto first, auto last, int roomFirst, int roomLast) {
      while (length > 1) {
        if (first(nativeOuter()) < roomFirst) {
          ++start;
        } else if (last(nativeOuter()) > roomLast) {
          --start;
          if (first(nativeOuter()) < roomFirst) {
            ++start;
            --length;
          }
        } else {
          return;
        }
      }
    };
    fit(corner.rx(), client.rwidth(), std::mem_fn(&QRect::left), std::mem_fn(&QRect::right), room.left(),
        room.right());
    fit(corner.ry(), client.rheight(), std::mem_fn(&QRect::top), std::mem_fn(&QRect::bottom), room.top(),
        room.bottom());
  }
  // Placed by its client area, which does not go through the widget's copy
  // of the frame.
  window.setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), client));
}

void WatchFrame(QWidget& window, std::function<void()> changed) {
  auto* watcher = new FrameWatcher(window, std::move(changed));
  QCoreApplication::instance()->installNativeEventFilter(watcher);
  QObject::connect(&window, &QObject::destroyed, [watcher] {
    QCoreApplication::instance()->removeNativeEventFilter(watcher);
    delete watcher;
  });
}
