// The name of a module item as the windows' headings and the frame monitor give it.
#pragma once

#include "client/base/Items.h"

#include <QString>

namespace windows {

QString ItemTitle(client::Item item);

} // namespace windows
