// Implements client/base/SafeFile.h: every file the tool writes goes through here.
#include "client/base/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace client {

bool NotAFilePlace(const QFileInfo &info)
{
    return info.isDir() || (info.exists() && !info.isFile()) || (info.isSymLink() && !info.exists())
            || !info.absoluteDir().exists();
}

QString OutputPathProblem(const QString &path)
{
    if (path.trimmed().isEmpty())
        return QCoreApplication::translate("client::SafeFile", "no file name");
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QCoreApplication::translate("client::SafeFile", "%1 is a link to nothing").arg(path);
    if (info.isDir())
        return QCoreApplication::translate("client::SafeFile", "%1 is a folder, not a file")
                .arg(path);
    // A device, a pipe or a socket: replacing it by a file (or writing into it)
    // is never what was meant.
    if (info.exists() && !info.isFile())
        return QCoreApplication::translate("client::SafeFile",
                                           "%1 is not a regular file (a device, a pipe or a "
                                           "socket); it is left as it is")
                .arg(path);
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        return QCoreApplication::translate("client::SafeFile", "the folder of %1 does not exist")
                .arg(path);
    // A new file is made beside the old one and renamed over it: the folder must
    // take new files, which only trying shows (rights, a read-only mount).
    QTemporaryFile probe(folder.filePath(QStringLiteral(".tqm2410-probe-XXXXXX")));
    if (!probe.open())
        return QCoreApplication::translate("client::SafeFile",
                                           "cannot write in the folder of %1: %2")
                .arg(path, probe.errorString());
    if (info.exists() && !info.isWritable())
        return QCoreApplication::translate("client::SafeFile", "cannot write %1: permission denied")
                .arg(path);
    return {};
}

Error CheckOutputPath(const QString &path)
{
    const QString problem = OutputPathProblem(path);
    return problem.isEmpty() ? Error() : Error(ErrorKind::BadInput, problem);
}

Error WriteError(const QString &path, const QString &reason)
{
    return Error(ErrorKind::WriteFailed, QStringLiteral("%1: %2").arg(path, reason));
}

QString WriteAll(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString why = file.errorString();
            return why.isEmpty() || file.error() == QFileDevice::NoError
                    ? QCoreApplication::translate("client::SafeFile",
                                                  "the system took no more bytes")
                    : why;
        }
        done += n;
    }
    return {};
}

namespace {
// Rows are gathered to this size before a write.
constexpr qsizetype WriteChunk = 1 << 20;
} // namespace

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter()
{
    if (m_file)
        m_file->cancelWriting();
}

Error WholeFileWriter::open(const QString &path)
{
    m_file.reset();
    m_pending.clear();
    m_path = path;
    // Checked again at the write: the path may have changed since the command began.
    if (NotAFilePlace(QFileInfo(path)))
        return Error(ErrorKind::BadInput, OutputPathProblem(path));
    auto file = std::make_unique<QSaveFile>(path);
    // Unbuffered: a write that fails says so where it fails. Buffered, the bytes
    // would go out in commit()'s flush, whose failure Qt lets pass.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteError(path, file->errorString());
    m_file = std::move(file);
    return {};
}

Error WholeFileWriter::flush()
{
    if (!m_file)
        return Error(ErrorKind::NotOpen, m_path);
    const QString why = WriteAll(*m_file, m_pending);
    m_pending.clear();
    if (!why.isEmpty()) {
        m_file->cancelWriting();
        m_file.reset();
        return WriteError(m_path, why);
    }
    return {};
}

Error WholeFileWriter::write(const QByteArray &bytes)
{
    if (!m_file)
        return Error(ErrorKind::NotOpen, m_path);
    m_pending += bytes;
    return m_pending.size() >= WriteChunk ? flush() : Error();
}

Error WholeFileWriter::commit()
{
    if (const Error e = flush(); !e.ok())
        return e;
    const bool committed = m_file->commit();
    const QString why = m_file->errorString();
    m_file.reset();
    return committed ? Error() : WriteError(m_path, why);
}

bool WholeFileWriter::isOpen() const
{
    return m_file != nullptr;
}

Error WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    WholeFileWriter file;
    if (const Error e = file.open(path); !e.ok())
        return e;
    if (const Error e = file.write(bytes); !e.ok())
        return e;
    return file.commit();
}

} // namespace client
