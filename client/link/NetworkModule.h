// Qt Network, and what it loads (Kerberos, the proxy library, brotli: a dozen
// libraries), takes a good part of a command's start, and a serial port needs
// none of it. So the TCP connections of the network links are made by a module
// (client/link/net/), loaded only for a link, as the PDF writer is loaded only for
// a PDF. What the links speak over the connection (Modbus TCP, RTU frames,
// telnet) is done here, on the module's QIODevice; the module holds every use of
// Qt Network, and a link of a new kind that needs more of it than a connected
// byte stream adds a function to the table below.
#pragma once

#include "client/base/ClientError.h"
#include "client/link/Link.h"

#include <QString>

#include <functional>

class QIODevice;
class QObject;

namespace client {

// Where to connect, and how a message names it.
struct NetworkTarget
{
    QString host;
    quint16 port = 0;
    QString text; // "tcp://gateway:502"
};

struct NetworkModule
{
    // A TCP connection to the target on its way: the device (a child of parent,
    // open for reading and writing once connected) comes at once. `done` runs
    // once, from the event loop, with nothing (connected) or the typed error
    // (host not found, refused, none within waitMs; the device is then closed).
    // Connected, `lost` runs once when the connection ends, with why; `lost`
    // runs with parent as its context (disconnecting the device from parent
    // silences it), and neither runs once the device is deleted. Each write goes
    // out at once, with no delay for more bytes to join it; readBuffer bounds
    // what the device holds unread (0: unbounded).
    QIODevice *(*connect)(const NetworkTarget &target, int waitMs, qint64 readBuffer,
                          QObject *parent, std::function<void(QIODevice *, const Error &)> done,
                          std::function<void(const Error &)> lost)
            = nullptr;
};

// Loaded once, from where the tool is installed (beside the program's folder)
// or from the build tree; nullptr when it is in neither, with why.
const NetworkModule *LoadNetworkModule(QString *why = nullptr);

// Connects through the module, as NetworkModule::connect; without the module,
// nullptr and error says why (nothing runs then).
QIODevice *ConnectLink(const Link &link, int waitMs, qint64 readBuffer, QObject *parent,
                       std::function<void(QIODevice *, const Error &)> done,
                       std::function<void(const Error &)> lost, Error &error);

} // namespace client
