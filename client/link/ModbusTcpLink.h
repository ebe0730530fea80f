// Modbus TCP to a gateway, our framing on a TCP connection (NetworkModule.h), one request at a time.
// A reply is taken only when its transaction id, unit id, function or its
// exception, length and a write's echo fit the request, as on a serial line.
// What does not fit is shown and set aside, and the wait goes on until the
// timeout.
#pragma once

#include "client/base/ClientError.h"
#include "client/link/Link.h"
#include "client/link/RtuMaster.h"

#include <QObject>
#include <QVector>

#include <functional>
#include <memory>

namespace client {

// The Modbus TCP frame of a request ("ADU": transaction id, protocol 0, length,
// unit id, function and data), as shown in the monitors. The station is the
// unit id.
QByteArray TcpRequestAdu(quint16 transactionId, const RtuRequest &request);
// Whether a Modbus TCP reply's unit id and PDU fit the request: empty when they
// do (values holds a read's registers), else why not.
Error JudgeTcpReply(const RtuRequest &request, const QByteArray &adu, QVector<quint16> &values);

class ModbusTcpLink : public QObject
{
    Q_OBJECT
public:
    explicit ModbusTcpLink(QObject *parent = nullptr);
    ~ModbusTcpLink() override;

    // Starts connecting, for at most waitMs; opened() follows once, from the
    // event loop, unless close() comes first.
    void open(const Link &link, int waitMs);
    void close();
    bool isOpen() const;
    // One request at a time, as RtuMaster::send(): finished() follows exactly
    // once, unless abort() or close() comes first.
    void send(const RtuRequest &request, int timeoutMs);
    bool busy() const;
    // Drops the request in progress, without finished().
    void abort();

signals:
    // The connection is up (no error), or why not: the link is then closed.
    void opened(const client::Error &error);
    void finished(const client::Error &error, const QVector<quint16> &values);
    void frameSent(const QByteArray &adu);
    void frameReceived(const QByteArray &adu);
    // The connection ended while open; the link is closed, and the request in
    // progress has finished with the same error.
    void lost(const client::Error &why);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace client
