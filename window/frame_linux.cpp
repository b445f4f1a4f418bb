#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <QWidget>
#include <QWindow>
#include <functional>

#include "frame.h"

QMargins FrameMargins(const QWidget& window) {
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
  window.resize(client);
  if (corner != window.frameGeometry().topLeft()) window.move(corner);
}
