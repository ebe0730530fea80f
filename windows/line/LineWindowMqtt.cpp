// Implements windows/line/LineWindowMqtt.h.
#include "windows/line/LineWindowMqtt.h"

#include "client/records/LineMqtt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Loads, checks and stores the MQTT setting, and runs a publisher for as long as the line is
// polled. start() turns the setting into options and creates the publisher, publish() passes
// readings to it, and stop() moves it to a list where it finishes in the background. A new
// publisher waits until that list is empty, so two never compete over the line's status topic.
// updateState derives the label from whichever of these stages applies.
const QString Group = QStringLiteral("LineMqtt/");

// These words are the stored form and must match the ones stored() compares with; a changed word
// would make existing settings load as None.
QString CredentialsName(LineMqttSetting::Credentials c)
{
    switch (c) {
    case LineMqttSetting::Credentials::File:
        return QStringLiteral("file");
    case LineMqttSetting::Credentials::Environment:
        return QStringLiteral("environment");
    case LineMqttSetting::Credentials::None:
        break;
    }
    return QStringLiteral("none");
}

// The counts while the broker is there or away: "已确认 12 条，排队 0 条，丢弃 0 条".
QString Counts(const client::LineMqtt &m)
{
    return LineWindowMqtt::tr("已确认 %1 条，排队 %2 条，丢弃 %3 条")
            .arg(QString::number(m.acknowledged()), QString::number(m.queued()),
                 QString::number(m.dropped()));
}

} // namespace

LineMqttSetting LineMqttSetting::stored()
{
    const QSettings s;
    LineMqttSetting m;
    m.enabled = s.value(Group + QStringLiteral("Enabled"), false).toBool();
    m.broker = s.value(Group + QStringLiteral("Broker")).toString();
    const QString c = s.value(Group + QStringLiteral("Credentials")).toString();
    // A missing or unknown word counts as None.
    m.credentials = c == QLatin1String("file")  ? Credentials::File
            : c == QLatin1String("environment") ? Credentials::Environment
                                                : Credentials::None;
    m.credentialsFile = s.value(Group + QStringLiteral("CredentialsFile")).toString();
    // The member's own default serves as the fallback, so a missing key keeps the standard
    // variable name.
    m.userVariable = s.value(Group + QStringLiteral("UserVariable"), m.userVariable).toString();
    m.passwordVariable
            = s.value(Group + QStringLiteral("PasswordVariable"), m.passwordVariable).toString();
    bool ok = false;
    const int bound = s.value(Group + QStringLiteral("QueueBound")).toInt(&ok);
    // Text that is no number, or a bound below 1, leaves the default of 10000 in place.
    if (ok && bound >= 1)
        m.queueBound = bound;
    return m;
}

void LineMqttSetting::store() const
{
    QSettings s;
    s.setValue(Group + QStringLiteral("Enabled"), enabled);
    s.setValue(Group + QStringLiteral("Broker"), broker.trimmed());
    s.setValue(Group + QStringLiteral("Credentials"), CredentialsName(credentials));
    s.setValue(Group + QStringLiteral("CredentialsFile"), credentialsFile);
    s.setValue(Group + QStringLiteral("UserVariable"), userVariable.trimmed());
    s.setValue(Group + QStringLiteral("PasswordVariable"), passwordVariable.trimmed());
    s.setValue(Group + QStringLiteral("QueueBound"), queueBound);
}

// Gives either options or a problem in words. The file or the environment is read on each call, so
// a changed password is picked up at the next start without touching the setting.
LineMqttSetting::Made LineMqttSetting::options() const
{
    const mqtt::ParsedTarget target = mqtt::ParseTarget(broker);
    if (!target.target)
        return { std::nullopt, target.problem };
    mqtt::Publisher::Options options;
    options.target = *target.target;
    options.queueBound = queueBound;
    mqtt::ReadCredentials read;
    switch (credentials) {
    // Nothing is read here: the problem stays empty and the options go out without credentials.
    case Credentials::None:
        break;
    case Credentials::File:
        if (credentialsFile.trimmed().isEmpty())
            return { std::nullopt, LineWindowMqtt::tr("没有填写用户名和密码所在的文件") };
        read = mqtt::CredentialsFrom(credentialsFile.trimmed());
        break;
    case Credentials::Environment:
        read = mqtt::CredentialsFromEnvironment(userVariable.trimmed(), passwordVariable.trimmed());
        // Asked for, they must be there: an anonymous connection is not what was meant.
        if (read.problem.isEmpty() && !read.credentials)
            read.problem = LineWindowMqtt::tr("环境变量 %1 没有设置").arg(userVariable.trimmed());
        break;
    }
    // One check covers both sources, so a failed read stops here instead of going on without a
    // login.
    if (!read.problem.isEmpty())
        return { std::nullopt, read.problem };
    options.credentials = read.credentials;
    return { options, {} };
}

LineWindowMqtt::LineWindowMqtt(QWidget *window, Dialogs dialogs,
                               std::function<void(const QString &)> note)
    : QObject(window)
    , m_window(window)
    , m_dialogs(std::move(dialogs))
    , m_note(std::move(note))
    , m_setting(LineMqttSetting::stored())
    , m_refresh(new QTimer(this))
{
    m_button = new QPushButton(tr("MQTT…"), window);
    m_button->setObjectName(QStringLiteral("lineMqttButton"));
    m_button->setToolTip(
            tr("轮询时把每个模块的读数发布到 MQTT broker（主题 前缀/线路/模块，保留，QoS 1）"));
    connect(m_button, &QPushButton::clicked, this, [this] {
        QDialog *dialog = makeDialog();
        // Set here and not in makeDialog, so whoever else calls makeDialog decides how long its
        // dialog lives; otherwise it goes with the window that is its parent.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    m_state = new QLabel(window);
    m_state->setObjectName(QStringLiteral("lineMqttState"));
    // Acknowledgements come on their own: the counts follow them.
    m_refresh->setInterval(1000);
    connect(m_refresh, &QTimer::timeout, this, &LineWindowMqtt::updateState);
    updateState();
}

// Defined here because the header only declares client::LineMqtt, and the unique_ptr members need
// the complete type to destroy it.
LineWindowMqtt::~LineWindowMqtt() = default;

void LineWindowMqtt::setSetting(const LineMqttSetting &setting)
{
    m_setting = setting;
    m_setting.store();
    // A running publisher keeps the options it was made with, so a new setting takes effect only
    // through a stop and a start. The new publisher normally has to wait for the old one's
    // goodbye.
    if (m_active) {
        stop();
        start(m_line);
    }
    updateState();
}

void LineWindowMqtt::start(const client::Line &line)
{
    // Set even when publishing is off or fails, since it records that the line is polled:
    // setSetting can then turn publishing on in the middle of polling.
    m_active = true;
    m_line = line;
    // A second start while a publisher exists only refreshes the line and the label.
    if (m_mqtt || !m_setting.enabled) {
        updateState();
        return;
    }
    const LineMqttSetting::Made made = m_setting.options();
    QString problem = made.problem;
    if (made.options) {
        // The publisher is given m_line, not the caller's object, so later assignments to m_line
        // reach it.
        m_mqtt = std::make_unique<client::LineMqtt>(m_line, *made.options,
                                                    [this](const QString &t) {
                                                        m_note(t);
                                                        updateState();
                                                    });
        // The goodbye of the line's last publisher goes first: its "offline"
        // must not come after this one's "online".
        m_deferred = !m_ending.empty();
        if (!m_deferred)
            problem = m_mqtt->start();
        // Dropping the publisher makes publishing() false and lets publish() return at once, while
        // the polling goes on.
        if (!problem.isEmpty())
            m_mqtt.reset();
    }
    if (!problem.isEmpty())
        m_dialogs.tell(m_window, tr("不发布到 MQTT：%1").arg(problem), QMessageBox::Warning);
    // Also runs for a deferred publisher, so its queue count keeps up while it waits.
    if (m_mqtt)
        m_refresh->start();
    updateState();
}

void LineWindowMqtt::publish(const client::Line &line, const client::ModuleReading &reading)
{
    if (!m_mqtt)
        return;
    // The tags and names as they are now; the line's own level of the topics
    // stays the one its status went out on until the polling starts again.
    const QString name = m_line.name;
    m_line = line;
    m_line.name = name;
    m_mqtt->publish(reading);
    updateState();
}

void LineWindowMqtt::stop()
{
    m_active = false;
    m_refresh->stop();
    if (!m_mqtt) {
        updateState();
        return;
    }
    // The plain pointer stays valid after the move below, because moving a unique_ptr does not
    // move the object it owns.
    client::LineMqtt *ending = m_mqtt.get();
    // A publisher stopped while still waiting must not be started by an earlier one's end.
    m_deferred = false;
    m_ended = tr("MQTT：正在结束发布…");
    // Ownership passes to the list before the end is requested, so m_mqtt is free for a new start
    // while this one finishes.
    m_ending.push_back(std::move(m_mqtt));
    ending->finishLater([this, ending] {
        // The counts are taken now, while the publisher still exists, and kept as text for the
        // label.
        m_ended = tr("MQTT：已停止发布（%1）").arg(Counts(*ending));
        // Gone once its signal is over.
        QTimer::singleShot(0, this, [this, ending] {
            std::erase_if(m_ending, [ending](const auto &p) { return p.get() == ending; });
            // The waiting publisher starts only after the last goodbye: with two still ending, the
            // first to finish finds the list not empty and leaves the start to the second.
            if (m_mqtt && m_deferred && m_ending.empty()) {
                m_deferred = false;
                // The same failure handling as in start(), needed again because a deferred start
                // reports its problem only here, after start() has returned.
                if (const QString problem = m_mqtt->start(); !problem.isEmpty()) {
                    m_mqtt.reset();
                    m_refresh->stop();
                    m_dialogs.tell(m_window, tr("不发布到 MQTT：%1").arg(problem),
                                   QMessageBox::Warning);
                }
            }
            updateState();
            emit ended();
        });
        updateState();
    });
    updateState();
}

QString LineWindowMqtt::stateText() const
{
    return m_state->text();
}

// A current publisher comes first, then the result of the last end, then the plain setting. After
// a stop the final counts therefore stay visible, even if publishing has since been switched off.
void LineWindowMqtt::updateState()
{
    QString text;
    if (m_mqtt) {
        const QString address = m_mqtt->options().target.address();
        if (m_mqtt->connecting())
            text = tr("MQTT：正在连接 %1（排队 %2 条）")
                           .arg(address, QString::number(m_mqtt->queued()));
        else if (m_mqtt->away())
            text = tr("MQTT：%1 不可达：%2（%3）").arg(address, m_mqtt->reason(), Counts(*m_mqtt));
        else
            text = tr("MQTT：已连接 %1（%2）").arg(address, Counts(*m_mqtt));
    } else if (!m_ended.isEmpty()) {
        text = m_ended;
    } else if (m_setting.enabled) {
        text = tr("MQTT：轮询时发布");
    } else {
        text = tr("MQTT：不发布");
    }
    m_state->setText(text);
    m_state->setToolTip(m_setting.broker.isEmpty() ? QString() : m_setting.broker);
}

QDialog *LineWindowMqtt::makeDialog()
{
    auto *dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("lineMqttDialog"));
    dialog->setWindowTitle(tr("发布到 MQTT"));
    auto *enabled = new QCheckBox(tr("轮询时发布每个模块的读数"), dialog);
    enabled->setObjectName(QStringLiteral("mqttEnabled"));
    enabled->setChecked(m_setting.enabled);
    auto *broker = new QLineEdit(m_setting.broker, dialog);
    broker->setObjectName(QStringLiteral("mqttBroker"));
    broker->setPlaceholderText(QStringLiteral("mqtt://broker:1883/plant"));
    broker->setToolTip(tr("mqtt://主机[:端口]/前缀，或 mqtts://（TLS，用系统的证书）；"
                          "每个模块发布到 前缀/线路/模块，线路状态在 前缀/线路/status"));
    auto *credentials = new QComboBox(dialog);
    credentials->setObjectName(QStringLiteral("mqttCredentials"));
    credentials->addItem(tr("无（匿名）"), int(LineMqttSetting::Credentials::None));
    credentials->addItem(tr("来自文件"), int(LineMqttSetting::Credentials::File));
    credentials->addItem(tr("来自环境变量"), int(LineMqttSetting::Credentials::Environment));
    // Found by the stored enum value and not by position, so the entries can be reordered without
    // selecting the wrong source.
    credentials->setCurrentIndex(credentials->findData(int(m_setting.credentials)));
    auto *file = new QLineEdit(m_setting.credentialsFile, dialog);
    file->setObjectName(QStringLiteral("mqttCredentialsFile"));
    file->setToolTip(tr("第一行是用户名，第二行是密码"));
    auto *browse = new QPushButton(tr("浏览…"), dialog);
    browse->setObjectName(QStringLiteral("mqttBrowse"));
    connect(browse, &QPushButton::clicked, dialog, [this, dialog, file] {
        const QString path
                = m_dialogs.openFile(dialog, tr("用户名和密码所在的文件"), tr("所有文件 (*)"));
        if (!path.isEmpty())
            file->setText(path);
    });
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browse);
    auto *user = new QLineEdit(m_setting.userVariable, dialog);
    user->setObjectName(QStringLiteral("mqttUserVariable"));
    auto *password = new QLineEdit(m_setting.passwordVariable, dialog);
    password->setObjectName(QStringLiteral("mqttPasswordVariable"));
    auto *queue = new QSpinBox(dialog);
    queue->setObjectName(QStringLiteral("mqttQueue"));
    // The range must come before the value: a spin box starts with a maximum of 99 and would cut a
    // bound of 10000 down to that.
    queue->setRange(1, 10000000);
    queue->setValue(m_setting.queueBound);
    queue->setSuffix(tr(" 条"));
    queue->setToolTip(tr("broker 不可达时保留的消息数；超出时丢弃最早的并计数"));
    auto *note = new QLabel(tr("密码不保存在设置中：它来自文件或环境变量。"), dialog);
    note->setWordWrap(true);
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("mqttProblem"));
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00000"));

    auto *form = new QFormLayout;
    form->addRow(enabled);
    form->addRow(tr("Broker 地址"), broker);
    form->addRow(tr("用户名和密码"), credentials);
    form->addRow(tr("文件"), fileRow);
    form->addRow(tr("用户名变量"), user);
    form->addRow(tr("密码变量"), password);
    form->addRow(tr("离线队列上限"), queue);
    // Only the fields of the chosen source can be edited. The others keep their text, which is
    // stored too, so switching back loses nothing.
    const auto showSource = [=] {
        const auto c = LineMqttSetting::Credentials(credentials->currentData().toInt());
        file->setEnabled(c == LineMqttSetting::Credentials::File);
        browse->setEnabled(c == LineMqttSetting::Credentials::File);
        user->setEnabled(c == LineMqttSetting::Credentials::Environment);
        password->setEnabled(c == LineMqttSetting::Credentials::Environment);
    };
    connect(credentials, &QComboBox::currentIndexChanged, dialog, showSource);
    // The current entry was set before the signal was connected, so the first state has to be
    // applied by hand.
    showSource();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
        // Collected into a separate setting, so a rejected entry leaves m_setting and the store as
        // they were.
        LineMqttSetting s;
        s.enabled = enabled->isChecked();
        s.broker = broker->text().trimmed();
        s.credentials = LineMqttSetting::Credentials(credentials->currentData().toInt());
        s.credentialsFile = file->text().trimmed();
        s.userVariable = user->text().trimmed();
        s.passwordVariable = password->text().trimmed();
        s.queueBound = queue->value();
        // A setting that cannot publish is said here, not at the next poll.
        if (s.enabled) {
            if (const QString why = s.options().problem; !why.isEmpty()) {
                problem->setText(why);
                return;
            }
        }
        // Stores the setting and, during polling, restarts the publisher before the dialog closes.
        setSetting(s);
        dialog->accept();
    });
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    dialog->resize(dialog->sizeHint().expandedTo(QSize(560, 0)));
    return dialog;
}
