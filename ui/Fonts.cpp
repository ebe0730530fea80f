#include "Fonts.h"

#include <QFont>
#include <QStringList>

void registerFontSubstitutions()
{
    // A substitution is only consulted when the family itself is missing, so the
    // real SimSun of a Windows machine still wins there.
    const QStringList faces { QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("WenQuanYi Micro Hei") };
    QFont::insertSubstitutions(QStringLiteral("宋体"), faces);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), faces);
}
