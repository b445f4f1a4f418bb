#include "fonts.h"

// Windows keeps one file for each face name in its fonts folder, so there is
// no older copy to pass over.
void PreferNewestTwinFaces() {}
