// The running program's file, found without a QCoreApplication: a program may
// need to look beside itself before it knows which kind of application to make.
#pragma once

#include <QString>

// Absolute; empty where the system does not tell.
QString RunningProgramPath();
