#include <QWidget>

#include "frame.h"

QMargins FrameMargins(const QWidget& window) {
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void PlaceFrame(QWidget& window, const QRect& outer, const QMargins& frame) {
  window.resize(outer.size().shrunkBy(frame));
  if (outer.topLeft() != window.frameGeometry().topLeft()) window.move(outer.topLeft());
}
