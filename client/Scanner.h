// Finds the modules on a line: every port, rate and format of a plan.
//
// At each rate and format, one read to address 0 (the module answers it with its
// own address; the read covers the registers from the station address to the
// hardware id, so the reply also names the module). Several modules answering
// at once show up as damaged bytes at the right rate, and nothing at a wrong
// one: a damaged probe is asked again, and if it stays damaged, every address of
// the range is asked in turn at that rate and format only.
//
// What counts: a module is listed once a second request at its settings gets
// the same answer (the probe and a read at its address, or two reads at its
// address); a damaged reply is asked again before it counts; "more than one
// module answers at N" only when three replies at N in a row are damaged; a
// reply that comes after its wait is set aside, and the station it names (or,
// for the probe, every rate that went unanswered) is asked again with the long
// wait, so a late module is found at its own settings or not at all.
//
// The requests go over QSerialPort with our own frames (ScanLine): Qt Serial
// Bus sends nothing back for address 0 (a broadcast), and the scan waits for a
// reply's first byte, not for the longest exchange.
#pragma once

#include "ClientError.h"
#include "LineSettings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace client {

// A module's turnaround beyond the line's 3.5 characters, a USB adapter's
// delay and the PC's wake-up fit in 5 ms on the adapters we know; a reply later
// than that is not lost, only asked for again with the long wait.
inline constexpr int DefaultScanMarginMs = 5;
// The long wait: for a station whose reply came after its wait, and for the
// rates that went unanswered where such a reply came.
inline constexpr int LateReplyWaitMs = 1000;

// The rates a scan tries when none are chosen, in order: the factory's 9600
// first, then from the fastest to the slowest (an empty probe costs least at
// the fast rates).
const QList<qint32> &ScanRateOrder();

struct ScanPlan
{
    QStringList ports; // "COMn" or device paths; empty: every port that opens
    QList<qint32> bauds; // empty: ScanRateOrder()
    QList<Format> formats; // empty: 8N1
    int firstAddress = 1;
    int lastAddress = 247;
    bool all = false; // go on after the first module found
    // The wait for a reply's first byte, from the write: when it would be due
    // (the request, the module's turnaround of 3.5 characters, one character)
    // plus this margin for a slower turnaround and the PC's scheduling.
    int marginMs = DefaultScanMarginMs;
    int timeoutMs = 0; // > 0: the wait for a reply's first byte instead
};

struct FoundModule
{
    QString port; // as planned ("COM7" or a path)
    QString device;
    qint32 baud = 0;
    Format format;
    int address = 0;
    std::optional<quint16> hardwareId; // empty when it did not answer the id read
    bool collision = false; // more than one module answers at this address
    int replies = 0; // replies to the requests at this address, damaged ones included
    int damaged = 0; // of them damaged (or noise)
    bool late = false; // found only with the long wait
};

// "more than one module answers at address N", translated.
QString CollisionText(int address);
// What the scan says of a module beside its settings: the collision, damaged
// replies, a late answer, an id it did not tell; empty when all went well.
QString FoundNote(const FoundModule &module);

struct ScanSummary
{
    QList<FoundModule> found;
    qint64 elapsedMs = 0;
    // The sum of the waits the plan implies, for comparing with elapsedMs. For
    // every request the scan made, with c the time of one character and s the
    // silence that ends a frame (3.5 c, 1750 us above 19200 bit/s):
    //   answered:   (request + bytes that came) * c + s (the module's
    //               turnaround) + s (the silence after the reply)
    //   unanswered: the wait for the first byte (see ScanPlan::marginMs)
    //   answered later than that wait: as long as the module took
    //   listening for late replies (after a sweep, and on a port where nothing
    //   answered): LateReplyWaitMs
    //   bytes between requests: their time on the line + s
    // The probe is 8 bytes and its reply 13 (4 registers); the read at one
    // address 8 and its reply 7; an exception reply 5.
    qint64 plannedWaitMs = 0;
    // The same sum with a margin of 0: the line's own limit for these requests.
    qint64 floorMs = 0;
    bool cancelled = false;
    // What the scan set aside: replies that came late or were not confirmed,
    // noise, rates it asked again with the long wait.
    QStringList notes;
    // Ports that could not be opened (or were lost), with their device, and
    // rates or formats a port could not be set to.
    QList<Error> portErrors;
};

class Scanner : public QObject
{
    Q_OBJECT
public:
    explicit Scanner(QObject *parent = nullptr);
    ~Scanner() override;

    // Starts; progress, found and finished follow from the event loop.
    void start(const ScanPlan &plan);
    // Stops within one request; finished follows with cancelled set.
    void cancel();
    bool running() const;

signals:
    // step of steps, and what is being done in words ("COM7 at 19200 8E1, address 0").
    void progress(int step, int steps, const QString &words);
    void found(const client::FoundModule &module);
    void finished(const client::ScanSummary &summary);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// CSV of found modules: port,device,baud,format,address,hardware_id,note
QString ScanCsv(const QList<FoundModule> &found);

} // namespace client
