// Ending a program by SIGTERM, SIGINT or SIGHUP the way a normal close ends it:
// the signal only wakes the event loop, and the program's own close path runs
// there (ports closed, their exclusive flag and lock file released, settings and
// recordings written) instead of the process dying where it stood.
#pragma once

#include <functional>

// Installs the handlers; call once, after the QCoreApplication exists. onSignal
// runs on the thread of the event loop, once per signal received; without one,
// the application quits (QCoreApplication::quit). A program that was ending
// anyway and gets a second signal still runs onSignal again, so a close that is
// stuck can be hurried by a handler of the program's choosing.
// A signal the process inherited as ignored (nohup's SIGHUP) stays ignored.
// Elsewhere than on Unix it does nothing.
void InstallCleanExit(std::function<void()> onSignal = {});

// The last signal turned into onSignal (SIGTERM, SIGINT or SIGHUP), or 0; a
// command line may exit with 128 + that number.
int LastCleanExitSignal();
