#pragma once

/// Lets screen readers find the window's chart area as one static text named
/// "График", whose text is the lines drawn on it, with a child per line:
/// named by the line as drawn, and for a day line described by where each
/// cycle stands. Installed once; later calls do nothing.
void InstallChartAccessibility();
