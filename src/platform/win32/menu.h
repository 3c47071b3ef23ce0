// Menus (USER32): menu bars, pull-down and pop-up menus, the system menu and accelerator tables.
//
// Owns: every menu made by CreateMenu/CreatePopupMenu (and the per-window system menus), their
// items, the drawing of a window's menu bar in the classic look, and the modal menu loop that
// runs pull-downs from the mouse (a click on the bar), from the keyboard (Alt or F10 alone, Alt
// with an item's mnemonic letter, Alt+Space for the system menu) and from TrackPopupMenu.
// Implemented in src/platform/window/menu.cpp.
//
// Promises:
// - Flags and messages carry their Windows values. A menu item is addressed by command id
//   (MF_BYCOMMAND, searched through sub-menus too) or by position (MF_BYPOSITION).
// - The menu loop sends WM_INITMENU once and WM_INITMENUPOPUP before each pull-down opens
//   (lParam high word 1 for the system menu); a chosen item is posted as WM_COMMAND (its id in
//   the low word of wParam) or, for items of a system menu, as WM_SYSCOMMAND. Disabled and
//   greyed items and separators cannot be chosen. Escape closes one level; a click outside
//   closes the menu.
// - A menu set on a window with SetMenu belongs to the window and is destroyed with it; a menu
//   in no window is the caller's to destroy (DestroyMenu also destroys its sub-menus).
// - Texts are kept at most 255 bytes; a tab separates the item text from its key text, which is
//   drawn right-aligned.
#pragma once
#include "platform/win32/types.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_UNHILITE 0x00000000L
#define MF_SYSMENU 0x00002000L
#define MF_MOUSESELECT 0x00008000L

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// Accelerator tables.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
using LPACCEL = ACCEL*;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// With MF_BITMAP `item` carries an HBITMAP value (reinterpret_cast of its handle_value).
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR item);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR item);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR item);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a sub-menu of the item
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps the sub-menu
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);  // the previous MF_CHECKED state, or -1
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);  // the previous state, or -1
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // -1 for no such item
int GetMenuItemCount(HMENU menu);                       // -1 for no menu
UINT GetMenuItemID(HMENU menu, int position);           // -1 for a pop-up item or none
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buf, int size, UINT flags);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);  // the frame is recomputed (the client area shrinks or grows)
BOOL DrawMenuBar(HWND hwnd);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rc);
LONG GetMenuCheckMarkDimensions();

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
HACCEL LoadAcceleratorsA(HINSTANCE inst, LPCSTR name);  // RT_ACCELERATOR: 8-byte entries, 0x80 ends
// WM_KEYDOWN/WM_SYSKEYDOWN (virtual keys) and WM_CHAR (characters) matching an entry become
// WM_COMMAND (high word 1) sent to `hwnd`; answers whether the message was translated.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, const MSG* msg);

#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define ModifyMenu ModifyMenuA
#define GetMenuString GetMenuStringA
#define CreateAcceleratorTable CreateAcceleratorTableA
#define LoadAccelerators LoadAcceleratorsA
#define TranslateAccelerator TranslateAcceleratorA

// ---- platform-side helpers (not Win32) -------------------------------------------------------
// Whether a menu loop is running (tests and the main loop may ask).
bool menu_loop_active();
