// The open-file dialog (COMDLG32): GetOpenFileNameA and CommDlgExtendedError.
//
// Owns: the program's own file dialog: a file-name field (control 1152), the files of the current
// folder that match the chosen type (list 1120), the folders (list 1121, ".." first), the file
// types of the filter (combo box 1136) and the mapped drives (combo box 1137), OK and Cancel.
// Implemented in src/platform/window/filedlg.cpp over the dialog manager.
//
// Promises:
// - The filter is pairs of zero-terminated texts (description, patterns separated by ';') ended by
//   an empty text; nFilterIndex (from 1) chooses the first type shown and receives the last one.
// - The folder shown first is lpstrInitialDir, else the current folder. Double-clicking a folder,
//   or typing a folder's name or a drive ("D:") and OK, moves there; a typed pattern ("*.txt")
//   becomes the list's pattern. Without OFN_NOCHANGEDIR the current folder follows the dialog.
// - OK with a name: a relative name is taken in the current folder; without an extension it gets
//   lpstrDefExt when given; with OFN_FILEMUSTEXIST (or OFN_PATHMUSTEXIST for its folder) a missing
//   file or folder is reported in a message box and the dialog stays. The full path goes into
//   lpstrFile (nFileOffset, nFileExtension set); a buffer too small fails with FNERR_BUFFERTOOSMALL
//   and puts the size needed in its first two bytes.
// - With OFN_ENABLEHOOK every message goes to lpfnHook first (WM_INITDIALOG with the
//   OPENFILENAMEA as lParam); a non-zero answer skips the dialog's own handling.
// - The result is TRUE for a chosen file; FALSE for Cancel (CommDlgExtendedError 0) or a failure
//   (its code).
#pragma once
#include "platform/win32/dialog.h"
#include "platform/win32/types.h"
#include "platform/win32/window.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_LONGNAMES 0x00200000

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003
#define FNERR_INVALIDFILENAME 0x3002

// Common-dialog control ids.
#define edt1 0x0480
#define lst1 0x0460
#define lst2 0x0461
#define cmb1 0x0470
#define cmb2 0x0471
#define stc1 0x0440
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443

#define CDN_FIRST (0U - 601U)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
#define CDN_FILEOK (CDN_FIRST - 5)
#define CDN_TYPECHANGE (CDN_FIRST - 6)

// The header of a WM_NOTIFY message (lParam points at it).
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
// With OFN_EXPLORER the hook hears of the dialog's events by WM_NOTIFY (lParam an OFNOTIFYA)
// instead of the commands of the dialog's own controls: the selection in the file list changed
// (CDN_SELCHANGE), the folder changed (CDN_FOLDERCHANGE), the file type changed (CDN_TYPECHANGE),
// and OK was pressed (CDN_FILEOK, before the typed name is checked; a non-zero answer keeps the
// dialog open).
struct OFNOTIFYA {
  NMHDR hdr;
  LPOPENFILENAMEA lpOFN;
  LPSTR pszFile;
};

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();
#define GetOpenFileName GetOpenFileNameA
#define OPENFILENAME OPENFILENAMEA
