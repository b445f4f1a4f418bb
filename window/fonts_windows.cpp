#include "fonts.h"

// Windows keeps one file for each face name in its fonts folder, so there is
// no older copy to pass over.
void PreferNewestTwinFaces() {}

// Windows finds a family it lacks among its own substitutes, so the window
// asks for both.
QStringList FamiliesOf(const char* family, const char* twin) {
  return {QString::fromLatin1(family), QString::fromLatin1(twin)};
}
