// Implements windows/shared/ReportNames.h: the names a commissioning report carries that
// the module does not hold.
#include "windows/shared/ReportNames.h"

#include "serial/PortMap.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

// The module window's texts: the questions are its own.
struct Texts
{
    // Gives Texts a tr() that looks its strings up in the ModuleWindow translation context.
    Q_DECLARE_TR_FUNCTIONS(ModuleWindow)
};

// Returns the stored answer for key, or asks and stores what is typed. Blank text counts as no
// answer: a blank stored value is asked for again, and a blank reply is handled like a cancel,
// storing nothing.
std::optional<QString> Remembered(const Dialogs &dialogs, QWidget *parent, const QString &key,
                                  const QString &question)
{
    const QString stored = OpenSettings()->value(key).toString().trimmed();
    if (!stored.isEmpty())
        return stored;
    const std::optional<QString> typed = dialogs.askText(parent, question, QString());
    if (!typed || typed->trimmed().isEmpty())
        return std::nullopt;
    OpenSettings()->setValue(key, typed->trimmed());
    return typed->trimmed();
}

} // namespace

std::optional<ReportNames> AskReportNames(const Dialogs &dialogs, QWidget *parent)
{
    ReportNames names;
    const auto who = Remembered(dialogs, parent, QStringLiteral("Config/Operator"),
                                Texts::tr("操作员姓名（写入报告，之后不再询问）："));
    if (!who)
        return std::nullopt;
    // Each answer is stored before the next question comes. Cancelling here returns nothing but
    // keeps the operator, so the next call goes on with the project.
    const auto project = Remembered(dialogs, parent, QStringLiteral("Config/Project"),
                                    Texts::tr("项目名称（写入报告，之后不再询问）："));
    if (!project)
        return std::nullopt;
    const auto location = Remembered(dialogs, parent, QStringLiteral("Config/Location"),
                                     Texts::tr("安装地点（写入报告，之后不再询问）："));
    if (!location)
        return std::nullopt;
    return ReportNames { *who, *project, *location };
}
