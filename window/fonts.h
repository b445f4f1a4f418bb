#pragma once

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
