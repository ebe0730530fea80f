// Qt's own texts that Qt 6.4's Chinese catalogue (qtbase_zh_CN) lacks, as Qt
// shows them in its file dialog's list: named here for lupdate only (nothing
// includes this file); translated in qtgaps_zh_CN.ts, which InstallTranslations
// loads with the tool's other Chinese texts, after which Qt's catalogue is asked
// first.
#pragma once

#include <QtGlobal>

namespace QtTextGaps {

[[maybe_unused]] constexpr struct
{
    const char *source;
    const char *comment;
} Texts[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "File Folder", "Match Windows Explorer"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Drive", ""),
};

} // namespace QtTextGaps
