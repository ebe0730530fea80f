// The tool's own icon, drawn in code so that no image file has to ship with it.
#pragma once

#include <QIcon>

QIcon tqmAppIcon();
