// The cells of a recording's lines as the reader takes them: quotes, numbers,
// times, status cells and the info lines. Used by the reader alone; inline, since
// the reader runs through them for every cell of a day's recording.
#pragma once

#include "client/base/Texts.h"
#include "client/records/RecordingReader.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <optional>

namespace client::recordingcells {

constexpr int Columns = 2 + Channels;

// The cells of one line, quotes undone; empty on a quote left open.
inline std::optional<QStringList> SplitCells(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (quoted)
        return std::nullopt;
    cells << cell;
    return cells;
}

inline const char *Find(const char *from, const char *to, char c)
{
    return from < to ? static_cast<const char *>(std::memchr(from, c, std::size_t(to - from)))
                     : nullptr;
}

// The separator that ends the cell starting at p (quotes as SplitCells takes
// them); null when no separator follows it.
inline const char *CellEnd(const char *p, const char *end)
{
    bool quoted = false;
    bool empty = true; // nothing of the cell yet: a quote opens
    for (; p < end; ++p) {
        const char c = *p;
        if (quoted) {
            if (c == '"') {
                if (p + 1 < end && p[1] == '"')
                    ++p;
                else
                    quoted = false;
            }
            empty = false;
        } else if (c == '"' && empty) {
            quoted = true;
        } else if (c == ',') {
            return p;
        } else {
            empty = false;
        }
    }
    return nullptr;
}

// The text of one cell, its quotes undone as SplitCells does.
inline QByteArray CellText(QByteArrayView cell)
{
    if (!cell.contains('"'))
        return cell.toByteArray();
    QByteArray text;
    bool quoted = false;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (quoted) {
            if (c != '"')
                text += c;
            else if (i + 1 < cell.size() && cell[i + 1] == '"')
                text += cell[++i];
            else
                quoted = false;
        } else if (c == '"' && text.isEmpty()) {
            quoted = true;
        } else {
            text += c;
        }
    }
    return text;
}

// Where the record that starts at pos ends: its line end. A row is one line
// whatever quotes it holds, so that a quote left open costs that row alone.
// -1 when the bytes so far do not tell (atEnd: no more come).
inline qsizetype RecordEnd(QByteArrayView buf, qsizetype pos, bool atEnd)
{
    const char *d = buf.data();
    const qsizetype n = buf.size();
    const char *nl = Find(d + pos, d + n, '\n');
    return nl ? nl - d : (atEnd ? n : -1);
}

// The status cell (trimmed) against the row's values, into the outcome and
// `reopened`; false for a status that is not a poll's outcome or a "reopened"
// without values.
inline bool TakeStatus(QByteArrayView status, const ChannelValues &values, PollOutcome &outcome,
                bool &reopened)
{
    if (status == QByteArrayView(ReopenedStatus.data(), ReopenedStatus.size())) {
        for (const auto &v : values) {
            if (v)
                return false;
        }
        outcome = PollOutcome::missed(Error(ErrorKind::PortGone));
        reopened = true;
        return true;
    }
    if (&outcome.values != &values)
        outcome.values = values;
    reopened = false;
    return ReadOutcome(status, outcome);
}

// A value cell as QLocale::c() reads it (empty: no value); false for what is no
// number of at most 16 bits of tenths.
inline bool TakeValue(const QString &text, std::optional<qint16> &value)
{
    const QString cell = text.trimmed();
    value.reset();
    if (cell.isEmpty())
        return true;
    bool ok = false;
    const double degrees = QLocale::c().toDouble(cell, &ok);
    if (!ok || !std::isfinite(degrees))
        return false;
    const double tenths = std::round(degrees * 10.0);
    if (tenths < -32768.0 || tenths > 32767.0)
        return false;
    value = static_cast<qint16>(tenths);
    return true;
}

// A row's time: ISO 8601 as the tool writes it, or the local time of a
// spreadsheet recording ("2027-01-04 20:15:21.053").
inline QDateTime RecordedTime(const QString &text)
{
    const QDateTime iso = ParseIsoTime(text);
    if (iso.isValid())
        return iso;
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The row as QDateTime and QStrings read it: every form they take.
inline std::optional<WatchRow> ParseRow(const QString &line, bool ofLine)
{
    const auto cells = SplitCells(line);
    const int first = ofLine ? 3 : 1; // the first channel's column
    if (!cells || cells->size() != Columns + first - 1)
        return std::nullopt;
    WatchRow row;
    row.time = RecordedTime(cells->at(0));
    if (!row.time.isValid())
        return std::nullopt;
    if (ofLine) {
        row.module = cells->at(1).trimmed();
        bool ok = false;
        row.station = cells->at(2).trimmed().toInt(&ok);
        if (row.module.isEmpty() || !ok || row.station < 0 || row.station > 255)
            return std::nullopt;
    }
    ChannelValues values {};
    for (int i = 0; i < Channels; ++i) {
        if (!TakeValue(cells->at(first + i), values[i]))
            return std::nullopt;
    }
    if (!TakeStatus(cells->last().trimmed().toUtf8(), values, row, row.reopened))
        return std::nullopt;
    return row;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline int Digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!IsDigit(p[i]))
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
inline qint64 DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + doe - 719468;
}

inline int DaysInMonth(int y, int m)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// "-12.3", "25", "0.5" as CsvLine writes them (and the like); false for any other
// form, which the slow reading takes or refuses.
inline bool FastTenths(QByteArrayView cell, qint16 &out)
{
    const char *p = cell.data();
    const qsizetype n = cell.size();
    qsizetype i = p[0] == '-' ? 1 : 0;
    const qsizetype start = i;
    int whole = 0;
    for (; i < n && IsDigit(p[i]) && i - start < 4; ++i)
        whole = whole * 10 + (p[i] - '0');
    const qsizetype digits = i - start;
    if (digits < 1 || (i < n && IsDigit(p[i])) || (digits > 1 && p[start] == '0'))
        return false; // none, more than four, or a leading zero
    int tenth = 0;
    if (i < n) {
        if (p[i] != '.' || i + 2 != n || !IsDigit(p[i + 1]))
            return false;
        tenth = p[i + 1] - '0';
    }
    int tenths = whole * 10 + tenth;
    if (start)
        tenths = -tenths;
    if (tenths < -32768 || tenths > 32767)
        return false;
    out = qint16(tenths);
    return true;
}

inline bool FastStation(QByteArrayView cell, int &out)
{
    const qsizetype n = cell.size();
    if (n < 1 || n > 3 || (n > 1 && cell[0] == '0'))
        return false;
    out = Digits(cell.data(), int(n));
    return out >= 0 && out <= 255;
}

// What QString::trimmed would make of it is what trimming the bytes makes: its
// ends are plain ASCII (a non-ASCII space is trimmed by QString alone).
inline bool TrimsAsBytes(QByteArrayView cell)
{
    return cell.isEmpty() || (uchar(cell.front()) < 0x80 && uchar(cell.back()) < 0x80);
}

// What a "# key: value" line says; other comment lines say nothing.
inline void ReadInfoLine(QByteArrayView line, RecordingInfo &info)
{
    const QString text = QString::fromUtf8(line.sliced(1)).trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const QString key = text.left(colon).trimmed();
    const QString value = text.mid(colon + 1).trimmed();
    bool ok = false;
    if (key == infokey::Station) {
        const int station = value.toInt(&ok);
        if (ok && station >= 0 && station <= 255)
            info.station = station;
    } else if (key == infokey::HardwareId) {
        const uint id = value.section(QLatin1Char(' '), 0, 0).toUInt(&ok);
        if (ok && id <= 0xFFFF)
            info.hardwareId = quint16(id);
    } else if (key == infokey::Port || key == infokey::Link) {
        info.port = OneLine(value);
    } else if (key == infokey::Line) {
        info.lineName = OneLine(value);
    } else if (key == infokey::Tags) {
        auto cells = SplitCells(value);
        if (!cells)
            return;
        // As the writer keeps them: one line each, trimmed.
        for (QString &cell : *cells)
            cell = OneLine(cell);
        if (!cells->first().isEmpty())
            info.tags << *cells;
    }
}

} // namespace client::recordingcells
