// Implements client/link/ModbusTcpLink.h: modbus TCP to a gateway, our framing on a
// TCP connection of the network module, one request at a time.
#include "client/link/ModbusTcpLink.h"

#include "client/link/NetworkModule.h"
#include "modbus/Framing.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPointer>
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
    // The unit id and PDU: what an RTU frame holds but its CRC. Read in place:
    // this runs for every reply.
    constexpr qsizetype Unit = MbapHeader - 1;
    const bool whole = adu.size() > Unit;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(adu.constData()) + (whole ? Unit : 0);
    const modbus::Fit fit = modbus::Judge(r, bytes, whole ? std::size_t(adu.size() - Unit) : 0,
                                          modbus::Carrier::Tcp);
    const QByteArray pdu = fit == modbus::Fit::Answer ? QByteArray() : adu.mid(MbapHeader);
    const auto hex = [](quint8 f) { return QString::number(f, 16).rightJustified(2, u'0'); };
    switch (fit) {
    case modbus::Fit::Answer:
        if (r.function == 0x03 || r.function == 0x04) {
            values.reserve(r.value);
            for (int i = 0; i < r.value; ++i)
                values.append(word(adu, MbapHeader + 2 + 2 * i));
        }
        return {};
    case modbus::Fit::Exception:
        return Error::exception(quint8(pdu[1]));
    case modbus::Fit::OtherStation:
        return Error::damaged(
                Damage::Mismatch,
                Texts::tr("a reply from unit %1 to a request for unit %2")
                        .arg(QString::number(quint8(adu[Unit])), QString::number(r.station)));
    case modbus::Fit::OtherFunction:
        return Error::damaged(Damage::Mismatch,
                              Texts::tr("a reply for function %1 to a request for function %2")
                                      .arg(hex(quint8(pdu[0])), hex(r.function)));
    case modbus::Fit::OtherEcho:
        return Error::damaged(Damage::Mismatch, Texts::tr("the write's echo differs"));
    case modbus::Fit::Short:
    case modbus::Fit::OtherLength:
    case modbus::Fit::Crc:
        break;
    }
    if (pdu.isEmpty())
        return Error::damaged(Damage::Length, Texts::tr("%1 bytes").arg(adu.size()));
    if (quint8(pdu[0]) == (r.function | 0x80))
        return Error::damaged(Damage::Length,
                              Texts::tr("an exception reply of %1 bytes").arg(pdu.size()));
    if (r.function == 0x03 || r.function == 0x04)
        return Error::damaged(
                Damage::Length,
                Texts::tr("%1 bytes of registers instead of %2")
                        .arg(QString::number(std::max<qsizetype>(0, pdu.size() - 2)),
                             QString::number(2 * r.value)));
    // A write's echo of another length.
    return Error::damaged(Damage::Length, Texts::tr("%1 bytes").arg(adu.size()));
}

struct ModbusTcpLink::Private
{
    ModbusTcpLink *q;
    Link link;
    QPointer<QIODevice> socket;
    bool connected = false;
    // The transaction id of the next request: from 0 on each connection, one
    // step for each request written.
    quint16 nextTid = 0;

    struct Pending
    {
        RtuRequest request;
        quint16 tid = 0;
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
        current.reset();
        if (!dropped)
            emit q->finished(error, values);
    }

    // Takes what has come and judges each whole ADU.
    void readInput()
    {
        if (!socket)
            return;
        stream += socket->readAll();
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
        readInput();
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

    void shut()
    {
        connected = false;
        timeout.stop();
        stream.clear();
        if (!socket)
            return;
        QIODevice *s = socket;
        socket = nullptr;
        s->disconnect(q);
        s->close();
        // This may run inside a signal of the socket: deleted from the event loop.
        s->setParent(nullptr);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [old = QPointer<QIODevice>(s)] { delete old.data(); }, Qt::QueuedConnection);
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

void ModbusTcpLink::open(const Link &link, int waitMs)
{
    close();
    d->link = link;
    d->nextTid = 0;
    Error error;
    d->socket = ConnectLink(
            link, waitMs, 0, this,
            [this](QIODevice *socket, const Error &e) {
                if (d->socket != socket)
                    return; // closed meanwhile, or opened again
                if (!e.ok()) {
                    d->shut();
                    emit opened(e);
                    return;
                }
                d->connected = true;
                QObject::connect(socket, &QIODevice::readyRead, this, [this] { d->readInput(); });
                emit opened({});
            },
            [this](const Error &e) { d->fail(e); }, error);
    if (!d->socket)
        QMetaObject::invokeMethod(
                this, [this, error] { emit opened(error); }, Qt::QueuedConnection);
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
    if (!d->connected || !d->socket)
        return refuse(Error(ErrorKind::NotOpen));
    if (d->current)
        return refuse(Error(ErrorKind::PortBusy, Texts::tr("a request is in progress")));
    const quint16 tid = d->nextTid++;
    const QByteArray adu = TcpRequestAdu(tid, request);
    if (d->socket->write(adu) != adu.size())
        return refuse(Error(ErrorKind::ConnectionLost, d->socket->errorString()));
    // Out now (the module's sockets write at once), not from the next turn of
    // the event loop.
    d->current = Private::Pending { request, tid, std::nullopt };
    d->timeout.start(std::max(1, timeoutMs));
    emit frameSent(adu);
}

} // namespace client

#include "moc_ModbusTcpLink.cpp"
