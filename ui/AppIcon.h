// The tool's own icon, drawn in code so that no image file has to ship with it.
#pragma once

#include <QIcon>
#include <QImage>

QIcon tqmAppIcon();
// The icon at one size, on a transparent background; needs no application object,
// so the build can render the desktop theme's icon files with it.
QImage tqmAppIconImage(int size);
