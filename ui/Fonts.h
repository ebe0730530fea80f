// The faces the tool draws with. The main window asks for the Song face "宋体"
// in Chinese; where it is not installed (Linux), Qt is told which installed
// faces draw the Chinese texts instead. English is drawn in a Latin sans face at
// the same sizes, and the windows beyond the classic one use that sans face in
// both languages (its Chinese characters come from the CJK faces).
#pragma once

#include <QString>

// Call once, after the QApplication exists and before the first window is
// built: the substitutions, and the sans face as the application's font.
void registerFontSubstitutions();

// The tool's own name for its sans face: the first installed of Liberation Sans
// (narrow enough for the main window's fixed captions), DejaVu Sans, Segoe UI
// and Arial, then the CJK faces for Chinese.
QString SansFace();
// The main window's face for the language installed: the Song face for
// Chinese, SansFace() for English.
QString WindowFace();
