// The tool's language. Chinese, the windows' own texts, whatever the system's
// language; English when chosen in the menu. The choice is kept in the settings
// file, [Config] Language = zh | en (another value, or none, means zh).
#pragma once

#include <QString>

enum class Language { Chinese, English };

Language StoredLanguage();
void StoreLanguage(Language language);
// "zh" or "en", as stored.
QString LanguageCode(Language language);

// Installs the translations of every part of the tool for the language, in place
// of those installed before: for English the windows' texts (their source is
// Chinese), for Chinese the messages of the module client and the serial layer
// (their source is English, for the command line). They are the .qm files in the
// resources under :/i18n whose names end in "_en" or "_zh_CN". Returns how many
// were installed.
int InstallTranslations(Language language);
// The language of the last InstallTranslations (Chinese before any).
Language InstalledLanguage();
