#include "ui/Fonts.h"

#include "ui/Language.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace {

const QStringList CjkFaces { QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                             QStringLiteral("WenQuanYi Micro Hei") };

} // namespace

QString SansFace()
{
    // No installed face has this name, so Qt always takes the substitutions.
    return QStringLiteral("TQM2410 Sans");
}

QString WindowFace()
{
    return InstalledLanguage() == Language::English ? SansFace() : QStringLiteral("宋体");
}

void registerFontSubstitutions()
{
    // A substitution is only consulted when the family itself is missing, so the
    // real SimSun of a Windows machine still wins there.
    QFont::insertSubstitutions(QStringLiteral("宋体"), CjkFaces);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), CjkFaces);
    QFont::insertSubstitutions(SansFace(),
                               QStringList { QStringLiteral("Liberation Sans"),
                                             QStringLiteral("DejaVu Sans"),
                                             QStringLiteral("Segoe UI"), QStringLiteral("Arial") }
                                       + CjkFaces);
    QFont font = QApplication::font();
    font.setFamilies({ SansFace() });
    QApplication::setFont(font);
}
