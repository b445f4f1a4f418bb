#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

// The frame around a top-level window, as the platform draws it. Qt's own
// frame geometry is exact where a window manager reports the frame (X11);
// on Windows it can miss the frame's sides (Qt gives 0 for the left, right
// and bottom under Wine), so the frame is read and the window placed through
// the platform's own calls there.

/// The margins of the visible frame around `window`'s client area, in the
/// window's logical pixels; none before it is on screen.
QMargins FrameMargins(const QWidget& window);

/// Places `window`, whose frame has the margins `frame`, so that the visible
/// outer rectangle of its frame is `outer`, in logical pixels.
void PlaceFrame(QWidget& window, const QRect& outer, const QMargins& frame);

/// Calls `changed` whenever the frame around `window` may have changed
/// without the window being moved or shown: an X window manager gives its
/// frame some time after the window is shown, and says so in a property of
/// the window alone.
void WatchFrame(QWidget& window, std::function<void()> changed);
