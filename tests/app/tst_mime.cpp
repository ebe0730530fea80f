// The line file's type as the desktop sees it once the package registered it:
// a line file's content is application/x-tqm2410-line (which the desktop entry
// opens), a subclass of JSON; any other JSON stays application/json.
#include "client/line/LineFile.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_Mime : public QObject
{
    Q_OBJECT

private slots:
    void lineFileType()
    {
        QTemporaryDir share;
        QVERIFY(QDir().mkpath(share.filePath(QStringLiteral("mime/packages"))));
        QVERIFY(QFile::copy(QStringLiteral(TQM_LINE_MIME_XML),
                            share.filePath(QStringLiteral("mime/packages/tqm2410-line.xml"))));
        QCOMPARE(QProcess::execute(QStringLiteral("update-mime-database"),
                                   { share.filePath(QStringLiteral("mime")) }),
                 0);
        // Read first here: the database is read once per process.
        qputenv("XDG_DATA_DIRS", (share.path() + QStringLiteral(":/usr/share")).toLocal8Bit());

        client::Line line;
        line.name = QStringLiteral("Kiln 2");
        line.link.port = QStringLiteral("COM3");
        for (int a = 1; a <= 32; ++a) {
            client::LineModule m;
            m.name = QStringLiteral("K2-%1").arg(a);
            m.address = a;
            line.modules << m;
        }
        // By content, as the desktop tells a line file from other JSON (its
        // *.json glob names application/json, of which the line file is a
        // subclass; the magic of the subclass wins).
        const QMimeDatabase db;
        const QMimeType type = db.mimeTypeForData(client::LineFileBytes(line));
        QCOMPARE(type.name(), QStringLiteral("application/x-tqm2410-line"));
        QVERIFY(type.inherits(QStringLiteral("application/json")));
        QVERIFY(db.mimeTypeForData(QByteArray("{ \"format\": \"something\" }\n")).name()
                != type.name());
    }
};

QTEST_MAIN(tst_Mime)
#include "tst_mime.moc"
