// Which device a port number stands for, and the per-user settings store that
// can redirect it.
#pragma once

#include <QString>

#include <memory>

class QSettings;

// Organisation and application name of the settings store.
inline constexpr const char *SettingsName = "tqm2410";

// The settings file: an INI file with the sections "Config" and "Ports". On Linux
// it is $XDG_CONFIG_HOME/tqm2410/tqm2410.conf (~/.config/... by default), the file
// that QSettings("tqm2410", "tqm2410") also uses there.
QString SettingsFilePath();

// The settings store on that file.
std::unique_ptr<QSettings> OpenSettings();

// The device of port number n (1..100), or an empty text when n has none.
// Windows: "COMn". Elsewhere: the key "COMn" of section "Ports" when it holds a
// path; otherwise COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31, COM65-96
// /dev/ttyACM0-31, and COM97-100 have no device.
QString DeviceForPort(int n);
