/*
 * Runs the command line as a child process and reads back what it and the simulator wrote. A
 * command is either run to its end, with its output and exit code collected, or left running for
 * the caller to poll and signal. The CSV it prints is split into records here, and the simulator's
 * log on stderr is counted by pattern.
 */
#include "CliHarness.h"

#include <QRegularExpression>

CliResult runCli(const QStringList &args, int timeoutMs)
{
    // exitCode stays at -1 unless the process exits normally, so a failed start, a crash and a
    // kill at the timeout look the same to the caller.
    CliResult r;
    QProcess p;
    p.start(QStringLiteral(TQM_CLI_EXECUTABLE), args);
    if (!p.waitForStarted(10000))
        return r;
    // Ends the child's stdin, so a command that reads it cannot wait for input.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

QString diagnostics(const CliResult &r)
{
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
            .arg(r.exitCode)
            .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

std::unique_ptr<QProcess> startCli(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(TQM_CLI_EXECUTABLE), args);
    p->waitForStarted(10000);
    return p;
}

QStringList onSim(const SimProcess &sim)
{
    return { QStringLiteral("--port"), sim.link() };
}

QList<QStringList> parseCsv(const QByteArray &bytes)
{
    // A recording's info lines ("# station: 1") are no records.
    QString text;
    for (const QByteArray &line : bytes.split('\n'))
        if (!line.startsWith('#'))
            text += QString::fromUtf8(line) + QLatin1Char('\n');
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Tells an empty line, which is dropped, from a record of empty fields: a lone comma gives
    // two. CR LF ends one record, as the LF then finds an empty line.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one, so the second is stepped over.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (any || !field.isEmpty()) {
                record << field;
                records << record;
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
}

int requestsLogged(SimProcess &sim)
{
    static const QRegularExpression rx(QStringLiteral("\\brx [0-9A-F]{2}"));
    int n = 0;
    for (auto it = rx.globalMatch(QString::fromUtf8(sim.standardError())); it.hasNext(); it.next())
        ++n;
    return n;
}

int writesLogged(SimProcess &sim)
{
    sim.command(QStringLiteral("stations"));
    QCoreApplication::processEvents();
    static const QRegularExpression rx(QStringLiteral("\\brx [0-9A-F]{2} 06 "));
    return int(QString::fromUtf8(sim.standardError()).count(rx));
}
