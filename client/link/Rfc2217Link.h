// A device server's port reached by rfc2217://: the Modbus bytes of its telnet
// connection as a QIODevice (what the RTU master and the scan read and write),
// and the port set to the line's rate and format, each setting answered by the
// server before the line is used. Beside the raw TCP link (rtu+tcp://), which
// passes the bytes at whatever rate the server's port has.
#pragma once

#include "client/base/ClientError.h"
#include "client/base/LineSettings.h"
#include "client/link/LineDevice.h"
#include "client/link/Link.h"
#include "client/link/TelnetComPort.h"

#include <QByteArray>
#include <QIODevice>
#include <QTimer>

#include <functional>
#include <optional>

namespace client {

// The least time a device server is given to answer the settings of its port:
// it may open its serial device only now, for this connection.
inline constexpr int SettingAnswerMs = 1000;

class Rfc2217Stream : public QIODevice
{
    Q_OBJECT
public:
    // connection: the TCP connection to the server, connected. The stream is its
    // child, so it ends with it; the telnet layer's first words go out now.
    Rfc2217Stream(QIODevice *connection, const Link &link);

    // Sets the server's port (8 data bits). done runs once, from the event
    // loop, with nothing once every setting is answered with the value asked,
    // or with ErrorKind::PortSetting saying which setting the server refused,
    // set otherwise, or left unanswered within waitMs (then every later call
    // fails so at once); ConnectionLost if the connection ends first.
    void setLine(qint32 baud, Format format, int waitMs, std::function<void(const Error &)> done);
    // The same, waiting on the connection here: for the scan, which sets the
    // line between two requests.
    Error setLineNow(qint32 baud, Format format, int waitMs);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    struct Pending
    {
        QList<TelnetComPort::Answer> asked;
        QList<TelnetComPort::Answer> answered;
        bool sent = false;
        int waitMs = 0;
        bool here = false; // done is called at once, not from the event loop
        std::function<void(const Error &)> done;
    };

    void start(qint32 baud, Format format, int waitMs, std::function<void(const Error &)> done,
               bool here);
    void timedOut();
    void onReadyRead();
    void send(const QByteArray &bytes);
    void progress(); // sends the settings once agreed, ends them once answered
    void end(const Error &error);
    void fail(const Error &error); // end(), and every later setting fails so
    Error mismatch() const;

    QIODevice *m_connection;
    const Link m_link;
    TelnetComPort m_telnet;
    QByteArray m_data; // received, not yet read
    std::optional<Pending> m_pending;
    // The server refused the option, or left a setting unanswered: every later
    // setting fails so at once.
    std::optional<Error> m_broken;
    QTimer m_limit;
};

// rfc2217:// links as lines of the scan (see LineDevice.h): connected and set
// here, waiting on the socket, as a serial port opens and takes its rate.
LinePorts &Rfc2217LinePorts();

} // namespace client
