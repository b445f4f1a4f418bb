#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "frame.h"

namespace {

// The X connection, where the program runs on X.
xcb_connection_t* XConnection() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The first four 32-bit cardinals of property `name` of `window`, where it
// has them.
std::optional<std::array<uint32_t, 4>> FourCardinals(xcb_connection_t* connection, xcb_window_t window,
                                                     const char* name) {
  const XReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
                            nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  const XReply<xcb_get_property_reply_t> property(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
      &std::free);
  if (!property || property->type != XCB_ATOM_CARDINAL || property->format != 32 ||
      xcb_get_property_value_length(property.get()) < 16) {
    return std::nullopt;
  }
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  return std::array<uint32_t, 4>{values[0], values[1], values[2], values[3]};
}

// A logical length as the window system's pixels, rounded as Qt rounds it.
QMargins ToNative(const QMargins& margins, qreal ratio) {
  return {qRound(margins.left() * ratio), qRound(margins.top() * ratio), qRound(margins.right() * ratio),
          qRound(margins.bottom() * ratio)};
}

// The frame around the window in the window system's pixels: the extents
// the window manager set, as Qt reads them.
QMargins NativeFrame(const QWindow& window, const QMargins& frame) {
  if (xcb_connection_t* connection = XConnection()) {
    // Left, right, top, bottom.
    if (const auto extents =
            FourCardinals(connection, static_cast<xcb_window_t>(window.winId()), "_NET_FRAME_EXTENTS")) {
      const auto [left, right, top, bottom] = *extents;
      return {int(left), int(top), int(right), int(bottom)};
    }
  }
  return ToNative(frame, window.devicePixelRatio());
}

// The room for windows on `screen`, in the window system's pixels, as Qt
// takes it: with one screen, the screen less the desktop's panels (the
// first work area the window manager gives), as the X server tells them;
// with several, the screen. Where the server cannot tell, Qt's logical room
// is turned back into pixels as Qt turns lengths into them, which is exact
// at whole scales.
QRect NativeRoom(const QScreen& screen, qreal ratio) {
  const QPoint origin = screen.geometry().topLeft();
  const auto toNative = [&](const QRect& logical) {
    return QRect((logical.topLeft() - origin) * ratio + origin, logical.size() * ratio);
  };
  xcb_connection_t* connection = XConnection();
  if (connection == nullptr) return toNative(screen.availableGeometry());
  if (screen.virtualSiblings().size() > 1) return toNative(screen.geometry());
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // The one screen is the root window.
  const QRect native(0, 0, root->width_in_pixels, root->height_in_pixels);
  if (const auto area = FourCardinals(connection, root->root, "_NET_WORKAREA")) {
    const auto [x, y, width, height] = *area;
    return native & QRect(int(x), int(y), int(width), int(height));
  }
  return native;
}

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
  const QWindow* handle = window.windowHandle();
  if (handle != nullptr && handle->handle() != nullptr && window.screen() != nullptr) {
    const qreal ratio = handle->devicePixelRatio();
    const QMargins nativeFrame = NativeFrame(*handle, frame);
    const QRect room = NativeRoom(*window.screen(), ratio);
    // Moved, the client area goes to the corner and the logical frame's
    // sides; Qt rounds its place (from the screen's corner, which it leaves
    // where the window system has it) and its size to physical pixels on
    // their own.
    const QPoint origin = window.screen()->geometry().topLeft();
    const auto nativeOuter = [&] {
      const QPoint place = corner + QPoint(frame.left(), frame.top());
      return QRect((place - origin) * ratio + origin, client * ratio).marginsAdded(nativeFrame);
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
