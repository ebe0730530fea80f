// Finds the modules on a line: every port, rate and format of a plan. A probe to
// address 0 finds a lone module in one request (the module answers address 0
// with its own address; the probe reads the registers from the station address
// to the hardware id, so the reply also names the module); where replies
// collide, every address of the range is asked in turn through the module
// client, and an address whose own replies collide is a collision. Qt Serial
// Bus sends nothing back for address 0 (a broadcast), so the address-0 probe
// goes over QSerialPort with our own frame code, with the client's timing: its
// timeout, and the 3.5-character silence after every frame.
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

struct ScanPlan
{
    QStringList ports; // "COMn" or device paths; empty: every port that opens
    // Empty: the module's 12 rates, the factory's 9600 first, then from the
    // fastest to the slowest (an empty probe costs its timeout, longest at 300).
    QList<qint32> bauds;
    QList<Format> formats; // empty: 8N1
    int firstAddress = 1;
    int lastAddress = 247;
    bool all = false; // go on after the first module found
    int timeoutMs = 0; // per request; 0: the line's default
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
};

// "more than one module answers at address N", translated.
QString CollisionText(int address);

struct ScanSummary
{
    QList<FoundModule> found;
    qint64 elapsedMs = 0;
    // The sum of the waits the plan implies, for comparing with elapsedMs. For
    // every request the scan made, with c the time of one character and s the
    // silence that ends a frame (3.5 c, 1750 us above 19200 bit/s):
    //   answered:   (request + reply bytes) * c + s (the module's turnaround) + s
    //   unanswered: the timeout + s
    // The probe is 8 bytes and its reply 13 (4 registers); the sweep's request
    // 8 and its reply 7; an exception reply 5. A garbled reply counts as
    // answered when a whole reply's bytes came, else as unanswered.
    qint64 plannedWaitMs = 0;
    bool cancelled = false;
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
