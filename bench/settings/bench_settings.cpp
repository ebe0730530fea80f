// Prints how long the main window takes from its creation to shown (its load
// lists COM1..COM100 on the real serial library and restores the selections)
// with the usual small settings file and with settings files of 50 MB in several
// shapes; and, for comparison, what reading the file once per port number costs.
//
//   bench_settings [MEGABYTES]     (default 50)
#include "TestApp.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

namespace {

using Writer = std::function<void(QFile &, qint64 size)>;

void writeSettings(const QByteArray &head, qint64 size, const Writer &filler)
{
    const QString path = SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(head);
    if (size > 0)
        filler(file, size);
}

void manyKeys(QFile &file, qint64 size)
{
    const QByteArray value(60, 'v');
    for (int i = 0; file.size() < size; ++i)
        file.write("key" + QByteArray::number(i) + '=' + value + '\n');
}

void oneLongValue(QFile &file, qint64 size)
{
    file.write("[Junk]\nvalue=");
    const QByteArray chunk(1 << 20, 'x');
    while (file.size() < size)
        file.write(chunk);
    file.write("\n");
}

void randomBytes(QFile &file, qint64 size)
{
    QByteArray chunk(1 << 20, 0);
    auto *rng = QRandomGenerator::global();
    while (file.size() < size) {
        rng->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        file.write(chunk);
    }
}

// Qt keeps a parsed settings file while its size and time stay the same; a
// program's first start has no such copy.
void touchSettings()
{
    static int serial = 0;
    QFile file(SettingsFilePath());
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100000 + ++serial),
                         QFileDevice::FileModificationTime);
}

// Milliseconds from creating the window to its load done and shown.
double showWindow(QtSerialBackend &library)
{
    touchSettings();
    QElapsedTimer t;
    t.start();
    frmMain window(library, [](const QString &, QMessageBox::Icon, const QString &) {});
    window.show();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    window.close();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    QCoreApplication::setApplicationName(QStringLiteral("tqm2410"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    const qint64 size = megabytes << 20;

    QByteArray head = "[Config]\nComPort=0\nBaudrate=5\n\n[Ports]\n";
    // Every number points where nothing is, as a test's would, so the listing's
    // cost is the settings file's.
    for (int n = 1; n <= 100; ++n)
        head += "COM" + QByteArray::number(n) + '=' + QFile::encodeName(QDir::tempPath())
                + "/tqm-bench-absent-" + QByteArray::number(n) + '\n';

    QtSerialBackend library;
    struct Shape
    {
        const char *name;
        QByteArray head;
        Writer filler;
    };
    const Shape shapes[] = {
        { "usual file (5 KB)", head, {} },
        { "many keys in [Ports]", head, manyKeys },
        { "many keys in another section", head + "\n[Junk]\n", manyKeys },
        { "one long value", head + "\n", oneLongValue },
        { "random bytes after the sections", head, randomBytes },
    };
    std::printf("Main window from creation to shown, real serial library, %lld MB files\n",
                megabytes);
    double usual = 0;
    for (const Shape &shape : shapes) {
        writeSettings(shape.head, shape.filler ? size : 0, shape.filler);
        showWindow(library); // the first run warms the file cache
        double best = 1e30;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, showWindow(library));
        if (!shape.filler)
            usual = best;
        std::printf("  %-34s %8.1f ms  (%+.1f ms beside the usual)  file %.1f MB\n", shape.name,
                    best, best - usual, double(QFileInfo(SettingsFilePath()).size()) / 1048576.0);
    }

    // What the listing cost when each of the 100 numbers read the file itself.
    std::printf("Reading the settings file (as each of the 100 numbers once did)\n");
    for (const Shape &shape : shapes) {
        if (!shape.filler)
            continue;
        writeSettings(shape.head, size, shape.filler);
        constexpr int Readings = 3;
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < Readings; ++n) {
            touchSettings();
            PortMap::Read();
        }
        const double one = double(t.nsecsElapsed()) / 1e6 / Readings;
        std::printf("  %-34s %8.1f ms; a listing reading it per number: %5.1f s\n", shape.name, one,
                    one * PortMap::LastPort / 1000);
    }
    QFile::remove(SettingsFilePath());
    return 0;
}
