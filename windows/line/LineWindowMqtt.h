// The line window's live values to an MQTT broker: the setting (the broker's
// address, where the user name and password come from, the queue's bound), kept
// in the settings store without a password; while the line is polled, its
// readings published through client::LineMqtt, as watch --line --mqtt does; and
// the broker's state in the window (connecting, connected, away, what is queued
// and dropped). Nothing of it waits for the broker: the polls go on whatever
// it does.
#pragma once

#include "client/line/LineFile.h"
#include "client/line/LinePoll.h"
#include "client/records/mqtt/MqttPublisher.h"
#include "windows/shared/Dialogs.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QPushButton;
class QTimer;

namespace client {
class LineMqtt;
}

struct LineMqttSetting
{
    enum class Credentials { None, File, Environment };

    bool enabled = false;
    QString broker; // mqtt://HOST[:PORT]/PREFIX or mqtts://...
    Credentials credentials = Credentials::None;
    // File: its first line the user name, its second the password.
    QString credentialsFile;
    // Environment: the names of the variables that hold them.
    QString userVariable = QLatin1String(mqtt::UserVariable);
    QString passwordVariable = QLatin1String(mqtt::PasswordVariable);
    int queueBound = 10000;

    // [LineMqtt] of the settings store; never a password.
    static LineMqttSetting stored();
    void store() const;

    struct Made
    {
        std::optional<mqtt::Publisher::Options> options;
        QString problem; // in words, when none
    };
    // The publisher's options: the address parsed, the user name and password
    // read from where the setting says.
    Made options() const;

    bool operator==(const LineMqttSetting &) const = default;
};

class LineWindowMqtt : public QObject
{
    Q_OBJECT
public:
    // `note` hears the broker's comings and goings in words (the window's status).
    LineWindowMqtt(QWidget *window, Dialogs dialogs, std::function<void(const QString &)> note);
    ~LineWindowMqtt() override;

    // "MQTT…", which opens the setting, and the broker's state beside it.
    QPushButton *settingButton() const { return m_button; }
    QLabel *stateLabel() const { return m_state; }

    const LineMqttSetting &setting() const { return m_setting; }
    // Stored; a publisher under way starts again with it.
    void setSetting(const LineMqttSetting &setting);
    // The dialog that edits the setting, not yet shown (for the button, tests and
    // pictures); accepted, its setting is taken.
    QDialog *makeDialog();

    // The line's polling starts: publishing too when the setting says so. A
    // setting that cannot be used is told, and the polls go on without it.
    void start(const client::Line &line);
    // A reading of the polled line (the line as it is now: its tags and module
    // names; its name in the topics stays the one of the start).
    void publish(const client::Line &line, const client::ModuleReading &reading);
    // The polling ends: "offline" on the line's status topic and what is queued
    // sent, without waiting.
    void stop();
    bool publishing() const { return m_mqtt != nullptr; }
    const client::LineMqtt *publisher() const { return m_mqtt.get(); }
    QString stateText() const;

signals:
    // A publisher's end is over (for tests: its "offline" went out, or the bound passed).
    void ended();

private:
    void updateState();

    QWidget *m_window;
    Dialogs m_dialogs;
    std::function<void(const QString &)> m_note;
    LineMqttSetting m_setting;
    bool m_active = false; // the line is polled
    bool m_deferred = false; // m_mqtt starts once the last goodbye is over
    // The line the publisher reads, as the window last gave it.
    client::Line m_line;
    std::unique_ptr<client::LineMqtt> m_mqtt;
    // Publishers saying goodbye; each goes once its end is over.
    std::vector<std::unique_ptr<client::LineMqtt>> m_ending;
    QString m_ended; // what the last end said of the counts
    QPushButton *m_button;
    QLabel *m_state;
    QTimer *m_refresh;
};
