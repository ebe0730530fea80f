/*
 * Answers the command-line requests that replace the usual run, finds the line file among the
 * arguments, and lists a window's texts. The two argv scans compare whole arguments from index 1
 * and keep no state; LineFileArgument instead works on the list Qt has already reduced.
 */
#include "app/ProgramInfo.h"

#include "ui/ReadableTexts.h"

#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *HelpText
        = "Usage: tqm2410 [OPTION]... [LINE-FILE]\n"
          "Commission and watch a TQM2410 20-channel RTD temperature transmitter\n"
          "(PT100/PT1000, Modbus RTU) on a serial line: read channel temperatures,\n"
          "read and set the station address, serial settings, input types, offsets\n"
          "and sensor-failure outputs, restart the module and watch every frame.\n"
          "A LINE-FILE given opens in the line window, a line of modules to poll,\n"
          "record and edit; without one the line window opens the line file used last.\n"
          "\n"
          "Options:\n"
          "  -h, --help     display this help and exit\n"
          "  -v, --version  output version information and exit\n"
          "      --list-texts  print every text of the main window in the language\n"
          "                 chosen in the settings file, one a line, and exit\n"
          "\n"
          "Qt's own options, such as -platform NAME or -style NAME, are understood too.\n"
          "\n"
          "The settings file is $XDG_CONFIG_HOME/tqm2410/tqm2410.conf\n"
          "(~/.config/tqm2410/tqm2410.conf by default). Its [Ports] section maps\n"
          "COM numbers to devices, for example COM5=/dev/ttyUSB0; without an entry\n"
          "COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31 and COM65-96\n"
          "/dev/ttyACM0-31. To open a serial device, the user must be in the group\n"
          "that owns it, usually dialout.\n"
          "\n"
          "See also tqm2410-cli(1) for the command line and tqm2410-sim(1) for the\n"
          "module simulator.\n";

} // namespace

// The first match wins: "-v -h" prints only the version. Other arguments are passed over without
// complaint, so Qt's own options still reach QApplication.
std::optional<int> AnswerInfoOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::printf("tqm2410 %s\n", TQM_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

bool WantsTextList(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--list-texts") == 0)
            return true;
    return false;
}

// Qt's options must be gone from the list: with "-platform offscreen" still in it, "offscreen"
// would be taken for the file.
QString LineFileArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A file whose name starts with a dash needs a path in front, such as ./-a.
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(arg);
        return url.isLocalFile() ? url.toLocalFile() : arg;
    }
    return {};
}

int ListTexts(QWidget *window)
{
    QTextStream out(stdout);
    // replace() edits in place, hence the copy; CR LF becomes four visible characters, which keeps
    // such a text on one line.
    for (const QString &text : readableTexts(window))
        out << QString(text).replace(QLatin1String("\r\n"), QLatin1String("\\r\\n")) << '\n';
    out.flush();
    return 0;
}
