// Backups of a line's modules: one file per module, named after it, in a folder.
// The command line's `backup --line` and the line window share it.
#pragma once

#include "client/base/ClientError.h"
#include "client/line/LineFile.h"

#include <functional>
#include <optional>

namespace client {

class ModuleClient;

// "<name>.json", with what no file system takes made "_".
QString BackupFileName(const QString &moduleName);

// The backup file of each of `modules` in dir, in their order; BadInput when two
// of them would be one file in a folder that does not tell case apart (as on
// Windows and macOS): "Kiln" and "kiln", or "A/B" and "A_B".
Result<QStringList> BackupPaths(const Line &line, const QList<int> &modules, const QString &dir);

struct ModuleBackup
{
    int module = -1; // position in the line's modules
    Error error; // ok: the file was written whole
    QString path;
    std::optional<quint16> hardwareId; // of the module that answered
};

// Reads each of `modules` (all when empty) at its station and writes its backup
// to dir/BackupFileName(name), one after another (none when BackupPaths()
// refuses the names: each module then has its error): a file under a module's
// name holds that module (the hardware id the line names, where it names one:
// else OtherModule) and only values restore takes back (Unrestorable naming them
// otherwise). `each`
// hears every module's result as it comes, `done` all of them. The function
// returned ends the round before the next module.
std::function<void()> BackupLine(ModuleClient &client, const Line &line, QList<int> modules,
                                 const QString &dir,
                                 std::function<void(const ModuleBackup &)> each,
                                 std::function<void(QList<ModuleBackup>)> done);

} // namespace client
