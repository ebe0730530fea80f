// The real tqm2410-cli run as a process, the simulator's options for these tests,
// and a CSV reader for what the command line prints.
#pragma once

#include "SimHarness.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

struct CliResult
{
    int exitCode = -1; // -1: crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs tqm2410-cli with args and waits for its end.
CliResult runCli(const QStringList &args, int timeoutMs = 60000);
// Exit code, stdout and stderr, for a failing test's message.
QString diagnostics(const CliResult &r);
// Starts it and leaves it running (for watch).
std::unique_ptr<QProcess> startCli(const QStringList &args);

// --port to the simulator's link.
QStringList onSim(const SimProcess &sim);

// RFC 4180 records: quoted fields, doubled quotes; empty lines and a recording's
// info lines ("# station: 1") skipped.
QList<QStringList> parseCsv(const QByteArray &text);

// Requests the simulator has logged (it runs with --log) since it started.
int requestsLogged(SimProcess &sim);
// Writes (function 06) that reached it: its log, read up to a command's answer.
int writesLogged(SimProcess &sim);
