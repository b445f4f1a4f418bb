#pragma once

#include <functional>

class QWidget;

/// Calls `prepare` once, as soon as `window` has drawn its first frame or
/// is made the active window, and in any case before the program handles
/// its first key, click, touch or drop: what only later events need is made after the window is on screen,
/// yet before any of those events can need it.
void AfterFirstFrame(QWidget& window, std::function<void()> prepare);
