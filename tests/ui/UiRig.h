// Test rig for the main window: the window on the recording serial library, a
// message box recorder, and the settings file in the test's XDG_CONFIG_HOME.
#pragma once

#include "FakePComm.h"
#include "serial/PortInfo.h"
#include "serial/PortMap.h"
#include "ui/frmMain.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct Message
{
    QString text;
    QMessageBox::Icon icon;
    QString title;
    bool windowVisible; // whether the main window was visible when it was shown
};

inline Bytes hex(const QString &text)
{
    const QByteArray raw = QByteArray::fromHex(text.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Which ports open is the fake library's to say: this user's rights to the
// machine's own devices must not change what the window tests see. Tests of the
// permission message set a check of their own and put this one back.
inline bool allowEveryDevice(const QString &)
{
    return true;
}
inline const bool uiRigAllowsEveryDevice = (SetAccessCheckForTests(allowEveryDevice), true);

struct UiRig
{
    FakePComm lib;
    QList<Message> messages;
    std::unique_ptr<frmMain> window;

    explicit UiRig(std::set<std::int32_t> ports = { 1 }) { lib.openablePorts = std::move(ports); }

    // Builds and shows the window (its load runs on the first show).
    frmMain &start()
    {
        window = std::make_unique<frmMain>(
                lib, [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
                    messages.push_back({ text, icon, title, window && window->isVisible() });
                });
        window->show();
        return *window;
    }

    template<typename T = QWidget> T *get(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QComboBox *list(const char *name) const { return get<QComboBox>(name); }
    QPushButton *button(const char *name) const { return get<QPushButton>(name); }
    QLineEdit *edit(const char *name) const { return get<QLineEdit>(name); }

    // The library calls made so far, without the receive polls (not logged).
    std::vector<std::string> callsSince(std::size_t from) const
    {
        return { lib.calls.begin() + std::ptrdiff_t(std::min(from, lib.calls.size())),
                 lib.calls.end() };
    }
};

// The settings file the window reads and writes.
struct SettingsFile
{
    static QString path() { return SettingsFilePath(); }

    static void remove() { QFile::remove(path()); }

    // Writes raw bytes. Each write gets a modification time of its own, so that a
    // cached copy of an earlier file is never taken for it.
    static void write(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the settings file");
        file.write(bytes);
        file.close();
        static int serial = 0;
        QFile stamp(path());
        stamp.open(QIODevice::ReadWrite);
        stamp.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100000 + ++serial),
                          QFileDevice::FileModificationTime);
    }

    static QByteArray read()
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool exists() { return QFile::exists(path()); }

    static QDateTime modified() { return QFileInfo(path()).lastModified(); }

    static QVariant value(const QString &key) { return OpenSettings()->value(key); }
};
