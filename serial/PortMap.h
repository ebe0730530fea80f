// Which device a port number stands for, and the per-user settings store that
// can redirect it.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QSettings;

// Scope of a program whose application name is not set: the tool's own.
inline constexpr const char *SettingsName = "tqm2410";

// The settings scope, named like the program: the executable's file name without
// its extension ("tqm2410" for /usr/bin/tqm2410 or TQM2410.exe), or SettingsName
// for an empty path.
QString ScopeForExecutable(const QString &executablePath);

// The scope in use: the application's name (main() sets it from the executable),
// or SettingsName when there is none.
QString SettingsScope();

// The settings file: an INI file with the sections "Config" and "Ports". On Linux
// it is $XDG_CONFIG_HOME/<scope>/<scope>.conf (~/.config/... by default), the file
// that QSettings(<scope>, <scope>) also uses there.
QString SettingsFilePath();

// Whether the settings file may be opened: it is absent, or a regular file or a
// link to one, and so is the lock file beside it. A FIFO would block its reader
// for good, and a device, directory or socket is no settings file; such a path
// is never opened nor written over.
bool SettingsFileUsable();

// The settings store on that file. When the file is not usable, a store on no
// file: every key reads as absent and writes go nowhere.
std::unique_ptr<QSettings> OpenSettings();

// The language chosen in the tool's window, [Config] Language: "en", else "zh"
// (Chinese is the default whatever the system's language).
QString StoredLanguageCode();
void StoreLanguageCode(const QString &code);

// How many stores OpenSettings has opened in this process, each one a reading of
// the settings file (for tests of how often a listing reads it).
std::uint64_t SettingsOpenCount();

// One reading of the section "Ports": the device of each port number.
class PortMap
{
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 100;

    PortMap() = default; // nothing configured: the usual devices
    explicit PortMap(const QSettings &settings);
    // Reads the settings file once.
    static PortMap Read();

    // The device of port number n (1..100), or an empty text when n has none.
    // Windows: "COMn". Elsewhere: the key "COMn" of section "Ports" when it holds a
    // path; otherwise COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96
    // /dev/ttyACM0-31, and COM97-100 have no device.
    QString device(int n) const;

private:
    std::array<QString, LastPort> m_configured;
};

// While one lives, DeviceForPort answers from a single reading of the settings
// file, so that a listing of all port numbers reads it once. A scope made while
// another lives shares the outer reading. Only for the thread that made it.
class PortMapScope
{
public:
    PortMapScope(); // reads the settings file, unless a scope is already active
    explicit PortMapScope(const QSettings &settings);
    ~PortMapScope();
    PortMapScope(const PortMapScope &) = delete;
    PortMapScope &operator=(const PortMapScope &) = delete;

private:
    void activate();

    PortMap m_map;
    bool m_owner = false;
};

// The device of port number n: from the active PortMapScope, else from a fresh
// reading of the settings file (see PortMap::device).
QString DeviceForPort(int n);
