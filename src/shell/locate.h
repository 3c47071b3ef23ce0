// Asking the user where a missing file is: a piece a jump goes to, a library a piece uses, a
// program or document a piece starts. The open-file dialog asks, titled by what is looked for.
//
// Promises: without a person to ask (the headless backend) and without a scripted answer waiting,
// the question answers as cancelled at once; a chosen file is handed back as a new spec, and the
// starting folder (when given) is the current folder only while the dialog is up.
#pragma once

#include "platform/win32/types.h"

class FileSpec;

inline constexpr int kLocatePiece = 1;
inline constexpr int kLocateLibrary = 2;
inline constexpr int kLocateProgram = 3;

// The shell's locate service (ShellServices::locate_file); 1 and a new spec when chosen, else 0.
int locate_file_ask(int kind, const char* name, const char* folder, FileSpec** out);
// The question of the dialog that asks where a library is (its control 200, "Where is library
// %s:") filled in with the library's name, at most 32 characters of it.
void locate_library_question(HWND dialog, const char* name);
