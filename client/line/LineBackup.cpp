// Implements client/line/LineBackup.h: backups of a line's modules.
#include "client/line/LineBackup.h"

#include "client/base/Items.h"
#include "client/module/ModuleClient.h"
#include "client/module/ModuleConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <memory>

namespace client {

// Backs up modules of a line one after another, each into a JSON file named after it. BackupLine()
// settles all paths before anything is read; Next() then reads a module's configuration and
// temperatures, and Finish() files the result and calls Next() again. One Round shared by the
// callbacks holds what these steps need. The count of its results is also the position of the next
// module, so each module must end in Finish() exactly once.
QString BackupFileName(const QString &moduleName)
{
    // Path separators are in the set, so a name stays one file in the folder: "Kiln/2" becomes
    // "Kiln_2.json".
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f]"));
    QString name = moduleName;
    name.replace(forbidden, QStringLiteral("_"));
    // A leading dot hides a file on Unix-like systems: ".oven" becomes "_.oven.json".
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name + QStringLiteral(".json");
}

Result<QStringList> BackupPaths(const Line &line, const QList<int> &modules, const QString &dir)
{
    QStringList paths;
    QHash<QString, QString> byFolded; // file name, case folded -> module name
    for (int index : modules) {
        const QString name = line.modules.at(index).name;
        const QString file = BackupFileName(name);
        // Folding serves the comparison only; the path keeps the name's own case. The same module
        // listed twice collides with itself and is refused too.
        const QString folded = file.toCaseFolded();
        if (const auto it = byFolded.constFind(folded); it != byFolded.constEnd())
            return Error(ErrorKind::BadInput,
                         QCoreApplication::translate("client::LineBackup",
                                                     "modules \"%1\" and \"%2\" would both be "
                                                     "backed up as %3")
                                 .arg(*it, name, file));
        byFolded.insert(folded, name);
        paths << QDir(dir).filePath(file);
    }
    return paths;
}

namespace {

// The line and the list are copies, as the round outlives the call that starts it. The client is a
// plain pointer and must outlive the round.
struct Round
{
    ModuleClient *client;
    Line line;
    QList<int> modules;
    QString dir;
    std::function<void(const ModuleBackup &)> each;
    std::function<void(QList<ModuleBackup>)> done;
    QStringList paths;
    QList<ModuleBackup> results;
    bool stopped = false;
};

void Next(const std::shared_ptr<Round> &r);

// The result is appended before Next() runs, or the same module would be read again. A cancelled
// request is reported like any result and then stops the round; after another error the next
// module follows.
void Finish(const std::shared_ptr<Round> &r, ModuleBackup result)
{
    r->results << result;
    if (r->each)
        r->each(result);
    if (result.error.kind == ErrorKind::Cancelled)
        r->stopped = true;
    Next(r);
}

void Next(const std::shared_ptr<Round> &r)
{
    if (r->stopped || r->results.size() == r->modules.size()) {
        // done is taken out before it is called, so it runs once however often Next() gets here.
        // The explicit nullptr is needed because a moved-from std::function is left in an
        // unspecified state.
        if (auto done = std::move(r->done)) {
            r->done = nullptr;
            done(r->results);
        }
        return;
    }
    const int index = r->modules.at(r->results.size());
    const LineModule &m = r->line.modules.at(index);
    ModuleBackup result;
    result.module = index;
    result.path = r->paths.at(r->results.size());
    r->client->setAddress(m.address);
    // The callback holds the Round strongly, which keeps it alive while the request is pending.
    r->client->readConfig([r, result, m](Result<ModuleConfig> config) mutable {
        if (!config.ok()) {
            result.error = config.error;
            return Finish(r, result);
        }
        result.hardwareId = config.value.hardwareId;
        // A file named after the module must hold that module, not whatever
        // answers at its address.
        if (const Error other = CheckHardwareId(m, config.value.hardwareId); !other.ok()) {
            result.error = other;
            return Finish(r, result);
        }
        // A file that restore would refuse is no backup of that module.
        const QStringList bad = Unrestorable(config.value);
        if (!bad.isEmpty()) {
            result.error = Error(ErrorKind::Unrestorable, bad.join(QStringLiteral("; ")));
            return Finish(r, result);
        }
        // Asked for only after the configuration has passed both checks, so a refused module costs
        // no second read.
        r->client->readTemperatures([r, result, config](Result<Temperatures> readings) mutable {
            if (!readings.ok()) {
                result.error = readings.error;
                return Finish(r, result);
            }
            Backup b;
            b.config = config.value;
            b.readings = readings.value;
            b.time = QDateTime::currentDateTime();
            b.toolVersion = QStringLiteral(TQM_VERSION);
            // The outcome of the write becomes the module's result, so ok is reported only after
            // WriteBackupFile() has returned.
            result.error = WriteBackupFile(b, result.path);
            Finish(r, result);
        });
    });
}

} // namespace

std::function<void()> BackupLine(ModuleClient &client, const Line &line, QList<int> modules,
                                 const QString &dir,
                                 std::function<void(const ModuleBackup &)> each,
                                 std::function<void(QList<ModuleBackup>)> done)
{
    // Empty means all: a line of three modules gives 0, 1, 2. For a line without modules the list
    // stays empty and Next() calls done at once, before BackupLine() returns.
    if (modules.isEmpty()) {
        for (int i = 0; i < line.modules.size(); ++i)
            modules << i;
    }
    const Result<QStringList> paths = BackupPaths(line, modules, dir);
    auto r = std::make_shared<Round>(Round { &client, line, modules, dir, std::move(each),
                                             std::move(done), paths.value, {}, false });
    if (!paths.ok()) {
        // Nothing read, nothing written: each module hears why.
        QList<ModuleBackup> refused;
        for (int index : modules) {
            ModuleBackup b;
            b.module = index;
            b.error = paths.error;
            refused << b;
        }
        // Queued, so that the caller has its stop function before the callbacks run. With the
        // client as context, nothing is called if it is destroyed first.
        QMetaObject::invokeMethod(
                &client,
                [r, refused] {
                    for (const ModuleBackup &b : refused) {
                        if (r->each)
                            r->each(b);
                    }
                    if (auto done = std::move(r->done))
                        done(refused);
                },
                Qt::QueuedConnection);
        return [] {};
    }
    Next(r);
    // Held weakly, so keeping the stop function does not keep a finished round, and calling it
    // late does nothing.
    return [weak = std::weak_ptr<Round>(r)]() {
        if (const auto r = weak.lock()) {
            r->stopped = true;
            r->client->cancelAll();
        }
    };
}

} // namespace client
