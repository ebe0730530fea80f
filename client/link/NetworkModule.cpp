// Implements client/link/NetworkModule.h: the loader of the network links' module.
#include "client/link/NetworkModule.h"

#include "platform/ToolModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace client {

// The lookup and the load run inside the initialiser of a static, so they happen on the first call
// only, a failed one included: a module installed later is not found until the program restarts.
// why may be null and is written only on failure.
const NetworkModule *LoadNetworkModule(QString *why)
{
    static NetworkModule module;
    static QString failure;
    static const bool loaded = [] {
        const QString path = ToolModulePath(QStringLiteral(TQM_NET_MODULE_FROM_PROGRAM),
                                            QStringLiteral(TQM_NET_MODULE_BUILT),
                                            QStringLiteral(TQM_BUILD_TREE));
        if (!path.isEmpty()) {
            // Never unloaded: its sockets live as long as their owners.
            auto *library = new QLibrary(path);
            // resolve() loads the library itself when needed, so a file that does not load and a
            // file without the symbol both end as a null pointer here, and errorString() tells
            // which.
            module.connect = reinterpret_cast<decltype(module.connect)>(
                    library->resolve("tqm2410NetConnect"));
            if (module.connect)
                return true;
            failure = library->errorString();
            module = {};
            return false;
        }
        failure = QCoreApplication::translate("client::Link", "%1 is not installed")
                          .arg(QFileInfo(QStringLiteral(TQM_NET_MODULE_BUILT)).fileName());
        return false;
    }();
    if (!loaded && why)
        *why = failure;
    return loaded ? &module : nullptr;
}

QIODevice *ConnectLink(const Link &link, int waitMs, qint64 readBuffer, QObject *parent,
                       std::function<void(QIODevice *, const Error &)> done,
                       std::function<void(const Error &)> lost, Error &error)
{
    QString why;
    const NetworkModule *module = LoadNetworkModule(&why);
    if (!module) {
        error = Error(ErrorKind::NoConnection, link.text() + QStringLiteral(" (") + why
                                                       + QLatin1Char(')'));
        return nullptr;
    }
    // Cleared before connecting, so a set error on return means the module was not there; a
    // connection that fails later is told through done.
    error = {};
    return module->connect({ link.host, link.port, link.text() }, waitMs, readBuffer, parent,
                           std::move(done), std::move(lost));
}

} // namespace client
