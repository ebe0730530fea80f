// The main window's layout: positions in twips, the window's Song face, and the
// one table from which frmMain::buildControls creates every control.
#pragma once

#include <QFont>

namespace frmMainLayout {

// Positions and sizes are given in twips, at 15 twips per pixel.
constexpr int TwipsPerPixel = 15;
constexpr double DefaultPoints = 14.25;

int px(int twips);
QFont songFont(double points, bool bold = false);

} // namespace frmMainLayout
