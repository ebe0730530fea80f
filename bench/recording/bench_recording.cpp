// A day of recordings read back: one module polled at 1 s (86,400 rows) and a
// line of 32 modules polled at 1 s (2,764,800 rows), both written by CsvLine in
// the recorder's format. Timed, with the resident memory before, at its peak
// (VmHWM, reset before each step) and after: the streaming reader alone, the
// whole-file ReadWatchCsv it replaces (where it takes the file), and the watch
// window (offscreen) opening each, the line's as one module of it. Each step runs
// in a process of its own, so that what one frees does not hide what the next takes.
#include "Stress.h"
#include "TestApp.h"
#include "client/records/RecordingReader.h"
#include "client/records/RecordingStats.h"
#include "client/records/WatchCsv.h"
#include "windows/watch/TrendData.h"
#include "windows/watch/WatchWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int Seconds = 86400;
constexpr int LineModules = 32;
const qint64 Start = 1767168000000; // 2026-12-31 08:00 UTC

// The peak from here on is measured from what is resident now.
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

client::WatchRow Poll(qint64 msecs, int module, int i)
{
    client::WatchRow row;
    row.time = QDateTime::fromMSecsSinceEpoch(msecs);
    if (i % 3600 == 17) { // a missed poll now and then
        row.error = client::Error(client::ErrorKind::Timeout);
        return row;
    }
    for (int c = 0; c < client::Channels; ++c)
        row.values[std::size_t(c)]
                = qint16(std::lround(200 + 10 * c + 30 * module + 50 * std::sin(i / (500.0 + c))
                                     + 2 * std::sin(i * 1.3)));
    if (i % 5000 < 20)
        row.values[3].reset(); // a sensor that fails now and then
    return row;
}

QString ModuleName(int m)
{
    return QStringLiteral("K2-%1").arg(m + 1, 2, 10, QLatin1Char('0'));
}

// Written in blocks; rows made by CsvLine.
bool WriteDay(const QString &path, bool line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    client::RecordingInfo info;
    info.port = QStringLiteral("COM7, 19200 bit/s 8E1");
    if (line) {
        info.line = true;
        info.lineName = QStringLiteral("Kiln 2");
        for (int m = 0; m < LineModules; ++m)
            info.tags << QStringList { ModuleName(m), QStringLiteral("1=TT-%1").arg(m) };
    } else {
        info.station = 5;
        info.hardwareId = 0xBEEF;
    }
    QByteArray block = (client::InfoLines(info) + client::CsvHeader(line) + '\n').toUtf8();
    for (int i = 0; i < Seconds; ++i) {
        const qint64 t = Start + qint64(i) * 1000;
        for (int m = 0; m < (line ? LineModules : 1); ++m) {
            client::WatchRow row = Poll(t + m * 25, m, i);
            if (line) {
                row.module = ModuleName(m);
                row.station = m + 1;
            }
            block += client::CsvLine(row).toUtf8();
            block += '\n';
        }
        if (block.size() > (4 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}

struct Figures
{
    double seconds = 0;
    long before = 0, peak = 0, after = 0; // kB resident
};

Figures Measure(const std::function<void()> &step)
{
    Figures f;
    f.before = StatusKB("VmRSS:");
    ResetPeak();
    QElapsedTimer clock;
    clock.start();
    step();
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    f.peak = StatusKB("VmHWM:");
    f.after = StatusKB("VmRSS:");
    return f;
}

void Print(const char *what, const Figures &f, const char *target, const QString &note = {})
{
    // A step's own process: its line goes out whole before the next one's.
    std::printf("%-46s %5.2f s; resident %5.1f MB before, peak +%5.1f MB, after +%5.1f MB"
                "%s%s  [target: %s]\n",
                what, f.seconds, double(f.before) / 1024.0, double(f.peak - f.before) / 1024.0,
                double(f.after - f.before) / 1024.0, note.isEmpty() ? "" : "; ", qPrintable(note),
                target);
    std::fflush(stdout);
}

// One step in a process of its own, so that no earlier step's freed memory hides
// what this one takes: the window (when it is one) shown first, then measured.
int Step(const QString &step, const QString &path)
{
    const QString module = ModuleName(20);
    Dialogs dialogs;
    dialogs.askText = [&](QWidget *, const QString &, const QString &) {
        return std::optional<QString>(module);
    };
    std::optional<WatchWindow> w;
    if (step.startsWith(QLatin1String("window")) || step == QLatin1String("former")) {
        w.emplace(nullptr, dialogs);
        w->resize(1200, 800);
        w->show();
        QApplication::processEvents();
    }
    qint64 rows = 0;
    const auto count = [&](const client::RecordingRow &) { ++rows; };
    client::RecordingReadOptions options;
    client::Result<client::RecordingSummary> read;
    QString note;
    Figures f;
    if (step == QLatin1String("former")) {
        // What the window did before: the whole file into WatchRows, then the rows
        // into its polls.
        client::Result<client::WatchFile> file;
        f = Measure([&] { file = client::ReadWatchCsv(path); });
        if (!file.ok()) {
            Print("whole file: ReadWatchCsv", f, "(the former window path)",
                  file.error.detail.section(QLatin1Char(':'), 1).trimmed());
            return 0;
        }
        Print("whole file: ReadWatchCsv", f, "(the former window path)",
              QStringLiteral("%1 rows held").arg(file.value.rows.size()));
        TrendData data;
        f = Measure([&] {
            for (const client::WatchRow &row : file.value.rows)
                data.append(row.time.toMSecsSinceEpoch(), row.values, row.isAnswered());
        });
        Print("whole file: then the rows into the polls", f, "(the former window path)",
              QStringLiteral("%1 MB of polls held").arg(double(data.bytesHeld()) / 1e6, 0, 'f', 1));
        return 0;
    }
    if (step == QLatin1String("reader")) {
        f = Measure([&] { read = client::ReadRecording(path, count); });
        note = QStringLiteral("%1 rows, %2 skipped").arg(rows).arg(read.value.skippedLines);
        Print("reader, one module's day", f, "< 2 s", note);
    } else if (step == QLatin1String("reader-module")) {
        options.modules = QStringList { module };
        f = Measure([&] { read = client::ReadRecording(path, count, options); });
        note = QStringLiteral("%1 rows of %2 modules").arg(rows).arg(read.value.modules.size());
        Print("reader, one module out of the line's day", f, "< 2 s", note);
    } else if (step == QLatin1String("reader-list")) {
        options.modules = QStringList();
        f = Measure([&] { read = client::ReadRecording(path, count, options); });
        note = QStringLiteral("%1 modules listed").arg(read.value.modules.size());
        Print("reader, the line's day, its modules only", f, "(none)", note);
    } else if (step == QLatin1String("reader-all")) {
        f = Measure([&] { read = client::ReadRecording(path, count); });
        note = QStringLiteral("%1 rows").arg(rows);
        Print("reader, the line's day, every row", f, "(none)", note);
    } else if (step == QLatin1String("summary")) {
        // tqm2410-cli summary: every row's outcome tallied per module and channel.
        client::Result<client::RecordingStats> stats;
        f = Measure([&] { stats = client::ReadRecordingStats(path); });
        note = stats.ok() ? QStringLiteral("%1 rows, %2 channels summed")
                                    .arg(stats.value.read.rows)
                                    .arg(stats.value.channels.size())
                          : stats.error.detail;
        Print("summary, the line's day", f, "< 5 s", note);
    } else {
        client::Error e;
        f = Measure([&] {
            e = w->openCsv(path);
            QApplication::processEvents();
        });
        note = e.ok() ? QStringLiteral("%1 polls, %2 MB of polls held")
                                .arg(w->data().size())
                                .arg(double(w->data().bytesHeld()) / 1e6, 0, 'f', 1)
                      : e.detail;
        Print(step == QLatin1String("window") ? "watch window opens one module's day"
                                              : "watch window opens one module of the line's",
              f, "< 2 s", note);
    }
    if (!read.ok() && !read.error.detail.isEmpty())
        std::printf("  %s\n", qPrintable(read.error.detail));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--step"))
        return Step(args[2], args[3]);

    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("module-day.csv"));
    const QString line = dir.filePath(QStringLiteral("line-day.csv"));
    QElapsedTimer clock;
    clock.start();
    if (!WriteDay(one, false) || !WriteDay(line, true)) {
        std::printf("bench_recording: cannot write the recordings in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("bench_recording: one module's day %.1f MB (%d rows), a %d-module line's day "
                "%.1f MB (%d rows), written in %.1f s; each step in a process of its own\n",
                double(QFileInfo(one).size()) / 1e6, Seconds, LineModules,
                double(QFileInfo(line).size()) / 1e6, Seconds * LineModules,
                double(clock.elapsed()) / 1000.0);
    std::fflush(stdout);
    if (StatusKB("VmHWM:") < 0)
        std::printf("(no /proc/self/status: memory figures are -1)\n");
    const QList<std::pair<QString, QString>> steps {
        { "former", one },         { "former", line },      { "reader", one },
        { "reader-module", line }, { "reader-list", line }, { "reader-all", line },
        { "window", one },         { "window-line", line }, { "summary", line },
    };
    for (const auto &[step, path] : steps) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--step"), step, path });
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            std::printf("step %s failed\n", qPrintable(step));
    }
    return 0;
}
