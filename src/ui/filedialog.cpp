// The open-file dialog of the program.
#include "ui/filedialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/utils.h"
#include "platform/win32/file.h"
#include "platform/win32/resource.h"
#include "storage/files/fspops.h"
#include "storage/files/inifile.h"
#include "ui/childwin.h"
#include "ui/dialogs.h"

namespace {

// Runs the open-file dialog for a descriptor and asks again while the chosen path is unusable.
// file_dialog_run prepares filter, extension, title and folder, publishes them in g_cur and enters
// GetOpenFileNameA. During that call file_dialog_hook receives the dialog's messages and calls the
// descriptor's procedure or file_dialog_default_proc, which work on the state in g_cur. The old
// and the new shell differ in template, in how events arrive and in how the last folder is
// learned, so a change has to be checked for both.
constexpr int kFolderBase = 6796;
constexpr int kRefusedPathMessage = 239;
constexpr int32_t kRefusedPathCode = 1118;

constexpr uint16_t kFileDialogKind = 228;  // the open dialog's kind in the child-window registry
constexpr int kTypeList = 1136, kFolderControl = 1121, kNameField = 1152;
constexpr UINT kFolderChanged = 390;

// State of the dialog that is up. file_dialog_run fills a local one and copies it to g_cur; ofn
// points at a local of that run, so nothing may keep it once the run has returned.
struct Current {
  FileDialogDesc* desc = nullptr;
  OPENFILENAMEA* ofn = nullptr;
  char extension[4] = "";
  std::string tracked_folder;  // old shell: the working folder after the dialog's last command
};
Current g_cur;

}  // namespace

// Returns the length of the text, 0 on failure. The text's last character is taken as the
// separator, so the text must end with it: "Text|*.txt|" has 11 characters and becomes the two
// strings "Text" and "*.txt".
int build_filter(char* out, int size, uint32_t index, const char* text) {
  if (!out || size < 3) return 0;
  std::memset(out, 0, static_cast<size_t>(size));
  // Filling only size - 2 of the cleared buffer leaves zeros behind the text, which form the empty
  // string that ends a filter list.
  int n = index ? load_string(out, size - 2, 6758, static_cast<int>(index)) : str_copy_n(out, text ? text : "", size - 2);
  if (n <= 0) return 0;
  char sep = out[n - 1];
  for (int i = 0; i < n; ++i)
    if (out[i] == sep) out[i] = 0;
  return n;
}

// The buffer must hold 4 bytes. With "Text", "*.html;*.htm", "All", "*.*", entry 0 steps over one
// text and gives "htm", cut at three characters; entry 1 steps over three, meets '*' after the dot
// and gives nothing. An entry past the end of the list gives nothing either.
void filter_default_extension(char* buffer, const char* filter, int entry) {
  buffer[0] = 0;
  if (!filter) return;
  const char* p = filter;
  // Texts 0, 1, 2...: the pattern of entry e is text 2e + 1.
  for (int i = 0; i < 2 * entry + 1 && *p; ++i) p += std::strlen(p) + 1;
  if (!*p) return;
  const char* dot = std::strchr(p, '.');
  if (!dot || dot[1] == '*' || dot[1] == '?') return;
  int k = 0;
  for (const char* q = dot + 1; *q && *q != ';' && k < 3; ++q) buffer[k++] = *q;
  buffer[k] = 0;
}

bool append_default_extension(char* name, int size) {
  if (!name || !name[0] || !g_cur.extension[0]) return false;
  // Only the part after the last backslash counts, so a dot in a folder's name does not pass for
  // an extension.
  const char* leaf = std::strrchr(name, '\\');
  leaf = leaf ? leaf + 1 : name;
  if (!*leaf || std::strchr(leaf, '.')) return false;
  int len = static_cast<int>(std::strlen(name));
  int ext = static_cast<int>(std::strlen(g_cur.extension));
  // Counts the dot and keeps a byte for the terminator: a 5-letter name with "txt" makes 9
  // characters and needs a size of 10.
  if (len + 1 + ext >= size) return false;
  name[len] = '.';
  std::memcpy(name + len + 1, g_cur.extension, static_cast<size_t>(ext) + 1);
  return true;
}

int folder_setting_read(int base, int index, char* buffer, int size) {
  return ini_read_by_ids(buffer, size, base, 0, index, "");
}

void folder_setting_write(int base, int index, const char* folder) { ini_write_by_ids(base, 0, index, folder); }

FileDialogDesc* file_dialog_current() { return g_cur.desc; }
OPENFILENAMEA* file_dialog_params(HWND) { return g_cur.ofn; }

// Returning 0 leaves a message to the system's own handling, so the branches for OK and for a type
// change only adjust the name field and the default extension before the dialog goes on.
UINT_PTR file_dialog_default_proc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    RECT wr;
    GetWindowRect(h, &wr);
    SetWindowPos(h, HWND(), (GetSystemMetrics(SM_CXSCREEN) - (wr.right - wr.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (wr.bottom - wr.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    return 1;
  }
  if (msg != WM_COMMAND || !g_cur.ofn) return 0;
  if (LOWORD(wp) == IDOK) {
    // On the old shell a name that would make the path longer than 259 characters is cut so that
    // folder, name and extension make 258.
    if (!os_has_new_shell()) {
      char typed[MAX_PATH + 1];
      GetDlgItemTextA(h, edt1, typed, sizeof typed);
      std::string name(typed), ext;
      size_t dot = name.find_last_of('.');
      if (dot != std::string::npos) {
        ext = name.substr(dot);
        name.resize(dot);
      }
      char folder[MAX_PATH + 1] = "";
      int c = static_cast<int>(GetCurrentDirectoryA(sizeof folder, folder));
      // A missing extension counts as 4, for a dot and three letters. With a folder of 200
      // characters, a name of 60 and ".txt" the sum is 264, so 54 characters of the name stay and
      // the sum is 258.
      int e = ext.empty() ? 4 : static_cast<int>(ext.size());
      if (c + static_cast<int>(name.size()) + e > 259) {
        int keep = std::max(0, 258 - c - e);
        name.resize(std::min<size_t>(name.size(), static_cast<size_t>(keep)));
        SetDlgItemTextA(h, edt1, (name + ext).c_str());
      }
    }
    // A typed name without extension takes the selected type's, unless it is the last type.
    int types = static_cast<int>(SendDlgItemMessageA(h, cmb1, CB_GETCOUNT, 0, 0));
    int sel = static_cast<int>(SendDlgItemMessageA(h, cmb1, CB_GETCURSEL, 0, 0));
    if (!g_cur.extension[0] && sel >= 0 && sel < types - 1) {
      filter_default_extension(g_cur.extension, g_cur.ofn->lpstrFilter, sel);
      // Until here the parameters point at the local copy in file_dialog_run, which changes to
      // g_cur do not reach.
      g_cur.ofn->lpstrDefExt = g_cur.extension;
    }
    char name[MAX_PATH + 1];
    GetDlgItemTextA(h, edt1, name, sizeof name);
    // A name with wildcards is a pattern, not a file, and gets no extension.
    if (name[0] && !std::strpbrk(name, "*?") && append_default_extension(name, sizeof name)) SetDlgItemTextA(h, edt1, name);
    return 0;
  }
  if (LOWORD(wp) == cmb1 && HIWORD(wp) == CBN_SELCHANGE) {
    int sel = static_cast<int>(SendDlgItemMessageA(h, cmb1, CB_GETCURSEL, 0, 0));
    filter_default_extension(g_cur.extension, g_cur.ofn->lpstrFilter, sel < 0 ? 0 : sel);
    g_cur.ofn->lpstrDefExt = g_cur.extension;
  }
  return 0;
}

namespace {
// Every message of the dialog: it joins the child-window registry while it is up, and on the new
// shell the explorer-style notifications reach the procedure as the commands of the controls
// they stand for.
UINT_PTR file_dialog_hook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  FileDialogDesc* d = g_cur.desc;
  LPOFNHOOKPROC proc = (d && d->procedure) ? d->procedure : file_dialog_default_proc;
  switch (msg) {
    case WM_INITDIALOG: {
      dialog_apply_font(h);
      child_window_register(h, kFileDialogKind, d ? d->title_index : 0);
      // An explorer-style dialog's template is a child of the system's dialog, which loses its
      // context-help button.
      if (HWND parent = window_parent_if_child(h)) {
        LONG ex = GetWindowLongA(parent, GWL_EXSTYLE);
        SetWindowLongA(parent, GWL_EXSTYLE, ex & ~static_cast<LONG>(WS_EX_CONTEXTHELP));
      }
      break;
    }
    case WM_DESTROY: child_window_unregister(h); break;
    case WM_NOTIFY: {
      if (!os_has_new_shell() || !lp) return 0;
      const NMHDR* n = reinterpret_cast<const NMHDR*>(lp);
      switch (n->code) {
        case CDN_TYPECHANGE: return proc(h, WM_COMMAND, MAKEWPARAM(kTypeList, 1), 0);
        case CDN_FILEOK: return proc(h, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        // The default procedure has no branch for this command or the next; they serve a
        // descriptor's own procedure.
        case CDN_FOLDERCHANGE: return proc(h, WM_COMMAND, MAKEWPARAM(kFolderControl, kFolderChanged), 0);
        case CDN_SELCHANGE: return proc(h, WM_COMMAND, MAKEWPARAM(kNameField, EN_CHANGE), 0);
        default: return 0;
      }
    }
    default: break;
  }
  UINT_PTR r = proc(h, msg, wp, lp);
  if (msg == WM_COMMAND && !os_has_new_shell()) {
    char now[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof now, now);
    g_cur.tracked_folder = now;
  }
  return r;
}
}  // namespace

int file_dialog_run(FileDialogDesc* desc, const char* title_text) {
  if (!desc) return 0;
  // A run started from another dialog's procedure puts the outer state back at the end. The early
  // return below needs no restoring, as g_cur is still untouched there.
  Current saved = g_cur;
  char filter[256];
  if (!build_filter(filter, sizeof filter, desc->filter_index, desc->filter_text)) {
    shell_services().show_message(9, 2, "");
    return 0;
  }
  Current cur;
  cur.desc = desc;
  char ext[8] = "";
  // The string table's extension goes first, then the one of the filter's first pattern.
  if (desc->extension_flag) load_string(ext, sizeof ext, 1472, static_cast<int>(desc->extension_index));
  if (!ext[0]) filter_default_extension(ext, filter, 0);
  str_copy_n(cur.extension, ext, sizeof cur.extension);
  char title[64] = "";
  if (title_text && title_text[0])
    str_copy_n(title, title_text, sizeof title);
  else if (desc->title_index)
    load_string(title, sizeof title, 1264, static_cast<int>(desc->title_index));
  char file[MAX_PATH + 1] = "";
  if (desc->initial_name) str_copy_n(file, desc->initial_name, sizeof file);
  char folder[MAX_PATH + 1] = "";
  if (desc->folder_kind == 11) {
    program_folder_path(folder, sizeof folder, false);
  } else if (desc->folder_kind) {
    folder_setting_read(kFolderBase, static_cast<int>(desc->folder_kind), folder, sizeof folder);
    if (!folder[0]) program_folder_path(folder, sizeof folder, false);
  }
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = FindWindowA("QBXMainClass", nullptr);
  ofn.hInstance = platform_program_instance();
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
  ofn.lpstrTitle = title[0] ? title : nullptr;
  ofn.lpstrDefExt = cur.extension;
  ofn.lpfnHook = file_dialog_hook;
  ofn.lCustData = reinterpret_cast<LPARAM>(desc);
  // The new shell's explorer-style dialog has templates of its own: template + 1000, 2000 for
  // the standard one.
  const uint32_t saved_template = desc->template_id;
  uint32_t tmpl = desc->template_id ? desc->template_id : 1000;
  if (os_has_new_shell()) tmpl = desc->template_id ? desc->template_id + 1000 : 2000;
  ofn.lpTemplateName = MAKEINTRESOURCEA(tmpl);
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  if (os_has_new_shell()) ofn.Flags |= OFN_EXPLORER;
  cur.ofn = &ofn;
  g_cur = cur;
  int result = 0;
  // Each pass reuses ofn and the file buffer, so after a refusal the dialog opens with the refused
  // path as its initial name.
  for (;;) {
    if (!GetOpenFileNameA(&ofn)) {
      // Zero means the user cancelled, which ends the run without a message.
      DWORD e = CommDlgExtendedError();
      if (e && e != CDERR_DIALOGFAILURE) {
        shell_services().show_message(91, static_cast<int>(e), "");
      }
      break;
    }
    // Stored before the path is examined, so the folder is remembered even when the file is
    // refused.
    if (desc->folder_kind && desc->folder_kind != 11) {
      // The folder the user ended in: the working folder on the new shell, the folder tracked
      // through the dialog's commands on the old shell.
      char now[MAX_PATH + 1] = "";
      if (os_has_new_shell()) GetCurrentDirectoryA(sizeof now, now);
      else str_copy_n(now, g_cur.tracked_folder.c_str(), sizeof now);
      if (now[0]) folder_setting_write(kFolderBase, static_cast<int>(desc->folder_kind), now);
    }
    FileSpec* spec = nullptr;
    // Cleared so that a refused path leaves no older spec in the slot. Cancelling at the first
    // showing leaves the slot untouched, so callers have to go by the return value.
    if (desc->result) *desc->result = nullptr;
    if (fsp_new_from_path(file, &spec) == 0 && spec && fsp_is_valid(spec)) {
      // The caller owns the spec it gets through the slot; without a slot the spec served only as
      // a check.
      if (desc->result) *desc->result = spec;
      else fsp_dispose(spec);
      result = 1;
      break;
    }
    if (spec) fsp_dispose(spec);
    shell_services().show_message(kRefusedPathMessage, 2, error_text_for_code(kRefusedPathCode));
  }
  g_cur = saved;
  desc->template_id = saved_template;
  return result;
}
