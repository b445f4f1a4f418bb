#pragma once

#include <QStringList>

// The window's two typefaces: the ones it is laid out for, and their
// metric-compatible twins where those are missing (Linux, Wine), so that the
// texts keep their sizes in the fixed layout.
inline constexpr const char* kSansFamily = "MS Sans Serif";
inline constexpr const char* kSansTwin = "Liberation Sans";
inline constexpr const char* kMonoFamily = "Courier New";
inline constexpr const char* kMonoTwin = "Liberation Mono";

/// Makes the toolkit draw the twins with the newest version of each face the
/// system has. Debian 12 can hold Liberation 1.07 and 2.1 side by side under
/// the same names, and the toolkit keeps whichever face it read last; the
/// window is laid out and pictured with 2.1. Call once the application exists.
void PreferNewestTwinFaces();

/// The families a font of the window asks for: `family`, then its `twin`.
/// Where the system has no `family` at all (Linux, as a rule) only the twin,
/// so that the toolkit never searches for a family that cannot be found.
/// Call once the application exists.
QStringList FamiliesOf(const char* family, const char* twin);
