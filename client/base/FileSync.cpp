// Implements client/base/FileSync.h: brings what was appended to a file onto the disk, at
// most once a period (a second by default) and within a period of the write, on a thread
// of its own.
#include "client/base/FileSync.h"

#include <QFileInfo>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace client {

namespace {

// A handle of its own on the open file, so that the file may be closed while a
// sync is under way; -1 (or null) when none could be had.
#ifdef Q_OS_WIN
using Handle = HANDLE;
const Handle NoHandle = INVALID_HANDLE_VALUE;

Handle OwnHandle(QFile &file)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(file.fileName().utf16()), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Sync(Handle h)
{
    FlushFileBuffers(h);
}

void Release(Handle h)
{
    CloseHandle(h);
}

// A folder's entries are on the disk once its file's are (NTFS journals them).
Handle FolderHandle(QFile &)
{
    return NoHandle;
}
#else
using Handle = int;
const Handle NoHandle = -1;

Handle OwnHandle(QFile &file)
{
    const int fd = file.handle();
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void Sync(Handle fd)
{
#if defined(Q_OS_LINUX)
    ::fdatasync(fd);
#else
    ::fsync(fd);
#endif
}

void Release(Handle fd)
{
    ::close(fd);
}

Handle FolderHandle(QFile &file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file.fileName()).absolutePath());
    return ::open(folder.constData(), O_RDONLY | O_CLOEXEC);
}
#endif

} // namespace

struct PeriodicSync::Private
{
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds period;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    Handle current = NoHandle;
    bool dirty = false; // written to `current` since its last sync
    std::vector<Handle> letGo; // synced once more, then closed
    bool stopping = false;
    Clock::time_point lastSync {};
    std::atomic<qint64> syncs { 0 };

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || dirty || !letGo.empty(); });
            // Not sooner than a period after the last sync, but a let-go file
            // or the end does not wait.
            if (!stopping && letGo.empty())
                wake.wait_until(lock, lastSync + period,
                                [&] { return stopping || !letGo.empty(); });
            const Handle h = dirty ? current : NoHandle;
            dirty = false;
            std::vector<Handle> closing;
            closing.swap(letGo);
            const bool end = stopping;
            lastSync = Clock::now();
            lock.unlock();
            if (h != NoHandle) {
                Sync(h);
                ++syncs;
            }
            for (Handle c : closing) {
                Sync(c);
                ++syncs;
                Release(c);
            }
            lock.lock();
            if (end && !dirty && letGo.empty())
                break;
        }
    }

    void start()
    {
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }
};

PeriodicSync::PeriodicSync(std::chrono::milliseconds period)
    : d(std::make_unique<Private>())
{
    d->period = period;
}

PeriodicSync::~PeriodicSync()
{
    detach();
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->stopping = true;
        }
        d->wake.notify_all();
        d->thread.join();
    }
}

void PeriodicSync::attach(QFile &file, bool created)
{
    detach();
    const Handle h = OwnHandle(file);
    if (h == NoHandle)
        return;
    const Handle folder = created ? FolderHandle(file) : NoHandle;
    {
        std::lock_guard lock(d->mutex);
        d->current = h;
        if (folder != NoHandle)
            d->letGo.push_back(folder); // synced at once, and let go
    }
    d->start();
    d->wake.notify_all();
}

void PeriodicSync::written()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->current == NoHandle || d->dirty)
            return;
        d->dirty = true;
    }
    d->wake.notify_all();
}

void PeriodicSync::detach()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->current == NoHandle)
            return;
        // Synced once more even when clean: what was written before attach counts.
        d->letGo.push_back(d->current);
        d->current = NoHandle;
        d->dirty = false;
    }
    d->wake.notify_all();
}

qint64 PeriodicSync::syncs() const
{
    return d->syncs;
}

} // namespace client
