// Implements client/base/StrictJson.h: the one JSON reader of the files the tool reads
// (line files, backups).
#include "client/base/StrictJson.h"

#include <QCoreApplication>
#include <QJsonParseError>
#include <QSet>

#include <optional>

namespace client {

namespace {

// Walks text that Qt's parser has taken, keeping the place of each value as the
// readers name it: "modules[2].channels[0].tag".
class Scanner
{
public:
    explicit Scanner(const QByteArray &text)
        : m_text(text)
    {
    }

    std::optional<QString> fault;

    // Run this only on text that QJsonDocument::fromJson has accepted: the walk checks no syntax
    // and steps over colons and closing brackets without looking at them.
    void run()
    {
        // Qt's parser takes a UTF-8 byte order mark, so the walk must step over it. Otherwise
        // value() would see its first byte, treat the text as a plain number or word and stop at
        // the first delimiter, leaving the rest unchecked.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_at = 3;
        skipSpace();
        value(QString());
    }

private:
    // A key's control characters as the JSON escape: the message never carries them.
    static QString Place(const QString &where, QString key)
    {
        for (qsizetype at; (at = ControlCharacterAt(key)) >= 0;)
            key.replace(at, 1,
                        QStringLiteral("\\u")
                                + QString::number(key.at(at).unicode(), 16)
                                          .rightJustified(4, QLatin1Char('0')));
        return where.isEmpty() ? key : where + QLatin1Char('.') + key;
    }

    // Only the first fault is kept. Setting it also ends the walk, since value() and both
    // container loops test it. An empty place is the top-level value.
    void fail(const QString &place, const QString &why)
    {
        if (!fault)
            fault = QCoreApplication::translate("client::StrictJson", "\"%1\": %2")
                            .arg(place.isEmpty() ? QCoreApplication::translate("client::StrictJson",
                                                                               "the file")
                                                 : place,
                                 why);
    }

    // The '\0' past the end matches no bracket, quote or comma, so callers need no bounds test of
    // their own.
    char peek() const { return m_at < m_text.size() ? m_text.at(m_at) : '\0'; }

    void skipSpace()
    {
        while (m_at < m_text.size()) {
            const char c = m_text.at(m_at);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    // Expects m_at on the value's first byte, and after a full walk leaves it past any trailing
    // space, so that object() and array() find a comma or their closing bracket next.
    void value(const QString &place)
    {
        if (fault)
            return;
        switch (peek()) {
        case '{':
            object(place);
            break;
        case '[':
            array(place);
            break;
        case '"': {
            const QString s = string();
            checkText(place, s);
            break;
        }
        // The delimiter itself is left for the caller: after "12," m_at stands on the comma.
        default: // a number, true, false or null: up to the next delimiter
            while (m_at < m_text.size()) {
                const char c = m_text.at(m_at);
                if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n'
                    || c == '\r')
                    break;
                ++m_at;
            }
            break;
        }
        skipSpace();
    }

    // Each level of nesting is a level of recursion through value(); Qt's parser has its own
    // nesting limit and has already refused deeper text.
    void object(const QString &place)
    {
        ++m_at; // {
        skipSpace();
        // Duplicates have to be found in the text, because a QJsonObject holds one value per key
        // and no longer shows that there were two. The set belongs to this one object, so sibling
        // objects may repeat each other's keys.
        QSet<QString> keys;
        while (!fault && m_at < m_text.size() && peek() != '}') {
            const QString key = string();
            const QString at = Place(place, key);
            // Checked before the duplicate test, so a repeated key with a control character is
            // reported for the character.
            checkText(at, key, true);
            if (keys.contains(key))
                fail(at, QCoreApplication::translate("client::StrictJson", "given twice"));
            keys.insert(key);
            skipSpace();
            ++m_at; // :
            skipSpace();
            value(at);
            if (peek() == ',') {
                ++m_at;
                skipSpace();
            }
        }
        ++m_at; // }
    }

    void array(const QString &place)
    {
        ++m_at; // [
        skipSpace();
        int index = 0;
        while (!fault && m_at < m_text.size() && peek() != ']') {
            value(QStringLiteral("%1[%2]").arg(place).arg(index++));
            if (peek() == ',') {
                ++m_at;
                skipSpace();
            }
        }
        ++m_at; // ]
    }

    // A string at m_at, its escapes decoded (two spellings of one key are one key).
    QString string()
    {
        ++m_at; // "
        // Plain bytes are gathered and decoded as a run: a UTF-8 character of several bytes would
        // be broken if each byte were converted alone.
        QByteArray raw;
        QString out;
        const auto flush = [&] {
            out += QString::fromUtf8(raw);
            raw.clear();
        };
        while (m_at < m_text.size()) {
            const char c = m_text.at(m_at++);
            if (c == '"')
                break;
            if (c != '\\') {
                raw += c;
                continue;
            }
            // The bytes before the escape must go out first, or the decoded character would land
            // ahead of them.
            flush();
            const char e = m_at < m_text.size() ? m_text.at(m_at++) : '\0';
            switch (e) {
            case 'b':
                out += QChar(u'\b');
                break;
            case 'f':
                out += QChar(u'\f');
                break;
            case 'n':
                out += QChar(u'\n');
                break;
            case 'r':
                out += QChar(u'\r');
                break;
            case 't':
                out += QChar(u'\t');
                break;
            // Four hex digits make one UTF-16 unit. A character beyond U+FFFF comes as two
            // escapes, whose units are appended in turn and form the surrogate pair.
            case 'u': {
                bool ok = false;
                const ushort code = m_text.mid(m_at, 4).toUShort(&ok, 16);
                m_at += 4;
                out += QChar(ok ? code : 0xFFFD);
                break;
            }
            default: // " \ /
                out += QLatin1Char(e);
                break;
            }
        }
        flush();
        return out;
    }

    void checkText(const QString &place, const QString &text, bool key = false)
    {
        const qsizetype at = ControlCharacterAt(text);
        if (at < 0)
            return;
        // Padded to four digits: a DEL character reads U+007F.
        const QString code = QString::number(text.at(at).unicode(), 16)
                                     .rightJustified(4, QLatin1Char('0'))
                                     .toUpper();
        fail(place,
             key ? QCoreApplication::translate("client::StrictJson",
                                               "the key holds the control character U+%1")
                             .arg(code)
                 : QCoreApplication::translate("client::StrictJson",
                                               "holds the control character U+%1")
                             .arg(code));
    }

    // A reference, not a copy: the bytes must outlive the scanner, as they do in ParseStrictJson.
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

} // namespace

// The index of the first character in U+0000 to U+001F or U+007F to U+009F, or -1 if there is
// none, as in an empty text. Tabs and line breaks count as control characters too.
qsizetype ControlCharacterAt(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return i;
    }
    return -1;
}

Result<QJsonDocument> ParseStrictJson(const QByteArray &json)
{
    QJsonParseError parseError;
    // Qt's parser goes first because the scanner relies on well-formed text.
    QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Error(
                ErrorKind::BadInput,
                QCoreApplication::translate("client::StrictJson", "not a JSON file (%1 at byte %2)")
                        .arg(parseError.errorString(), QString::number(parseError.offset)));
    Scanner scan(json);
    scan.run();
    // The document parsed, but a key given twice or a control character in a key or string still
    // refuses the whole file.
    if (scan.fault)
        return Error(ErrorKind::BadInput, *scan.fault);
    return doc;
}

} // namespace client
