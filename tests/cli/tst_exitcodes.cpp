// The one table from what went wrong to the process exit code, and the one CSV
// rule the command line writes by.
#include "cli/ExitCodes.h"
#include "cli/Output.h"

#include <QtTest>

using client::Error;
using client::ErrorKind;

// Qt Test pairs each slot with its _data slot by name and runs it once per row, so the two must be
// renamed together.
class TestExitCodes : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void csvQuoting_data();
    void csvQuoting();
};

void TestExitCodes::table_data()
{
    // Column names and types must match the QFETCH calls in table(), or the fetch aborts the run.
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("none") << ErrorKind::None << 0;
    QTest::newRow("bad input") << ErrorKind::BadInput << 1;
    // Only a signal cancels a command: 128 + SIGINT when the test had none.
    QTest::newRow("cancelled") << ErrorKind::Cancelled << 130;
    // The six kinds from here to NotOpen share 2, so the exit code alone does not tell them apart.
    QTest::newRow("not found") << ErrorKind::PortNotFound << 2;
    QTest::newRow("permission") << ErrorKind::PortPermission << 2;
    QTest::newRow("busy") << ErrorKind::PortBusy << 2;
    QTest::newRow("gone") << ErrorKind::PortGone << 2;
    QTest::newRow("failure") << ErrorKind::PortFailure << 2;
    QTest::newRow("not open") << ErrorKind::NotOpen << 2;
    QTest::newRow("timeout") << ErrorKind::Timeout << 3;
    QTest::newRow("damaged") << ErrorKind::Damaged << 3;
    QTest::newRow("exception") << ErrorKind::Exception << 4;
    QTest::newRow("verify") << ErrorKind::VerifyFailed << 5;
    QTest::newRow("other module") << ErrorKind::OtherModule << 5;
    QTest::newRow("unrestorable") << ErrorKind::Unrestorable << 5;
    QTest::newRow("write failed") << ErrorKind::WriteFailed << 7;
}

void TestExitCodes::table()
{
    QFETCH(ErrorKind, kind);
    QFETCH(int, exitCode);
    QCOMPARE(cli::ExitCodeFor(kind), exitCode);
    // A detail text and a third argument must not sway the code: even ErrorKind::None with both
    // still gives 0.
    QCOMPARE(cli::ExitCodeFor(Error(kind, QStringLiteral("detail"), 2)), exitCode);
    // The help names every number the table gives.
    QVERIFY(cli::ExitCodesHelp().contains(QStringLiteral("  %1  ").arg(exitCode)));
}

void TestExitCodes::csvQuoting_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("record");

    // An empty last cell keeps its separator, so three cells give two commas.
    QTest::newRow("plain") << QStringList { "1", "25.3", "" } << "1,25.3,";
    QTest::newRow("separator") << QStringList { "a,b", "c" } << "\"a,b\",c";
    // Inner quotes are doubled and the whole cell wrapped: say "hi" becomes "say ""hi""".
    QTest::newRow("quote") << QStringList { "say \"hi\"" } << "\"say \"\"hi\"\"\"";
    QTest::newRow("line end kept, quoted")
            << QStringList { "USB\nserial", "x" } << "\"USB\nserial\",x";
    // A carriage return alone, with no line feed, is enough to force quotes.
    QTest::newRow("carriage return") << QStringList { "a\rb" } << "\"a\rb\"";
}

void TestExitCodes::csvQuoting()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, record);
    // Both functions must give the identical record, with no line end appended, so changing the
    // quoting in just one fails here.
    QCOMPARE(cli::CsvRecord(cells), record);
    QCOMPARE(client::CsvRecord(cells), record);
}

QTEST_GUILESS_MAIN(TestExitCodes)
#include "tst_exitcodes.moc"
