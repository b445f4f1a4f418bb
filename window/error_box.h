#pragma once

#include <QString>

class QWidget;

/// Makes the program's message box for `window` now, while resources last:
/// its icon, its fonts and its button are ready, so that showing it later
/// opens no file and needs little memory.
void PrepareErrorBox(QWidget* window);

/// Shows an error in the program's modal message box: critical icon, one OK
/// button, the program's title, and the message with a final "." unless it
/// ends in "." or a character before it. The focus returns afterwards to the
/// widget that had it.
void ShowErrorBox(const QString& message);

/// The message box's title: the executable's file name up to its first ".",
/// every character after the first in lower case.
QString ErrorBoxTitle();
