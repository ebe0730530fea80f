// Every file the tool writes goes through here: written whole or not at all, and
// only where the path is new or a regular file (a device, a pipe, a socket or a
// folder in its place is left as it is).
#pragma once

#include "client/base/ClientError.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFileDevice;
class QFileInfo;
class QSaveFile;

namespace client {

// Why path cannot take a file of ours, in words; empty when it can: new or a
// regular file (or a link to one), in a folder that exists and takes new files.
QString OutputPathProblem(const QString &path);

// What no write can mend: the path is a folder, a device, a pipe, a socket or a
// link to nothing, or its folder is not there.
bool NotAFilePlace(const QFileInfo &info);

// Before anything is sent: BadInput saying why path cannot be written.
Error CheckOutputPath(const QString &path);

// The whole of bytes as the file at path. On any failure the earlier file stays
// as it was and the error (WriteFailed; BadInput for a path that is not a
// regular file) names the path and the system's reason.
Error WriteWholeFile(const QString &path, const QByteArray &bytes);

// A file written in parts, whole or not at all: nothing of it is at the path
// until commit() succeeds, and a failed write leaves the earlier file as it was.
// For what is too large to hold in memory first (an export of a day's recording).
class WholeFileWriter
{
public:
    WholeFileWriter();
    ~WholeFileWriter(); // not committed: nothing is written
    // BadInput for a path that is not a regular file or new (checked before
    // anything is opened, so a FIFO never blocks); WriteFailed otherwise.
    Error open(const QString &path);
    // Kept and written in large parts; an error cancels the file.
    Error write(const QByteArray &bytes);
    Error commit();
    bool isOpen() const;

private:
    Error flush();
    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    QByteArray m_pending;
};

// Writes all of bytes to an open file, going on after short writes so that a
// full disk shows as the system's reason; empty when all went out.
QString WriteAll(QFileDevice &file, const QByteArray &bytes);

// WriteFailed for path: "<path>: <reason>".
Error WriteError(const QString &path, const QString &reason);

} // namespace client
