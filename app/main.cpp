// The tqm2410 executable: the application, its settings name and fonts, then the
// start routine; the splash brings up the main window.
#include "app/ProgramInfo.h"
#include "app/Startup.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "ui/Fonts.h"
#include "ui/Language.h"
#include "ui/frmMain.h"
#include "windows/CommissionTools.h"

#include <QApplication>
#include <QPointer>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    if (const auto status = AnswerInfoOptions(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // A signal ends the tool as closing its window does: the port is released.
    CloseWindowsOnSignals();
    // The settings store is named after the executable: its file name without the
    // extension ("tqm2410"), so a renamed copy keeps settings of its own.
    const QString scope = ScopeForExecutable(QCoreApplication::applicationFilePath());
    QCoreApplication::setOrganizationName(scope);
    QCoreApplication::setApplicationName(scope);
    registerFontSubstitutions();
    // Chinese whatever the system's language, English when chosen in the menu.
    InstallTranslations(StoredLanguage());

    // The serial library outlives the main window that uses it.
    QtSerialBackend library;
    CommissionTools *tools = nullptr;
    const auto buildMainWindow = [&library, &tools](MessageBoxFn messageBox) {
        auto *window = new frmMain(library, std::move(messageBox));
        // The windows beyond the classic one, in its 工具 menu; their owner
        // goes with the main window.
        tools = new CommissionTools(window);
        window->addToolsActions(tools->actions());
        return window;
    };

    if (WantsTextList(argc, argv)) {
        // Messages of the load go to stderr: nobody is there to close a box.
        const std::unique_ptr<frmMain> window(
                buildMainWindow([](const QString &text, QMessageBox::Icon, const QString &) {
                    QTextStream(stderr) << text << '\n';
                }));
        window->show(); // the load runs at the first show
        return ListTexts(window.get());
    }

    // A line file given (a double-click on one) opens in the line window.
    const QString lineFile = LineFileArgument(QCoreApplication::arguments());
    QPointer<frmMain> mainWindow;
    StartApplication([&] {
        if (mainWindow)
            return;
        mainWindow = buildMainWindow({});
        mainWindow->show();
        if (!lineFile.isEmpty())
            tools->openLineFile(lineFile);
    });

    const int result = QApplication::exec();
    delete mainWindow.data();
    return result;
}
