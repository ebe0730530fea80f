#include "PortMap.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
constexpr int FirstPort = 1;
constexpr int LastPort = 100;
} // namespace

QString SettingsFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir + QLatin1Char('/') + QLatin1String(SettingsName) + QLatin1Char('/')
            + QLatin1String(SettingsName) + QLatin1String(".conf");
}

std::unique_ptr<QSettings> OpenSettings()
{
    return std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
}

QString DeviceForPort(int n)
{
    if (n < FirstPort || n > LastPort)
        return {};
    const QString name = QStringLiteral("COM%1").arg(n);
#ifdef Q_OS_WIN
    return name;
#else
    const QString configured
            = OpenSettings()->value(QLatin1String("Ports/") + name).toString().trimmed();
    if (!configured.isEmpty())
        return configured;
    struct Range
    {
        int first;
        const char *prefix;
    };
    static constexpr Range ranges[]
            = { { 1, "/dev/ttyS" }, { 33, "/dev/ttyUSB" }, { 65, "/dev/ttyACM" } };
    for (const Range &r : ranges) {
        if (n >= r.first && n < r.first + 32)
            return QLatin1String(r.prefix) + QString::number(n - r.first);
    }
    return {};
#endif
}
