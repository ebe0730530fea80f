/*
 * Finds and opens the per-user settings file and turns port numbers into device paths. Stores are
 * opened through OpenSettings, which checks the file's type first and falls back to an empty
 * store. A PortMap is a snapshot of the configured ports; a PortMapScope publishes one through a
 * thread-local pointer, and DeviceForPort uses it instead of reading the file again.
 */
#include "serial/PortMap.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

std::atomic<std::uint64_t> g_opened { 0 };
// Null while no scope lives on this thread; otherwise it points into the owning scope's own map.
thread_local const PortMap *t_activeMap = nullptr;

// Absent, or a regular file; a link is judged by what it points at, and a
// dangling link is not absent (writing would replace the link). QFileInfo takes
// a device for a file, so the type is asked of the file system.
bool absentOrRegular(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path p = QFile::encodeName(path).toStdString();
    // A missing path can set error as well, so the not_found type is tested before error is.
    const fs::file_status own = fs::symlink_status(p, error);
    if (own.type() == fs::file_type::not_found)
        return true;
    if (error)
        return false;
    // Follows the link this time: a dangling one yields not_found here, which is not a regular
    // file, so the result is false.
    return fs::is_regular_file(fs::status(p, error)) && !error;
}

} // namespace

QString ScopeForExecutable(const QString &executablePath)
{
    // Only the last extension goes: "tool.v2.exe" gives "tool.v2".
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.isEmpty() ? QString::fromLatin1(SettingsName) : name;
}

QString SettingsScope()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QString::fromLatin1(SettingsName) : name;
}

QString SettingsFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString scope = SettingsScope();
    return dir + QLatin1Char('/') + scope + QLatin1Char('/') + scope + QLatin1String(".conf");
}

bool SettingsFileUsable()
{
    const QString path = SettingsFilePath();
    // QSettings takes this lock before it writes, reading a lock that is there.
    return absentOrRegular(path) && absentOrRegular(path + QLatin1String(".lock"));
}

std::unique_ptr<QSettings> OpenSettings()
{
    // Counted before the file is checked, so fallback stores count too.
    ++g_opened;
    if (SettingsFileUsable())
        return std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
    // A store without a file name writes nowhere; Qt shares its content between
    // such stores, so each starts empty.
    auto store = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    store->clear();
    return store;
}

QString StoredLanguageCode()
{
    const QString code
            = OpenSettings()->value(QStringLiteral("Config/Language")).toString().trimmed();
    // Anything but exactly "en" reads as "zh", including an absent key or "EN".
    return code == QLatin1String("en") ? code : QStringLiteral("zh");
}

void StoreLanguageCode(const QString &code)
{
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->setValue(QStringLiteral("Config/Language"), code);
    // Writes the change out now, so a store opened afterwards reads the new code.
    settings->sync();
}

std::uint64_t SettingsOpenCount()
{
    return g_opened;
}

PortMap::PortMap(const QSettings &settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
#else
    for (int n = FirstPort; n <= LastPort; ++n)
        m_configured[std::size_t(n - FirstPort)]
                = settings.value(QStringLiteral("Ports/COM%1").arg(n)).toString().trimmed();
#endif
}

PortMap PortMap::Read()
{
#ifdef Q_OS_WIN
    return PortMap();
#else
    return PortMap(*OpenSettings());
#endif
}

QString PortMap::device(int n) const
{
    if (n < FirstPort || n > LastPort)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    // Port numbers start at 1 and the array at 0, so COM1 is in slot 0. A configured path wins
    // over the ranges below, and is the only way COM97 to COM100 get a device.
    const QString &configured = m_configured[std::size_t(n - FirstPort)];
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
        // Port 40 falls in the range starting at 33 and gives /dev/ttyUSB7, as 40 - 33 = 7.
        if (n >= r.first && n < r.first + 32)
            return QLatin1String(r.prefix) + QString::number(n - r.first);
    }
    return {};
#endif
}

PortMapScope::PortMapScope()
{
    // An inner scope leaves its own map empty and does not become owner, so the outer reading
    // stays in force.
    if (!t_activeMap) {
        m_map = PortMap::Read();
        activate();
    }
}

PortMapScope::PortMapScope(const QSettings &settings)
{
    if (!t_activeMap) {
        m_map = PortMap(settings);
        activate();
    }
}

void PortMapScope::activate()
{
    // The pointer refers to a member of this object, so the scope must stay where it is while
    // active.
    t_activeMap = &m_map;
    m_owner = true;
}

PortMapScope::~PortMapScope()
{
    // Only the owner clears the pointer; otherwise the end of an inner scope would cut off the
    // outer one.
    if (m_owner)
        t_activeMap = nullptr;
}

QString DeviceForPort(int n)
{
    // Numbers out of range are answered before any settings file is opened.
    if (n < PortMap::FirstPort || n > PortMap::LastPort)
        return {};
    if (t_activeMap)
        return t_activeMap->device(n);
    return PortMap::Read().device(n);
}
