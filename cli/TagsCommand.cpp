// tags: the tag list of a line for the control system's own polling, from the
// line file alone; nothing is sent.
#include "cli/Session.h"

#include "client/base/SafeFile.h"
#include "client/records/TagList.h"

#include <QJsonDocument>

namespace cli {

int Session::tags()
{
    if (!has(Opt::Line))
        return usage(tr("tags needs --line FILE."));
    if (!readLineOptions())
        return ExitUsage;
    if (outputToFile() && !checkOutputPath(value(Opt::Output)))
        return ExitUsage;
    const QList<client::TagRow> rows = client::TagList(*lineFile, lineModules);
    QString text;
    switch (format) {
    case OutputFormat::Csv:
        text = client::TagListCsv(rows);
        break;
    case OutputFormat::Json:
        text = Json(client::TagListJson(rows));
        break;
    case OutputFormat::Influx: // refused for every command but watch
    case OutputFormat::Table: {
        QList<QStringList> cells;
        for (const client::TagRow &r : rows)
            cells << client::TagListCells(r);
        QStringList header;
        for (const QString &c : client::TagListColumns())
            header << c.toUpper();
        text = TableText(header, cells);
        break;
    }
    }
    if (!outputToFile()) {
        print(text);
        return ExitDone;
    }
    const client::Error e = client::WriteWholeFile(value(Opt::Output), text.toUtf8());
    return e.ok() ? ExitDone : fail(e);
}

} // namespace cli
