/*
 * Sends web addresses through one replaceable function, kept in a static that ShellOpen calls and
 * SetShellOpener swaps.
 */
#include "app/ModOpenFile.h"

#include <QDesktopServices>

namespace {

void openWithDesktop(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

ShellOpener &currentOpener()
{
    static ShellOpener opener = openWithDesktop;
    return opener;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")
            && !url.host().isEmpty();
}

} // namespace

void ShellOpen(const QString &target)
{
    // Strict parsing: an address that needs repairing is not the one the link shows.
    const QUrl url(target, QUrl::StrictMode);
    if (isWebAddress(url))
        currentOpener()(url);
}

ShellOpener SetShellOpener(ShellOpener opener)
{
    // Moving leaves the stored function unspecified, so it must be assigned again before the next
    // call.
    ShellOpener previous = std::move(currentOpener());
    currentOpener() = opener ? std::move(opener) : ShellOpener(openWithDesktop);
    return previous;
}
