// The open-file dialog: GetOpenFileNameA over the dialog manager.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/commdlg.h"
#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/resource.h"

namespace {

// Shows an open-file dialog by building a template in memory and running it as a modal dialog, or
// takes a ready answer from the backend without opening a window. GetOpenFileNameA keeps the state
// of one call in a FileDialog on its stack and publishes it through g_dialog, where the dialog
// procedure and the hook calls find it. The procedure fills the lists from the current folder and
// patterns, lets the caller's hook step in, and has on_ok write the chosen path into the caller's
// structure. The outcome is left in g_error for CommDlgExtendedError.
DWORD g_error = 0;

// Writes the byte layout that the dialog manager's template parser reads back, so field order and
// widths must agree with it.
struct Builder {
  std::vector<uint8_t> b;
  // Low byte first, and only the low 16 bits are kept. A coordinate of -5 is thus stored as FB FF
  // and reads back as the short -5.
  void u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const char* s) {
    // Each byte becomes one 16-bit unit as it stands, with no code-page conversion.
    for (; *s; ++s) u16(static_cast<unsigned char>(*s));
    u16(0);
  }
  void align() {
    while (b.size() % 4) b.push_back(0);
  }
  // Begins with padding because the parser looks for each item on a 4-byte boundary. The class is
  // written as 0xFFFF and an ordinal, and the closing zero says that no creation data follows.
  void item(DWORD style, int x, int y, int cx, int cy, int id, int cls, const char* title) {
    align();
    u32(style | WS_CHILD | WS_VISIBLE);
    u32(0);
    u16(static_cast<uint32_t>(x));
    u16(static_cast<uint32_t>(y));
    u16(static_cast<uint32_t>(cx));
    u16(static_cast<uint32_t>(cy));
    u16(static_cast<uint32_t>(id));
    u16(0xFFFF);
    u16(static_cast<uint32_t>(cls));
    text(title);
    u16(0);
  }
};

// A control of the caller's own template (OFN_ENABLETEMPLATE): a standard class by ordinal and
// a text title.
struct ExtraItem {
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0, id = 0, cls = 0;
  std::string title;
};
// The height is added to the standard dialog's own, so the extra controls have room below it.
struct ExtraTemplate {
  int height = 0;
  std::vector<ExtraItem> items;
};

// Reads the controls of the caller's template resource, within its size; false when it has none
// or it is not the DLGTEMPLATE layout this reads (controls of named classes are left out).
bool read_extra_template(const OPENFILENAMEA* ofn, ExtraTemplate* out) {
  if (!(ofn->Flags & OFN_ENABLETEMPLATE) || !ofn->lpTemplateName) return false;
  // Without an instance from the caller, the template is looked up in the running program.
  HMODULE module = ofn->hInstance ? HMODULE(ofn->hInstance) : platform_program_instance();
  HRSRC r = FindResourceA(module, ofn->lpTemplateName, RT_DIALOG);
  if (!r) return false;
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
  const size_t n = SizeofResource(module, r);
  // 18 bytes is the fixed header: two dwords of style, the item count, and four words of position
  // and size.
  if (!p || n < 18) return false;
  size_t at = 0;
  bool ok = true;
  auto u16 = [&]() -> uint32_t {
    // Running past the end clears ok and yields 0, which also ends a text being read.
    if (at + 2 > n) return ok = false, 0u;
    const uint32_t v = uint32_t(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  };
  auto u32 = [&]() { const uint32_t lo = u16(); return lo | (u16() << 16); };
  auto text = [&](std::string* s) {
    // Characters above 255 become '?'. A null target still consumes the text, which is how
    // unwanted fields are skipped.
    for (uint32_t c; ok && (c = u16()) != 0;)
      if (s) s->push_back(c < 256 ? char(c) : '?');
  };
  auto sz_or_ord = [&](std::string* s, int* ord) {
    // Both bytes are examined before moving on, because a plain text must be read from its first
    // character.
    if (at + 2 <= n && p[at] == 0xFF && p[at + 1] == 0xFF) {
      at += 2;
      const int v = int(u16());
      if (ord) *ord = v;
      return;
    }
    text(s);
  };
  const DWORD style = u32();
  (void)u32();
  const uint32_t count = u16();
  (void)u16(), (void)u16(), (void)u16();
  out->height = int(u16());
  sz_or_ord(nullptr, nullptr);  // menu
  sz_or_ord(nullptr, nullptr);  // class
  text(nullptr);                // title
  if (style & DS_SETFONT) {
    (void)u16();
    text(nullptr);
  }
  // The count comes from the resource, so the loop also stops at 64 items or at the first failed
  // read.
  for (uint32_t i = 0; ok && i < count && i < 64; ++i) {
    at = (at + 3) & ~size_t(3);
    ExtraItem it;
    it.style = u32();
    (void)u32();
    it.x = int(int16_t(u16())), it.y = int(int16_t(u16()));
    it.cx = int(u16()), it.cy = int(u16()), it.id = int(u16());
    std::string cls_name;
    sz_or_ord(&cls_name, &it.cls);
    int title_ord = 0;
    sz_or_ord(&it.title, &title_ord);
    const uint32_t extra = u16();
    // A skip past the end is not tested here; the next item's first read fails on it.
    at += extra;
    // A class given by name leaves cls at 0, and the control is dropped because Builder can write
    // only ordinals.
    if (ok && it.cls) out->items.push_back(std::move(it));
  }
  return ok;
}

// Each label is written just before its control, since a label's mnemonic moves the focus to the
// next tab stop in this order.
std::vector<uint8_t> make_template(const char* title, const ExtraTemplate& extra) {
  Builder t;
  t.u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  t.u32(0);
  // 13 is the number of fixed items below and must change with them: the parser reads exactly this
  // many, so a wrong count loses controls or runs off the end.
  t.u16(13 + uint32_t(extra.items.size()));
  t.u16(0);
  t.u16(0);
  t.u16(270);
  t.u16(136 + uint32_t(std::max(0, extra.height)));
  // Two zero words: no menu and the default window class.
  t.u16(0);
  t.u16(0);
  t.text(title);
  // Point size and face must follow the title because DS_SETFONT is set in the style above.
  t.u16(8);
  t.text("MS Sans Serif");
  t.item(SS_LEFT, 6, 6, 90, 9, stc3, 0x82, "File &name:");
  t.item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 16, 90, 12, edt1, 0x81, "");
  t.item(LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 32, 90, 68, lst1, 0x83, "");
  t.item(SS_LEFT, 110, 6, 96, 9, stc1, 0x82, "&Folders:");
  t.item(SS_LEFT | SS_NOPREFIX, 110, 16, 96, 9, stc4, 0x82, "");
  t.item(LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 32, 96, 68, lst2, 0x83, "");
  t.item(SS_LEFT, 6, 104, 90, 9, stc2, 0x82, "List files of &type:");
  t.item(CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 6, 114, 90, 60, cmb1, 0x85, "");
  t.item(SS_LEFT, 110, 104, 96, 9, 0x0444, 0x82, "Dri&ves:");
  t.item(CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 110, 114, 96, 60, cmb2, 0x85, "");
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 214, 6, 50, 14, IDOK, 0x80, "OK");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 214, 24, 50, 14, IDCANCEL, 0x80, "Cancel");
  t.item(SS_LEFT, 214, 44, 50, 9, 0x0445, 0x82, "");
  // The caller's own controls lie below the standard ones.
  for (const ExtraItem& it : extra.items)
    t.item(it.style & ~DWORD(WS_CHILD | WS_VISIBLE), it.x, 136 + it.y, it.cx, it.cy, it.id, it.cls, it.title.c_str());
  return t.b;
}

struct FileDialog {
  OPENFILENAMEA* ofn = nullptr;
  std::vector<std::pair<std::string, std::string>> types;  // description, patterns
  std::string folder;                                      // "C:\dir" or "C:\"
  std::string pattern;                                     // a typed pattern, else the type's
  // Set only after the path has been copied out; a buffer that is too small closes the dialog with
  // this still false and error set.
  bool ok = false;
  DWORD error = 0;
};
// The state of the innermost open dialog. It is compared again after hook calls, since a hook may
// end this dialog or start another.
FileDialog* g_dialog = nullptr;

std::string join(const std::string& folder, const std::string& name) {
  // A root such as "C:\" already ends in a backslash, and a second one must not be added.
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::string full_path(const std::string& p) {
  char buf[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(p.c_str(), sizeof buf, buf, nullptr);
  // On failure, or when the result does not fit, the path is returned as it came.
  if (n == 0 || n >= sizeof buf) return p;
  return std::string(buf, n);
}

bool is_folder(const std::string& p) {
  DWORD a = GetFileAttributesA(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool exists(const std::string& p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A typed pattern goes before the chosen type. The filter index counts from 1, so index 2 selects
// types[1]; an index beyond the list gives "*.*".
std::string current_patterns(const FileDialog& d) {
  if (!d.pattern.empty()) return d.pattern;
  DWORD i = d.ofn->nFilterIndex ? d.ofn->nFilterIndex : 1;
  if (i >= 1 && i <= d.types.size()) return d.types[i - 1].second;
  return "*.*";
}

void fill_lists(HWND h, FileDialog& d) {
  HWND files = GetDlgItem(h, lst1), folders = GetDlgItem(h, lst2);
  // Redrawing is off while the list is refilled, so the file list does not repaint for each name.
  SendMessageA(files, WM_SETREDRAW, FALSE, 0);
  SendMessageA(files, LB_RESETCONTENT, 0, 0);
  SendMessageA(folders, LB_RESETCONTENT, 0, 0);
  WIN32_FIND_DATAA fd;
  std::string pats = current_patterns(d);
  size_t start = 0;
  // Splits at semicolons, with "*.txt; *.doc" giving two searches; leading blanks are trimmed and
  // empty parts ignored.
  while (start <= pats.size()) {
    size_t end = pats.find(';', start);
    std::string p = pats.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    if (!p.empty()) {
      HANDLE f = FindFirstFileA(join(d.folder, p).c_str(), &fd);
      if (f != INVALID_HANDLE_VALUE) {
        do {
          // A file that matches two of the patterns would turn up twice, so it is added only if
          // the exact name is not yet listed.
          if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              SendMessageA(files, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(fd.cFileName)) ==
                  LB_ERR)
            SendMessageA(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fd.cFileName));
        } while (FindNextFileA(f, &fd));
        FindClose(f);
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Folders are searched with "*.*" whatever the file pattern is; otherwise "*.txt" would hide
  // them.
  HANDLE f = FindFirstFileA(join(d.folder, "*.*").c_str(), &fd);
  if (f != INVALID_HANDLE_VALUE) {
    do {
      // "." is left out because it leads nowhere, while ".." stays as the way up.
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strcmp(fd.cFileName, ".") != 0)
        SendMessageA(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fd.cFileName));
    } while (FindNextFileA(f, &fd));
    FindClose(f);
  }
  SendMessageA(files, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(files, nullptr, TRUE);
  SetDlgItemTextA(h, stc4, d.folder.c_str());
  // The drives, with the folder's own chosen.
  HWND drives = GetDlgItem(h, cmb2);
  SendMessageA(drives, CB_RESETCONTENT, 0, 0);
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for drive a, so a mask with bit 2 set adds "c:".
    if (!(mask & (1u << i))) continue;
    char name[3] = {static_cast<char>('a' + i), ':', 0};
    int at = static_cast<int>(SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)));
    if (!d.folder.empty() && std::tolower(static_cast<unsigned char>(d.folder[0])) == name[0])
      SendMessageA(drives, CB_SETCURSEL, at, 0);
  }
}

UINT_PTR call_hook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  FileDialog* d = g_dialog;
  // Without an enabled hook the answer is 0, which callers take as not handled.
  if (!d || !(d->ofn->Flags & OFN_ENABLEHOOK) || !d->ofn->lpfnHook) return 0;
  return d->ofn->lpfnHook(h, msg, wp, lp);
}

bool explorer(const FileDialog& d) { return (d.ofn->Flags & OFN_EXPLORER) != 0; }

// Tells an explorer-style hook of one of the dialog's events; its answer.
UINT_PTR notify_hook(HWND h, FileDialog& d, UINT code) {
  if (!explorer(d)) return 0;
  OFNOTIFYA n{};
  n.hdr.hwndFrom = h;
  n.hdr.code = code;
  n.lpOFN = d.ofn;
  n.pszFile = d.ofn->lpstrFile;
  return call_hook(h, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The folder is stored before the lists are filled from it, and the hook is told last so that it
// sees the new contents.
void move_to(HWND h, FileDialog& d, const std::string& folder) {
  d.folder = full_path(folder);
  if (!(d.ofn->Flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryA(d.folder.c_str());
  fill_lists(h, d);
  notify_hook(h, d, CDN_FOLDERCHANGE);
}

std::string last_part(const std::string& p) {
  size_t s = p.find_last_of("\\/:");
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Back in the name field with the name selected, for the user to correct it.
void select_name(HWND h) {
  if (!IsWindow(h)) return;
  HWND e = GetDlgItem(h, edt1);
  SetFocus(e);
  SendMessageA(e, EM_SETSEL, 0, -1);
}

// OK: true when a file was chosen (lpstrFile filled).
bool on_ok(HWND h, FileDialog& d) {
  char typed[MAX_PATH + 1];
  GetDlgItemTextA(h, edt1, typed, sizeof typed);
  std::string name(typed);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.empty()) return false;
  // A typed wildcard is a new filter, not a file. It stays in force until another type is chosen,
  // and the dialog stays open.
  if (name.find_first_of("*?") != std::string::npos) {
    d.pattern = name;
    fill_lists(h, d);
    return false;
  }
  // A drive letter or a leading backslash makes the name independent of the shown folder; other
  // names are joined to it.
  bool absolute = (name.size() >= 2 && name[1] == ':') || name[0] == '\\';
  std::string path = full_path(absolute ? name : join(d.folder, name));
  // "D:" alone would mean the current folder on that drive, so a backslash is added to reach its
  // root.
  if (name.size() == 2 && name[1] == ':') path = full_path(name + "\\");
  if (is_folder(path)) {
    move_to(h, d, path);
    SetDlgItemTextA(h, edt1, "");
    return false;
  }
  std::string leaf = last_part(path);
  // Only a name without a dot gets the default extension: "notes" with "txt" becomes "notes.txt",
  // and "notes.old" is left alone.
  if (leaf.find('.') == std::string::npos && d.ofn->lpstrDefExt && *d.ofn->lpstrDefExt)
    path += std::string(".") + d.ofn->lpstrDefExt;
  const char* title = d.ofn->lpstrTitle ? d.ofn->lpstrTitle : "Open";
  size_t cut = path.find_last_of('\\');
  // Keeps the backslash for a root: "C:\a.txt" has cut = 2 and gives "C:\", while "C:\dir\a.txt"
  // has cut = 6 and gives "C:\dir".
  std::string parent = cut == std::string::npos ? d.folder : path.substr(0, std::max<size_t>(cut, 2) + (cut <= 2 ? 1 : 0));
  if ((d.ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !is_folder(parent)) {
    MessageBoxA(h, (path + "\nPath does not exist.\nPlease verify the correct path was given.").c_str(), title,
                MB_OK | MB_ICONEXCLAMATION);
    select_name(h);
    return false;
  }
  if ((d.ofn->Flags & OFN_FILEMUSTEXIST) && !exists(path)) {
    MessageBoxA(h, (path + "\nFile not found.\nPlease verify the correct file name was given.").c_str(), title,
                MB_OK | MB_ICONEXCLAMATION);
    select_name(h);
    return false;
  }
  if (!d.ofn->lpstrFile || d.ofn->nMaxFile < path.size() + 1) {
    // The size needed, terminator included, goes into the first two bytes with the low byte first:
    // 300 is stored as 2C 01.
    if (d.ofn->lpstrFile && d.ofn->nMaxFile >= 2) {
      size_t need = path.size() + 1;
      d.ofn->lpstrFile[0] = static_cast<char>(need & 0xFF);
      d.ofn->lpstrFile[1] = static_cast<char>((need >> 8) & 0xFF);
    }
    d.error = FNERR_BUFFERTOOSMALL;
    // True closes the dialog even though nothing was chosen; GetOpenFileNameA then reports
    // d.error.
    return true;
  }
  std::memcpy(d.ofn->lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.find_last_of('\\');
  d.ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = path.find_last_of('.');
  // For "C:\dir\a.txt" the name starts at 7 and the extension at 9. A dot before the name belongs
  // to a folder, and the extension is then 0.
  d.ofn->nFileExtension = static_cast<WORD>((dot == std::string::npos || dot < d.ofn->nFileOffset) ? 0 : dot + 1);
  if (d.ofn->lpstrFileTitle && d.ofn->nMaxFileTitle > 0) {
    std::string t = path.substr(d.ofn->nFileOffset);
    // The title is cut to fit rather than refused, leaving one byte for the terminator.
    size_t n = std::min<size_t>(t.size(), d.ofn->nMaxFileTitle - 1);
    std::memcpy(d.ofn->lpstrFileTitle, t.data(), n);
    d.ofn->lpstrFileTitle[n] = 0;
  }
  d.ok = true;
  return true;
}

// Trims and classifies the typed name as on_ok does, so the two must change together. An empty
// name also counts as true, because it names no file to offer the hook.
bool names_folder_or_pattern(HWND h, const FileDialog& d) {
  char typed[MAX_PATH + 1];
  GetDlgItemTextA(h, edt1, typed, sizeof typed);
  std::string name(typed);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return true;
  bool absolute = (name.size() >= 2 && name[1] == ':') || name[0] == '\\';
  if (name.size() == 2 && name[1] == ':') return true;
  return is_folder(full_path(absolute ? name : join(d.folder, name)));
}

void init(HWND h, FileDialog& d) {
  HWND types = GetDlgItem(h, cmb1);
  for (const auto& t : d.types) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.first.c_str()));
  if (d.types.empty()) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("*.*"));
  DWORD i = d.ofn->nFilterIndex;
  // An index outside the list falls back to the first type and is written back, so the caller's
  // structure agrees with the selection shown.
  if (i < 1 || i > d.types.size()) i = 1;
  d.ofn->nFilterIndex = i;
  SendMessageA(types, CB_SETCURSEL, i - 1, 0);
  std::string start = (d.ofn->lpstrInitialDir && *d.ofn->lpstrInitialDir && is_folder(full_path(d.ofn->lpstrInitialDir)))
                          ? std::string(d.ofn->lpstrInitialDir)
                          : std::string(".");
  d.folder = full_path(start);
  if (d.ofn->lpstrFile && d.ofn->lpstrFile[0] && d.ofn->nMaxFile > 0) {
    // The length is bounded by nMaxFile, because the caller's buffer need not hold a terminator.
    std::string initial(d.ofn->lpstrFile, strnlen(d.ofn->lpstrFile, d.ofn->nMaxFile));
    SetDlgItemTextA(h, edt1, initial.c_str());
  }
  if (!(d.ofn->Flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryA(d.folder.c_str());
  fill_lists(h, d);
}

INT_PTR file_dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  FileDialog* d = g_dialog;
  if (!d) return FALSE;
  if (msg == WM_INITDIALOG) {
    // The controls are filled before the hook sees WM_INITDIALOG, so it can adjust the finished
    // dialog.
    init(h, *d);
    call_hook(h, msg, wp, reinterpret_cast<LPARAM>(d->ofn));
    return TRUE;
  }
  // An explorer-style hook hears of the dialog's own controls through notifications instead.
  if (!(explorer(*d) && msg == WM_COMMAND) && call_hook(h, msg, wp, lp)) return TRUE;
  // The hook may have destroyed the window or changed the active dialog, after which d must not be
  // used.
  if (!IsWindow(h) || g_dialog != d) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  UINT id = LOWORD(wp), code = HIWORD(wp);
  switch (id) {
    case IDOK:
      // Only a name that names a file is offered to an explorer-style hook: a folder or a pattern
      // is the dialog's own business.
      if (!names_folder_or_pattern(h, *d) && notify_hook(h, *d, CDN_FILEOK)) return TRUE;
      if (!IsWindow(h) || g_dialog != d) return TRUE;
      if (on_ok(h, *d)) EndDialog(h, 1);
      return TRUE;
    case IDCANCEL: EndDialog(h, 0); return TRUE;
    case lst1:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        int i = static_cast<int>(SendDlgItemMessageA(h, lst1, LB_GETCURSEL, 0, 0));
        char buf[MAX_PATH + 1] = "";
        // Strictly less than the buffer leaves room for the terminator; a longer name leaves buf
        // empty.
        if (i >= 0 && SendDlgItemMessageA(h, lst1, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof buf))
          SendDlgItemMessageA(h, lst1, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        SetDlgItemTextA(h, edt1, buf);
        if (code == LBN_SELCHANGE) notify_hook(h, *d, CDN_SELCHANGE);
        // A double-click acts as OK, and the order of the tests matters: the hook may refuse, the
        // dialog must still be alive after it, and only then does on_ok run.
        if (code == LBN_DBLCLK && !notify_hook(h, *d, CDN_FILEOK) && IsWindow(h) && g_dialog == d && on_ok(h, *d))
          EndDialog(h, 1);
      }
      return TRUE;
    case lst2:
      if (code == LBN_DBLCLK) {
        int i = static_cast<int>(SendDlgItemMessageA(h, lst2, LB_GETCURSEL, 0, 0));
        char buf[MAX_PATH + 1] = "";
        if (i >= 0 && SendDlgItemMessageA(h, lst2, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof buf)) {
          SendDlgItemMessageA(h, lst2, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
          // Choosing ".." in "C:\dir" joins to "C:\dir\..", which full_path reduces to the parent.
          move_to(h, *d, join(d->folder, buf));
        }
      }
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        // The list counts from 0 and nFilterIndex from 1.
        d->ofn->nFilterIndex = static_cast<DWORD>(SendDlgItemMessageA(h, cmb1, CB_GETCURSEL, 0, 0) + 1);
        d->pattern.clear();
        fill_lists(h, *d);
        notify_hook(h, *d, CDN_TYPECHANGE);
      }
      return TRUE;
    case cmb2:
      if (code == CBN_SELCHANGE) {
        int i = static_cast<int>(SendDlgItemMessageA(h, cmb2, CB_GETCURSEL, 0, 0));
        char buf[8] = "";
        if (i >= 0) SendDlgItemMessageA(h, cmb2, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
        // The entry "c:" gets a backslash so that the move goes to the drive's root.
        if (buf[0]) move_to(h, *d, std::string(buf) + "\\");
      }
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  g_error = 0;
  if (!ofn) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // A scripted answer (the headless backend) stands for the person: the chosen file, or cancel.
  std::string scripted;
  switch (backend().take_file_answer(&scripted)) {
    // A scripted cancel returns FALSE with g_error still 0, just as a cancel by the user does.
    case 0: return FALSE;
    case 1: {
      std::string win = windows_path_for_host_argument(scripted);
      // A length equal to nMaxFile is refused too, as the terminator needs one more byte.
      if (!ofn->lpstrFile || ofn->nMaxFile == 0 || win.size() >= ofn->nMaxFile) {
        g_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
      }
      std::memcpy(ofn->lpstrFile, win.c_str(), win.size() + 1);
      const size_t sep = win.find_last_of("\\/");
      ofn->nFileOffset = static_cast<WORD>(sep == std::string::npos ? 0 : sep + 1);
      const size_t dot = win.find_last_of('.');
      ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
      if (!(ofn->Flags & OFN_NOCHANGEDIR) && sep != std::string::npos)
        SetCurrentDirectoryA(win.substr(0, sep + 1).c_str());
      return TRUE;
    }
    default: break;
  }
  FileDialog d;
  d.ofn = ofn;
  if (const char* f = ofn->lpstrFilter) {
    // Pairs of zero-terminated texts, ended by an empty one (bounded).
    for (int pairs = 0; *f && pairs < 64; ++pairs) {
      std::string desc(f, strnlen(f, 256));
      f += desc.size() + 1;
      std::string pat(f, strnlen(f, 256));
      // A description without a pattern ends the list, and its pair is not added.
      if (pat.empty()) break;
      f += pat.size() + 1;
      d.types.push_back({desc, pat});
    }
  }
  ExtraTemplate extra;
  // A failed read may have collected some controls already, so the partial result is thrown away.
  if (!read_extra_template(ofn, &extra)) extra = ExtraTemplate{};
  std::vector<uint8_t> t = make_template(ofn->lpstrTitle ? ofn->lpstrTitle : "Open", extra);
  // Kept so that an open-file dialog started from within another one's hook gives the outer state
  // back.
  FileDialog* outer = g_dialog;
  g_dialog = &d;
  char saved[MAX_PATH + 1] = "";
  GetCurrentDirectoryA(sizeof saved, saved);
  INT_PTR r = DialogBoxIndirectParamA(ofn->hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(t.data()), ofn->hwndOwner,
                                      file_dialog_proc, reinterpret_cast<LPARAM>(ofn));
  g_dialog = outer;
  // Undoes changes of the current folder made while the dialog was open, for instance by a hook.
  if ((ofn->Flags & OFN_NOCHANGEDIR) && saved[0]) SetCurrentDirectoryA(saved);
  // -1 means that no dialog could be made or that its loop stopped without EndDialog.
  if (r == -1) {
    g_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  if (d.error) {
    g_error = d.error;
    return FALSE;
  }
  // Both are required: Cancel ends with 0, and d.ok confirms that the path was written.
  return (r == 1 && d.ok) ? TRUE : FALSE;
}

// After a FALSE result, 0 here means that the user cancelled and another value that the call
// failed.
DWORD CommDlgExtendedError() { return g_error; }
