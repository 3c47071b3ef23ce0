// Basic types of the Win32 subset the program is written against.
//
// Owns: the integer types, the 32-bit handle types, the small geometry records and the word
// macros. Every handle is a 32-bit id into a typed table of the platform layer (never a pointer),
// so stored records and interface blocks that keep a handle in 32 bits keep their exact layout.
// WPARAM, LPARAM and LRESULT are pointer-sized because messages carry pointers in-process.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- integer types -------------------------------------------------------------------------
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using SIZE_T = size_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using INT_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// ---- handles -------------------------------------------------------------------------------
// A handle is a 32-bit id; 0 is the null handle. Ids are made by the handle tables of the platform
// layer and carry a generation, so a stale handle is detected rather than followed. Distinct tags
// make distinct C++ types: an HWND cannot be passed where an HDC is wanted.
template <class Tag>
struct Handle32 {
  uint32_t id = 0;
  constexpr Handle32() = default;
  constexpr Handle32(std::nullptr_t) {}
  constexpr explicit Handle32(uint32_t v) : id(v) {}
  constexpr explicit operator bool() const { return id != 0; }
  constexpr bool operator!() const { return id == 0; }
  friend constexpr bool operator==(Handle32, Handle32) = default;
};

struct HandleTagGdiObject;
using HGDIOBJ = Handle32<HandleTagGdiObject>;

// GDI objects share one table; each kind is its own type that widens to HGDIOBJ implicitly and
// narrows from it only explicitly (as `(HBITMAP)SelectObject(...)` does).
template <class Tag>
struct GdiHandle : Handle32<Tag> {
  using Handle32<Tag>::Handle32;
  constexpr GdiHandle() = default;
  constexpr explicit GdiHandle(HGDIOBJ o) : Handle32<Tag>(o.id) {}
  constexpr operator HGDIOBJ() const { return HGDIOBJ(this->id); }
};

#define Q5W_HANDLE(name) \
  struct HandleTag##name; \
  using name = Handle32<HandleTag##name>
#define Q5W_GDI_HANDLE(name) \
  struct HandleTag##name; \
  using name = GdiHandle<HandleTag##name>

Q5W_HANDLE(HANDLE);      // kernel objects: open files, find handles, modules' resources
Q5W_HANDLE(HGLOBAL);     // movable memory
Q5W_HANDLE(HWND);
Q5W_HANDLE(HDC);
Q5W_HANDLE(HMENU);
Q5W_HANDLE(HCURSOR);
Q5W_HANDLE(HINSTANCE);
Q5W_HANDLE(HRSRC);
Q5W_HANDLE(HACCEL);
Q5W_HANDLE(HKEY);
Q5W_GDI_HANDLE(HBITMAP);
Q5W_GDI_HANDLE(HBRUSH);
Q5W_GDI_HANDLE(HPEN);
Q5W_GDI_HANDLE(HFONT);
Q5W_GDI_HANDLE(HRGN);
Q5W_GDI_HANDLE(HPALETTE);
using HLOCAL = HGLOBAL;
using HICON = HCURSOR;
using HMODULE = HINSTANCE;
using HFILE = int32_t;

// The raw 32-bit value of a handle, for messages and stored fields that carry it as a number.
template <class Tag>
constexpr uint32_t handle_value(Handle32<Tag> h) { return h.id; }

#define INVALID_HANDLE_VALUE (HANDLE(0xFFFFFFFFu))
#define HFILE_ERROR ((HFILE)-1)

// ---- records -------------------------------------------------------------------------------
struct POINT {
  LONG x;
  LONG y;
};
struct POINTS {
  SHORT x;
  SHORT y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// ---- word macros ---------------------------------------------------------------------------
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xFF))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xFF))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xFF)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xFF))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xFFFF)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xFFFF))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// ---- a few error numbers used everywhere (the rest stand with the file layer) ----------------
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_CANCELLED 1223L
