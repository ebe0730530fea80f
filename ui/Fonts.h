// The window asks for the Song face "宋体" everywhere. Where it is not installed
// (Linux), Qt is told which installed faces draw the Chinese texts instead.
#pragma once

// Call once, after the QApplication exists and before the first window is built.
void registerFontSubstitutions();
