#include "Startup.h"

#include "frmSplash.h"

#include "CleanExit.h"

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
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}
