// A report's texts in the language asked for, for the time of its making.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

// The report's texts in a language for the time of one report: Chinese installs
// the client's Chinese texts and Qt's own, English is the texts' own language.
// The command line's messages stay as they are.
class ReportLanguage
{
public:
    explicit ReportLanguage(const QString &code)
    {
        if (code != QLatin1String("zh"))
            return;
        for (const QString &file : { QStringLiteral(":/i18n/client_zh_CN.qm"),
                                     QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                                             .filePath(QStringLiteral("qtbase_zh_CN.qm")) }) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(file) && QCoreApplication::installTranslator(translator.get()))
                m_installed.push_back(std::move(translator));
        }
    }
    ~ReportLanguage()
    {
        for (const auto &translator : m_installed)
            QCoreApplication::removeTranslator(translator.get());
    }

private:
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};
