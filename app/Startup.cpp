#include "app/Startup.h"

#include "app/frmSplash.h"

#include "platform/CleanExit.h"

#include <QApplication>

bool StartingUp = false;

QString MakerUrl()
{
    return QStringLiteral(TQM_APP_MAKER_URL);
}

frmSplash *StartApplication(ShowMainWindowFn showMainWindow)
{
    StartingUp = true;
    auto *splash = new frmSplash(std::move(showMainWindow));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    return splash;
}

void CloseWindowsOnSignals()
{
    InstallCleanExit([] {
        // A close may ask a question (changes not written) in a loop of its own;
        // a second signal meanwhile ends every loop at once.
        static bool closing = false;
        if (closing) {
            QCoreApplication::exit(0);
            return;
        }
        closing = true;
        QApplication::closeAllWindows();
        closing = false;
        QCoreApplication::quit();
    });
}
