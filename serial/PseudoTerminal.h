// Whether a device is a pseudo-terminal, whose line has no parity bit: Linux
// refuses parity on one, and a frame over it never carries the bit anyway.
#pragma once

#include <QString>

bool IsPseudoTerminal(const QString &device);
