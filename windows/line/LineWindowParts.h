// What the line window's files share: the table's columns and colours, the texts
// of limits and channels as typed or pasted, and one undoable edit of the line.
#pragma once

#include "client/line/LineFile.h"

#include <QColor>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace linewindow {

enum Column { Name, Station, HardwareId, LastPoll, LastAnswer, State, FirstChannel };

inline const QColor FailedColour(255, 190, 190);
inline const QColor AlarmColour(255, 215, 140);
inline const QColor MissedColour(215, 215, 215);
// A module not as planned, or another module in its place.
inline const QColor PlanColour(205, 195, 255);

inline QString LimitText(const std::optional<double> &limit)
{
    return limit ? QLocale().toString(*limit, 'f', 1) : QString();
}

inline std::optional<double> ParseLimit(const QString &text, bool *ok)
{
    *ok = true;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    double v = QLocale().toDouble(t, ok);
    if (!*ok)
        v = QLocale::c().toDouble(t, ok);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

// "3", "CH3", "ch 3", "K2-A CH3", "K2-A/CH3": the channel (1..20) and the module
// named, if any; channel 0 when the text is none of these. A bare number counts
// only where `bare` allows it.
inline std::pair<QString, int> ChannelDesignation(const QString &text, bool bare)
{
    static const QRegularExpression named(
            QStringLiteral("^(?:(.+?)\\s*[/ ]\\s*)?CH\\s*(\\d{1,2})$"),
            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(QStringLiteral("^\\d{1,2}$"));
    const QString t = text.trimmed();
    int channel = 0;
    QString module;
    if (const auto m = named.match(t); m.hasMatch()) {
        module = m.captured(1).trimmed();
        channel = m.captured(2).toInt();
    } else if (bare && number.match(t).hasMatch()) {
        channel = t.toInt();
    }
    if (channel < 1 || channel > client::Channels)
        return { QString(), 0 };
    return { module, channel };
}

// Rows and cells of tab-separated text as a spreadsheet copies it.
inline QList<QStringList> Cells(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    QList<QStringList> rows;
    for (const QString &l : lines)
        rows << l.split(QLatin1Char('\t'));
    return rows;
}

inline const QString LastLineKey = QStringLiteral("Config/LastLineFile");

// One edit of the line, undone and done again as a whole.
class LineChange : public QUndoCommand
{
public:
    LineChange(client::Line before, client::Line after, const QString &what,
               std::function<void(const client::Line &)> apply)
        : QUndoCommand(what)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_apply(std::move(apply))
    {
    }
    void undo() override { m_apply(m_before); }
    void redo() override { m_apply(m_after); }
    // Modules added, removed, moved or at another station.
    bool changesRows() const
    {
        if (m_before.modules.size() != m_after.modules.size())
            return true;
        for (qsizetype i = 0; i < m_before.modules.size(); ++i)
            if (m_before.modules.at(i).address != m_after.modules.at(i).address)
                return true;
        return false;
    }

private:
    client::Line m_before;
    client::Line m_after;
    std::function<void(const client::Line &)> m_apply;
};

// The trend's span while it follows: 300 polls, at least a minute.
inline qint64 FollowSpanMs(double intervalSeconds)
{
    return std::max<qint64>(60000, qint64(intervalSeconds * 1000 * 300));
}

} // namespace linewindow
