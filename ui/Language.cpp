/*
 * Collects a language's translation files, loads them and swaps them for the set installed before.
 * The stored choice and the installed language are separate states: StoreLanguage changes only the
 * setting, and InstalledLanguage follows only when InstallTranslations is called.
 */
#include "ui/Language.h"

#include "serial/PortMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<QTranslator>> &installed()
{
    // Owns the translators: QCoreApplication keeps bare pointers, so each must live here as long
    // as it is installed.
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

Language g_installed = Language::Chinese;

} // namespace

QString LanguageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

Language StoredLanguage()
{
    return StoredLanguageCode() == QLatin1String("en") ? Language::English : Language::Chinese;
}

void StoreLanguage(Language language)
{
    StoreLanguageCode(LanguageCode(language));
}

int InstallTranslations(Language language)
{
    // Taken out of the application first, because clear() destroys them.
    for (const auto &translator : installed())
        QCoreApplication::removeTranslator(translator.get());
    installed().clear();
    // Set even if no file loads below.
    g_installed = language;

    const QString suffix = language == Language::English ? QStringLiteral("_en.qm")
                                                         : QStringLiteral("_zh_CN.qm");
    const QDir resources(QStringLiteral(":/i18n"));
    QStringList files;
    for (const QString &name : resources.entryList({ QLatin1Char('*') + suffix }, QDir::Files))
        files << resources.filePath(name);
    // Qt's own texts (standard buttons, file dialogs), where the system has them.
    if (language == Language::Chinese)
        files << QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                         .filePath(QStringLiteral("qtbase_zh_CN.qm"));

    for (const QString &file : files) {
        auto translator = std::make_unique<QTranslator>();
        // A file that is missing or fails to load is skipped: its translator dies with this round
        // and is not counted.
        if (translator->load(file) && QCoreApplication::installTranslator(translator.get()))
            installed().push_back(std::move(translator));
    }
    return int(installed().size());
}

Language InstalledLanguage()
{
    return g_installed;
}
