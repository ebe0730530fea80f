// The one JSON reader of the files the tool reads (line files, backups): Qt's
// parser for the syntax, and a scan of the text for what Qt lets pass. Qt keeps
// the last of two equal keys silently ("address": 1, "address": 2 reads 2), and
// takes \u0000 or \n inside a text, which would cut a port's path or split a
// recording's row. Both are refused by the key's place.
#pragma once

#include "client/base/ClientError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

namespace client {

// The document, or BadInput: not JSON (with the byte), a key given twice in one
// object ("\"modules[2].address\": given twice"), or a control character in a
// key or a text (its place and the character's code).
Result<QJsonDocument> ParseStrictJson(const QByteArray &json);

// The first control character (U+0000 to U+001F, U+007F to U+009F) in text, or -1.
qsizetype ControlCharacterAt(const QString &text);

} // namespace client
