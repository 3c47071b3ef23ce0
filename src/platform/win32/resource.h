// Resources of the program: string table, message catalogue, version and binary resources.
//
// Owns: the resource tables compiled into the program from resources/ (format: docs/resources.md)
// and the functions that find and load them.
//
// Promises:
// - The program's module handle is platform_program_instance() (a fixed nonzero value); a null
//   module handle also means the program. Other modules have no resources here: finding in them
//   fails.
// - Types and names are numbers (MAKEINTRESOURCEA, or a "#123" string) or strings, compared
//   case-insensitively. FindResourceA returns null when there is no such resource.
// - LoadResource returns a handle whose LockResource gives the resource's bytes (read-only, valid
//   for the whole run); SizeofResource their count; FreeResource does nothing.
// - LoadStringA copies at most size - 1 bytes of string `id`, terminates it and returns the bytes
//   copied; 0 (with an empty buffer when size > 0) when the string does not exist or size < 1.
// - Resource handles from LoadResource are not memory blocks: only LockResource and FreeResource
//   take them (LockResource of a GlobalAlloc handle gives that block's address).
#pragma once
#include "platform/win32/types.h"

// (the drawing header spells MAKEINTRESOURCEA the same way, token for token)
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

// The program's own module (what GetModuleHandleA(NULL) and the entry's instance give).
HINSTANCE platform_program_instance();

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC res);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC res);
BOOL FreeResource(HGLOBAL loaded);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
