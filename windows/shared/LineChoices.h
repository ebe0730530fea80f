// The line formats the windows offer (8 data bits always): no, even or odd
// parity with one or two stop bits.
#pragma once

#include "client/base/LineSettings.h"

#include <QList>

const QList<client::Format> &OfferedFormats();

// "COM7，19200 bit/s，8E1，站地址 5", translated.
QString ConnectionText(const client::LineSettings &settings);
