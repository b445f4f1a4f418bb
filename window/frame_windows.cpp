#include <dwmapi.h>
#include <windows.h>

#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "frame.h"

namespace {

HWND Handle(const QWidget& window) { return reinterpret_cast<HWND>(window.winId()); }

// The frame's visible outer rectangle in physical pixels: Windows 10 and 11
// draw the frame inside the window rectangle, whose invisible sides only
// take the mouse for resizing; DWM says where it is drawn. Where DWM does not
// know (Wine, Windows without composition), the window rectangle is all.
RECT VisibleOuter(HWND handle) {
  RECT outer = {};
  if (DwmGetWindowAttribute(handle, DWMWA_EXTENDED_FRAME_BOUNDS, &outer, sizeof outer) != S_OK) {
    GetWindowRect(handle, &outer);
  }
  return outer;
}

RECT ClientOnScreen(HWND handle) {
  RECT client = {};
  GetClientRect(handle, &client);
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  ClientToScreen(handle, &topLeft);
  ClientToScreen(handle, &bottomRight);
  return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

int Physical(int logical, qreal scale) { return static_cast<int>(std::lround(logical * scale)); }
int Logical(long physical, qreal scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

QMargins FrameMargins(const QWidget& window) {
  if (!window.testAttribute(Qt::WA_WState_Created)) return {};
  const HWND handle = Handle(window);
  const RECT outer = VisibleOuter(handle);
  const RECT client = ClientOnScreen(handle);
  const qreal scale = window.devicePixelRatioF();
  return {Logical(client.left - outer.left, scale), Logical(client.top - outer.top, scale),
          Logical(outer.right - client.right, scale), Logical(outer.bottom - client.bottom, scale)};
}

void PlaceFrame(QWidget& window, const QRect& outer, const QMargins&) {
  // Qt applies its own idea of the window's place when it shows a window,
  // after the show event that asks for this: the window is placed once that
  // is done.
  QMetaObject::invokeMethod(
      &window,
      [&window, outer] {
        const HWND handle = Handle(window);
        const RECT drawn = VisibleOuter(handle);
        RECT whole = {};
        GetWindowRect(handle, &whole);
        // Logical positions count from the screen's logical corner, physical
        // ones from its physical corner.
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
        const qreal scale = window.devicePixelRatioF();
        const QPoint corner = window.screen() != nullptr ? window.screen()->geometry().topLeft() : QPoint();
        // The frame in physical pixels, kept inside the work area there:
        // logical lengths rounded on their own can pass its edge by a pixel.
        const RECT& room = monitor.rcWork;
        const LONG width = std::min<LONG>(Physical(outer.width(), scale), room.right - room.left);
        const LONG height = std::min<LONG>(Physical(outer.height(), scale), room.bottom - room.top);
        const LONG left =
            std::clamp<LONG>(monitor.rcMonitor.left + Physical(outer.left() - corner.x(), scale), room.left,
                             room.right - width);
        const LONG top = std::clamp<LONG>(monitor.rcMonitor.top + Physical(outer.top() - corner.y(), scale),
                                          room.top, room.bottom - height);
        // The window rectangle is the visible one and the invisible sides
        // around it.
        SetWindowPos(handle, nullptr, left - (drawn.left - whole.left), top - (drawn.top - whole.top),
                     width + (drawn.left - whole.left) + (whole.right - drawn.right),
                     height + (drawn.top - whole.top) + (whole.bottom - drawn.bottom),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      },
      Qt::QueuedConnection);
}

// Windows tells a window of its frame as it changes, in the messages that
// move or show it.
void WatchFrame(QWidget&, std::function<void()>) {}
