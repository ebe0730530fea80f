// Renders the module window, the bus scan window and the restore's question to
// PNGs for a look: `render_commission PREFIX [en]` writes PREFIX-module.png,
// PREFIX-scan.png and PREFIX-restore.png, the module window after a read of a
// simulated module, an offset written and a file compared. Each line of stdout
// gives a window's size beside the screen's available area (run with
// QT_SCALE_FACTOR=1.5 or 2 to see a window fit a small screen).
#include "Fonts.h"
#include "Language.h"
#include "ModuleWindow.h"
#include "ScanWindow.h"
#include "SimHarness.h"
#include "TestApp.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

namespace {

bool save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    QTextStream(stdout) << path << ": " << w->frameGeometry().width() << "x"
                        << w->frameGeometry().height() << " in "
                        << w->screen()->availableSize().width() << "x"
                        << w->screen()->availableSize().height() << '\n';
    return w->grab().save(path, "PNG");
}

bool run(ModuleWindow &w, void (ModuleWindow::*operation)())
{
    QSignalSpy done(&w, &ModuleWindow::operationFinished);
    (w.*operation)();
    return done.count() > 0 || done.wait(20000);
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    const QString prefix
            = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("commission");
    InstallTranslations(argc > 2 && QByteArray(argv[2]) == "en" ? Language::English
                                                                : Language::Chinese);
    registerFontSubstitutions();

    SimProcess sim({ QStringLiteral("--stations"), QStringLiteral("1,5"),
                     QStringLiteral("--failed-channel"), QStringLiteral("3"),
                     QStringLiteral("--no-line-timing"), QStringLiteral("--freeze") });
    if (!sim.started())
        return 1;
    QTemporaryDir dir;
    Dialogs dialogs;
    dialogs.tell = [](QWidget *, const QString &, QMessageBox::Icon) {};
    dialogs.confirm = [](QWidget *, const QString &) { return true; };
    const QString file = dir.filePath(QStringLiteral("module.json"));
    dialogs.saveFile
            = [file](QWidget *, const QString &, const QString &, const QString &) { return file; };
    dialogs.openFile = [file](QWidget *, const QString &, const QString &) { return file; };

    ModuleWindow module(nullptr, dialogs);
    module.show();
    if (!QTest::qWaitForWindowExposed(&module, 5000))
        return 1;
    client::LineSettings s;
    s.port = sim.link();
    module.setTarget(s);
    if (!run(module, &ModuleWindow::readAll) || !run(module, &ModuleWindow::backup))
        return 1;
    module.applyEdit({ module.indexOf(client::Item::Offset, 2) }, 77);
    module.applyEdit({ module.indexOf(client::Item::ErrorOutput, 4) }, 1234);
    if (!run(module, &ModuleWindow::writeChanges))
        return 1;
    module.applyEdit({ module.indexOf(client::Item::Offset, 6) }, quint16(qint16(-15)));
    if (!save(&module, prefix + QStringLiteral("-module.png")))
        return 1;

    ScanWindow scan(nullptr, dialogs);
    scan.show();
    if (!QTest::qWaitForWindowExposed(&scan, 5000)
        || !save(&scan, prefix + QStringLiteral("-scan.png")))
        return 1;

    QStringList lines;
    for (int ch = 1; ch <= client::Channels; ++ch)
        for (client::Item item : { client::Item::InputType, client::Item::Offset })
            lines << ModuleGrid::DifferenceLine(
                    { QString::fromLatin1(client::Info(item).name), ch, 0, 0, quint16(ch), false });
    const std::unique_ptr<QDialog> question(Dialogs::makeListQuestion(
            &module,
            QCoreApplication::translate("ModuleWindow", "将把以下 %1 处不同写入站 %2。写入吗？")
                    .arg(lines.size())
                    .arg(1),
            lines));
    question->show();
    if (!QTest::qWaitForWindowExposed(question.get(), 5000)
        || !save(question.get(), prefix + QStringLiteral("-restore.png")))
        return 1;
    return 0;
}
