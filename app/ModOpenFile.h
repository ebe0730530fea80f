// Hands a web address to the desktop, which opens it with its default program.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands the address to the desktop; its outcome is not examined.
using ShellOpener = std::function<void(const QUrl &url)>;

// Opens target through the desktop's default handler, but only when it is an http or
// https address with a host; anything else (files, scripts, mail, bare host names) is
// not opened and nothing is reported.
void ShellOpen(const QString &target);

// Replaces the hand-over to the desktop (QDesktopServices::openUrl) and returns the one
// in force; an empty function restores the desktop's. Tests record addresses with it
// instead of starting a browser.
ShellOpener SetShellOpener(ShellOpener opener);
