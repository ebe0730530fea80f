#include "ModbusTcpLink.h"

#include "TcpConnection.h"

#include <QCoreApplication>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace client {

namespace {

constexpr int MbapHeader = 7; // transaction id, protocol id, length, unit id
// The longest PDU is 253 bytes: a length field above 254 is a stream out of step.
constexpr int MaxLengthField = 254;

// The texts' context named as lupdate reads it, so that its extraction keeps them there.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(client::ModbusTcpLink)
};

quint16 word(const QByteArray &b, int at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

void putWord(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

} // namespace

QByteArray TcpRequestAdu(quint16 transactionId, const RtuRequest &r)
{
    QByteArray adu;
    putWord(adu, transactionId);
    putWord(adu, 0);
    putWord(adu, 6);
    adu.append(char(r.station));
    adu.append(char(r.function));
    putWord(adu, r.address);
    putWord(adu, r.value);
    return adu;
}

Error JudgeTcpReply(const RtuRequest &r, const QByteArray &adu, QVector<quint16> &values)
{
    values.clear();
    const quint8 function = r.function;
    const bool write = function == 0x06;
    if (adu.size() < MbapHeader + 2)
        return Error::damaged(Damage::Length, Texts::tr("%1 bytes").arg(adu.size()));
    if (quint8(adu[6]) != r.station)
        return Error::damaged(
                Damage::Mismatch,
                Texts::tr("a reply from unit %1 to a request for unit %2")
                        .arg(QString::number(quint8(adu[6])), QString::number(r.station)));
    const QByteArray pdu = adu.mid(MbapHeader);
    const quint8 f = quint8(pdu[0]);
    if (f == (function | 0x80)) {
        if (pdu.size() != 2)
            return Error::damaged(Damage::Length,
                                  Texts::tr("an exception reply of %1 bytes").arg(pdu.size()));
        return Error::exception(quint8(pdu[1]));
    }
    if (f != function)
        return Error::damaged(Damage::Mismatch,
                              Texts::tr("a reply for function %1 to a request for function %2")
                                      .arg(QString::number(f, 16).rightJustified(2, u'0'),
                                           QString::number(function, 16).rightJustified(2, u'0')));
    if (write) {
        if (pdu.size() != 5 || word(pdu, 1) != r.address || word(pdu, 3) != r.value)
            return Error::damaged(Damage::Mismatch, Texts::tr("the write's echo differs"));
        return {};
    }
    const int count = r.value;
    if (pdu.size() != 2 + 2 * count || quint8(pdu[1]) != 2 * count)
        return Error::damaged(
                Damage::Length,
                Texts::tr("%1 bytes of registers instead of %2")
                        .arg(QString::number(pdu.size() - 2), QString::number(2 * count)));
    for (int i = 0; i < count; ++i)
        values.append(word(pdu, 2 + 2 * i));
    return {};
}

struct ModbusTcpLink::Private
{
    ModbusTcpLink *q;
    Link link;
    QModbusTcpClient *modbus = nullptr;
    QPointer<QTcpSocket> socket;
    bool connected = false;
    // Qt's transaction id of the next request: it counts from 0 on each client
    // and steps once for each request written.
    quint16 nextTid = 0;

    struct Pending
    {
        RtuRequest request;
        quint16 tid = 0;
        QPointer<QModbusReply> reply;
        std::optional<Error> mismatch; // a reply with its id that did not fit
    };
    std::optional<Pending> current;
    QTimer timeout;
    QByteArray stream; // received bytes not yet a whole ADU

    explicit Private(ModbusTcpLink *link)
        : q(link)
    {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, q, [this] { onTimeout(); });
    }

    // Ends the request in progress; finished() with the result unless dropped.
    void complete(const Error &error, const QVector<quint16> &values = {}, bool dropped = false)
    {
        if (!current)
            return;
        timeout.stop();
        // Deleting the reply takes its transaction out of Qt's store.
        if (current->reply)
            current->reply->deleteLater();
        current.reset();
        if (!dropped)
            emit q->finished(error, values);
    }

    // Qt's readyRead handler (connected first) reads all there is inside a read
    // transaction; this rolls it back and takes the same bytes (as the serial
    // link does).
    void tap()
    {
        if (!socket || !socket->isTransactionStarted())
            return;
        socket->rollbackTransaction();
        stream += socket->readAll();
        socket->startTransaction();
        while (stream.size() >= MbapHeader) {
            const int length = word(stream, 4);
            if (word(stream, 2) != 0 || length < 2 || length > MaxLengthField) {
                emit q->frameReceived(stream);
                stream.clear();
                fail(Error(ErrorKind::ConnectionLost,
                           Texts::tr("%1 sends what is no Modbus TCP frame").arg(link.text())));
                return;
            }
            if (stream.size() < 6 + length)
                return;
            const QByteArray adu = stream.left(6 + length);
            stream.remove(0, 6 + length);
            emit q->frameReceived(adu);
            if (!current || word(adu, 0) != current->tid)
                continue; // a late reply to an earlier request, or none of ours
            QVector<quint16> values;
            const Error verdict = JudgeTcpReply(current->request, adu, values);
            if (verdict.kind == ErrorKind::Damaged)
                current->mismatch = verdict;
            else
                complete(verdict, values);
        }
    }

    void onTimeout()
    {
        if (!current)
            return;
        tap();
        if (!current)
            return;
        complete(current->mismatch
                         ? *current->mismatch
                         : Error(ErrorKind::Timeout, Texts::tr("%1 ms").arg(timeout.interval())));
    }

    // The connection ended or failed: closed, and said once.
    void fail(const Error &why)
    {
        if (!connected)
            return;
        complete(why);
        shut();
        emit q->lost(why);
    }

    void onSocketState(QAbstractSocket::SocketState state)
    {
        if (state == QAbstractSocket::UnconnectedState)
            fail(Error(ErrorKind::ConnectionLost, link.text()));
    }

    void shut()
    {
        connected = false;
        timeout.stop();
        stream.clear();
        if (!modbus)
            return;
        QModbusTcpClient *m = modbus;
        modbus = nullptr;
        if (socket)
            socket->disconnect(q);
        socket = nullptr;
        m->disconnect(q);
        m->disconnectDevice();
        // This may run inside a signal of its socket: deleted from the event loop.
        m->setParent(nullptr);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [old = QPointer<QModbusTcpClient>(m)] { delete old.data(); }, Qt::QueuedConnection);
    }
};

ModbusTcpLink::ModbusTcpLink(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

ModbusTcpLink::~ModbusTcpLink()
{
    d->current.reset();
    d->shut();
}

Error ModbusTcpLink::open(const Link &link, int waitMs)
{
    close();
    d->link = link;
    d->nextTid = 0;
    d->modbus = new QModbusTcpClient(this);
    d->modbus->setConnectionParameter(QModbusDevice::NetworkAddressParameter, link.host);
    d->modbus->setConnectionParameter(QModbusDevice::NetworkPortParameter, int(link.port));
    // The link keeps the time itself: Qt stops its timer once a reply's header
    // is in, and would then wait for the rest for ever.
    d->modbus->setTimeout(60000);
    d->modbus->setNumberOfRetries(0);
    d->socket = qobject_cast<QTcpSocket *>(d->modbus->device());
    if (!d->socket) {
        d->shut();
        return Error(ErrorKind::PortFailure, Texts::tr("no socket in the Modbus TCP client"));
    }
    d->modbus->connectDevice();
    if (const Error e = AwaitConnection(*d->socket, link, waitMs); !e.ok()) {
        d->shut();
        return e;
    }
    d->connected = true;
    QObject::connect(d->socket, &QTcpSocket::readyRead, this, [this] { d->tap(); });
    QObject::connect(d->socket, &QTcpSocket::stateChanged, this,
                     [this](QAbstractSocket::SocketState s) { d->onSocketState(s); });
    QObject::connect(d->socket, &QTcpSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError e) {
                         if (d->socket && d->socket->state() != QAbstractSocket::ConnectedState)
                             d->fail(SocketError(e, d->link, d->socket->errorString()));
                     });
    d->socket->startTransaction();
    return {};
}

void ModbusTcpLink::close()
{
    d->complete({}, {}, true);
    d->shut();
}

void ModbusTcpLink::abort()
{
    d->complete({}, {}, true);
}

bool ModbusTcpLink::busy() const
{
    return d->current.has_value();
}

bool ModbusTcpLink::isOpen() const
{
    return d->connected;
}

void ModbusTcpLink::send(const RtuRequest &request, int timeoutMs)
{
    const auto refuse = [this](const Error &e) {
        QMetaObject::invokeMethod(
                this, [this, e] { emit finished(e, {}); }, Qt::QueuedConnection);
    };
    if (!d->connected || !d->modbus)
        return refuse(Error(ErrorKind::NotOpen));
    if (d->current)
        return refuse(Error(ErrorKind::PortBusy, Texts::tr("a request is in progress")));
    const bool write = request.function == 0x06;
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, request.address,
                               write ? QList<quint16> { request.value }
                                     : QList<quint16>(request.value));
    QModbusReply *reply = write ? d->modbus->sendWriteRequest(unit, request.station)
                                : d->modbus->sendReadRequest(unit, request.station);
    if (!reply)
        return refuse(Error(ErrorKind::ConnectionLost, d->modbus->errorString()));
    const quint16 tid = d->nextTid++;
    d->current = Private::Pending { request, tid, reply, std::nullopt };
    // Qt's own end of a reply (an abort when the connection closes) is seen by
    // the socket's signals; its bytes are read by the tap.
    QObject::connect(reply, &QModbusReply::finished, this, [this] { d->tap(); });
    // Out now, not from the next turn of the event loop.
    if (d->socket)
        d->socket->flush();
    d->timeout.start(std::max(1, timeoutMs));
    emit frameSent(TcpRequestAdu(tid, request));
}

} // namespace client

#include "moc_ModbusTcpLink.cpp"
