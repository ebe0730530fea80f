// Writes the tool's icon as PNG files for the desktop's icon theme:
//   render_icons DIR SIZE... -> DIR/SIZExSIZE/apps/tqm2410.png
#include "ui/AppIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Sizes are handled in order and the first failure ends the run with 1; icons already written
// stay.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_icons DIR SIZE...\n");
        return 1;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for text that is no number, so the lower bound refuses that too.
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "render_icons: bad size %s\n", argv[i]);
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        // mkpath comes first because save does not create folders; it also succeeds when the
        // folder exists.
        if (!QDir().mkpath(dir) || !tqmAppIconImage(size).save(dir + "/tqm2410.png", "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
