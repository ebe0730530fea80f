// The start routine: the application starts here, not in a window.
#pragma once

#include <QString>

#include <functional>

class frmSplash;

// True from the start routine until the splash timer's 15th tick. While it is True an
// activation of the splash screen runs its timer; afterwards an activation stops it.
extern bool StartingUp;

// Loads and shows the main window (without waiting for it); the splash screen calls it
// at its 15th tick. main() supplies it, so the splash does not depend on frmMain.
using ShowMainWindowFn = std::function<void()>;

// The maker's web address, shown and opened by the splash link (set at build time).
QString MakerUrl();

// Sets StartingUp, shows the splash screen (not modal) and returns. The caller's event
// loop then keeps the application running while a window is open. The splash deletes
// itself when it closes.
frmSplash *StartApplication(ShowMainWindowFn showMainWindow);

// From now on SIGTERM, SIGINT and SIGHUP end the application as the user's close
// would: every window is closed (the main window's unload closes its port), then
// the event loop ends. A window may ask before it closes; a second signal while
// it asks ends every event loop at once (the main window's destruction then
// closes the port). Call once the QApplication exists.
void CloseWindowsOnSignals();
