// Brings what was appended to a file onto the disk, at most once a period (a
// second by default) and within a period of the write, on a thread of its own:
// a sync can take tens of milliseconds on a busy disk, which the poll that wrote
// the row must not wait for. A power cut then loses at most the last period of
// rows (and the sync under way).
#pragma once

#include <QFile>

#include <chrono>
#include <memory>

namespace client {

class PeriodicSync
{
public:
    explicit PeriodicSync(std::chrono::milliseconds period = std::chrono::seconds(1));
    // Syncs what is still unsynced, and waits for it.
    ~PeriodicSync();
    PeriodicSync(const PeriodicSync &) = delete;
    PeriodicSync &operator=(const PeriodicSync &) = delete;

    // The open file whose writes are to be synced from now on; the one before is
    // synced once more and let go. A file just created has its folder synced too
    // at the first sync, so that the file itself outlives a power cut.
    void attach(QFile &file, bool created = false);
    // Something was written to the attached file.
    void written();
    // Before the file is closed: it is synced once more (without waiting) and let go.
    void detach();
    // How many syncs were made, for tests and benchmarks.
    qint64 syncs() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace client
