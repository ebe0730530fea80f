// Finds the modules on a line: every port, rate and format of a plan.
//
// At each rate and format, one read to address 0 (the module answers it with its
// own address; the read covers the registers from the station address to the
// hardware id, so the reply also names the module). Several modules answering
// at once show up as damaged bytes at the right rate, and nothing at a wrong
// one: a damaged probe is asked again, and if it stays damaged, every address of
// the range is asked in turn at that rate and format only. Addresses the plan
// names (ScanPlan::addresses) are asked at every rate and format, after the
// probe: a standard Modbus slave does not answer address 0.
//
// The waits are learned: the turnaround of the replies heard on a port (from
// the request's end to the reply's first byte) sets the wait for a silent
// address, that turnaround (never less than 1750 us; the line's own 3.5
// characters until a reply is heard) plus the margin and a sixteenth. Bytes
// that come after a wait, at any rate (whole frames, damaged ones, or noise at
// a wrong rate), are a sign of a slower module: the rates whose probe went
// unanswered shortly before are asked again with the long wait, and in a sweep
// the station (or the address asked last) is asked again with it after the
// sweep; a station the sweep does not ask is the late reply of the rate's
// probe, asked again with it.
//
// What counts: a module is listed once a second request at its settings gets
// the same answer (the probe and a read at its address, or two reads at its
// address); a damaged reply is asked again before it counts; "more than one
// module answers at N" when three replies at N in a row are damaged (a clean
// one resets the count) or when two hardware ids answer there in turn.
//
// The requests go over a serial line with our own frames (ScanLine): Qt Serial
// Bus sends nothing back for address 0 (a broadcast), and the scan waits for a
// reply's first byte, not for the longest exchange.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/link/LineClock.h"
#include "client/link/LineDevice.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace client {

// The margin beyond the turnaround seen: the jitter of a module, a USB adapter
// and the PC's wake-up between replies. A reply later than that is not lost,
// only asked for again with the long wait.
inline constexpr int DefaultScanMarginMs = 1;
// The long wait: for a station whose reply came after its wait, for the rates
// that went unanswered where such a reply came, and for listening on a port
// where nothing answered.
inline constexpr int LateReplyWaitMs = 1000;
// The slowest turnaround the scan expects of a module: it listens this long
// after a sweep, and a turnaround learned is never taken as longer.
inline constexpr int SlowestTurnaroundMs = 150;
// Over a device server whose port the scan sets (rfc2217://), each wait has
// this much more: the network's time both ways and the server's gathering of
// the line's bytes.
inline constexpr int DeviceServerRoomMs = 100;

// The rates a scan tries when none are chosen, in order: the factory's 9600
// first, then from the fastest to the slowest (an empty probe costs least at
// the fast rates).
const QList<qint32> &ScanRateOrder();

struct ScanPlan
{
    QStringList ports; // "COMn" or device paths; empty: every port that opens
    QList<qint32> bauds; // empty: ScanRateOrder()
    QList<Format> formats; // empty: 8N1
    int firstAddress = 1; // the range asked where replies to address 0 collide
    int lastAddress = 247;
    // Asked at every rate and format, after the address-0 probe, whatever it
    // got: modules that do not answer address 0. Empty: none.
    QList<int> addresses;
    bool all = false; // go on after the first module found
    // The wait for a reply's first byte, from the write: when it would be due
    // (the request, the turnaround seen on the port but at least 1750 us, or the
    // line's 3.5 characters until one is seen, one character) plus a sixteenth of
    // the turnaround seen and this.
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
    // Over a link: what the station address register reads, when it is not the
    // unit id it answered on (a gateway that maps unit ids).
    std::optional<int> stationRegister;
};

// One frame of the scan as it went out, or the bytes that came for a request or
// between requests, with the port and the rate and format it was on (baud 0 over
// a network link: those are the gateway's).
struct ScanFrame
{
    bool sent = false;
    QString port;
    qint32 baud = 0;
    Format format;
    QByteArray bytes;
    QDateTime time;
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
    //   unanswered: the wait for the first byte (see ScanPlan::marginMs); in
    //               floorMs until the first byte is due with the turnaround
    //               learned
    //   answered later than that wait: as long as the module took
    //   listening for late replies: on a port where nothing answered
    //   LateReplyWaitMs, after a sweep twice the turnaround learned (after the
    //   port's last request SlowestTurnaroundMs)
    //   bytes between requests: their time on the line + s
    // Each request is 8 bytes; the reply to the probe and to the read at one
    // address 13 (4 registers), to the confirming id read 7; an exception 5.
    qint64 plannedWaitMs = 0;
    // The same sum with a margin of 0: the line's own limit for these requests.
    qint64 floorMs = 0;
    bool cancelled = false;
    bool link = false; // over a network link: no rates, no line's limit
    // The rates and formats asked at address 0 ("9600 8N1"), in order.
    QStringList askedAtZero;
    // The longest turnaround heard, from a request's end to its reply's first
    // byte (-1: none heard).
    qint64 turnaroundUs = -1;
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
    // On the lines and the clock given (a test's); the scan over a network link
    // is not theirs.
    Scanner(LineClock &clock, LinePorts &ports, QObject *parent = nullptr);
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
    // Every request as it went out and the bytes that came, for a log.
    void frame(const client::ScanFrame &frame);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The addresses of ScanPlan::addresses as text ("1-5,9"), and back; an empty
// list for text that is not one (addresses within 1-247, ranges low-high).
QString AddressListText(const QList<int> &addresses);
QList<int> ParseAddressList(const QString &text);

// The least time the plan's named addresses take, at the margin of the plan and
// a module's 3.5 characters of turnaround: every address at every rate and
// format of every port. 0 when the plan names none.
qint64 ExpectedSweepMs(const ScanPlan &plan);

// CSV of found modules: port,device,baud,format,address,hardware_id,note
QString ScanCsv(const QList<FoundModule> &found);

} // namespace client
