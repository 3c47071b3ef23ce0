// Modules: the program file, native shared libraries loaded at run time, and the program's
// well-known folders (KERNEL32 module subset).
//
// Owns: LoadLibraryA / FreeLibrary / GetProcAddress over dlopen / dlsym (modules are native
// shared objects; loading the same file again gives the same handle and counts a reference),
// GetModuleFileNameA and GetModuleHandleA, and the Windows and System folders.
// Promises: a failed load sets ERROR_MOD_NOT_FOUND (no such file) or ERROR_BAD_EXE_FORMAT (not a
// shared object of this machine); a bare name is looked for in the program's folder, the current
// folder, the System folder and the Windows folder only, never in the host's library path.
#pragma once
#include "platform/win32/types.h"

using FARPROC = intptr_t (*)();

HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Names only (ordinals give ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null: the program file. The text is cut to size - 1 (ERROR_INSUFFICIENT_BUFFER) and the
// number of characters copied is returned.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Null: the program's own module; otherwise a loaded module whose file name (with or without
// its extension) matches without regard to case.
HMODULE GetModuleHandleA(LPCSTR name);

// The Windows folder and the System folder in Windows form, without a trailing separator.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
