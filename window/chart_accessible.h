#pragma once

/// Lets screen readers find the window's chart area as one static text named
/// "График", whose text is the lines drawn on it. Installed once; later calls
/// do nothing.
void InstallChartAccessibility();
