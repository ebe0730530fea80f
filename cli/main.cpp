// tqm2410-cli: the TQM2410 from a shell or a script.
#include "cli/Cli.h"

#include "client/records/PdfModule.h"
#include "serial/PortMap.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

static bool StderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Qt's own event dispatcher: a command line has no GLib-based parts to serve,
    // and GLib's costs a request over a fast link a fifth more time.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    std::unique_ptr<QCoreApplication> app;
    // Only a PDF loads Qt GUI, from its module; without the module the report
    // says so.
    const client::PdfModule *pdf = cli::NeedsGui(arguments) ? client::LoadPdfModule() : nullptr;
    if (pdf) {
        // A PDF needs fonts, which need a GUI application, but never a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Its start-up notes (no XDG_RUNTIME_DIR in a cron job, ...) are no concern
        // of a command that only writes a file.
        const QtMessageHandler previous = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext &, const QString &) {});
        app.reset(pdf->application(argc, argv));
        qInstallMessageHandler(previous);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The tool's own settings scope, whatever this program's name: its port map
    // ([Ports] COMn) is the one the technician keeps for the tool.
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsName));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQM_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli::Run(arguments, out, err, StderrIsTerminal());
}
