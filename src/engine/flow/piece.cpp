// Opening and closing a piece (see piece.h).
#include "engine/flow/piece.h"

#include <cstring>
#include <string>

#include "engine/engine_services.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/errors.h"
#include "foundation/memhandle.h"
#include "foundation/strings.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "platform/file/host_path.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysvar.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/files/inifile.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/world.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"
#include "ui/progress.h"

namespace {

// Opens and closes the single piece that can be loaded at a time, kept in g_piece and in record
// slot 1. open_piece copies the caller's specs, opens the record file, attaches its world, opens
// its libraries, restores or starts the user records, and sets up the window last. Once the spec
// is copied, a failed open goes through close_record, which empties g_piece again. The title
// functions read slot 1 and g_piece.spec, so they need an opened piece to give more than a
// fallback. locate_file_on_search_path changes the current folder while it searches and then puts
// it back.
constexpr int kVarSearchPath = 8353;

CurrentPiece g_piece;
bool g_ever_opened = false;

constexpr int kPieceSlot = 1;
constexpr int kOpeningText = 6720;  // the progress window's text, then one detail line per stage
constexpr uint32_t kPropResume = 0x2000308;
constexpr uint16_t kTagWindowTitle = 20;
constexpr int32_t kErrPathNotFound = 3;
constexpr int kStrUntitled = 1508;
constexpr int kSubtypeConditional = 8;    // a conditional response under an interaction
constexpr uint16_t kExprCondition = 1011;

// Gives a copy the caller must dispose. A null source, a failed allocation and a failed copy all
// give null, and a half-made copy is disposed here.
FileSpec* spec_copy(FileSpec* from) {
  if (!from) return nullptr;
  FileSpec* to = fsp_new();
  if (to && fsp_copy(to, from) != 0) {
    fsp_dispose(to);
    return nullptr;
  }
  return to;
}

// Takes the pointer by reference and nulls it, so disposing the same field twice does no harm.
void dispose(FileSpec*& s) {
  if (s) fsp_dispose(s);
  s = nullptr;
}

// Shared by the normal close and by a failed open. A slot of 0 means the piece's file is already
// closed or was not opened, so only the libraries, the variable slot and the specs are dealt with.
void close_record() {
  libraries_close_all();
  if (g_piece.slot) {
    world_release(kPieceSlot);
    (void)rec_file_close(kPieceSlot);
    world_clear_entry(kPieceSlot);
  }
  // Outside the slot test because open_piece makes the piece current before its file opens, so a
  // failed open has to undo this as well.
  vars_set_current_piece_slot(0);
  g_piece.slot = 0;
  g_piece.open = false;
  dispose(g_piece.spec);
  dispose(g_piece.records);
}

void report_open_error(FileSpec* spec, int32_t e) {
  if (e == kErrCancelled) return;
  char name[kFspPathMax + 1] = {};
  if (spec) fsp_get_name(spec, name, sizeof name);
  const char* text = error_text_for_code(e);
  show_message(15, 1, name, text ? text : "");
}

// False when the file is still in its place.
bool root_resumes() { return node_get_prop(node_id(kPieceSlot, 1), kPropResume) != 0; }

void set_up_window() {
  char title[411] = {};
  piece_window_title(title, sizeof title);
  const HWND main = HWND(shell_services().main_window());
  // Without a main window the rest of the set-up is skipped, but open_piece still reports success.
  if (!main) return;
  SetWindowTextA(main, title);
  shell_services().presentation_window_place(0, 0, 0);  // sized and placed as the piece gives
  presentation_window_set(main);
  presentation_services().screen_window_set(handle_value(main));
  ex_broadcast_code(kModShown);
  // The loop's first message gives the engine its first passes.
  PostMessageA(main, WM_TIMER, 2, 0);
}

}  // namespace

// The result is a spec of its own that the caller must dispose. The search works on a clone, so
// the spec passed in stays as it was.
FileSpec* locate_file_on_search_path(const FileSpec* spec) {
  if (!spec) return nullptr;
  FileSpec* wanted = fsp_clone(spec);
  if (!wanted) return nullptr;
  const std::string piece_folder = fsp_current_piece_folder() ? fsp_current_piece_folder() : "";
  FileSpec* saved = fsp_new();
  // The old folder is put back at the end only if it could be read here.
  const bool have_saved = saved && fs_get_current_folder(0, saved) == 0;
  FileSpec* here = nullptr;
  if (!piece_folder.empty() && fsp_new_from_path(piece_folder.c_str(), &here) == 0 && here) (void)fs_set_current_folder(here);
  FileSpec* found = nullptr;
  ExprValue v;
  value_init(&v);
  sysvar_get(0, kVarSearchPath, 0, &v);
  // A variable that holds something other than text counts as an empty list, which skips the path
  // search.
  const std::string list = value_type(&v) == VT_TEXT ? fn_text(&v) : std::string();
  value_free(&v);
  if (!list.empty()) (void)fs_find_in_path_list(wanted, list.c_str(), &found);
  if (!found && !piece_folder.empty()) {
    char folder[kFspPathMax + 1] = {};
    if (fsp_get_folder(wanted, folder, sizeof folder) != 0) folder[0] = 0;
    // A file named with another folder is not redirected: one given in D:\media is not looked for
    // in a piece folder C:\course. The comparison ignores case.
    if (!folder[0] || ansi_equal_nocase(folder, piece_folder)) {
      FileSpec* c = fsp_clone(wanted);
      if (c) {
        c->set_folder(piece_folder.c_str());
        if (fsp_exists(c)) found = c;
        else fsp_dispose(c);
      }
    }
  }
  if (!found) (void)fs_find_in_standard_folders(wanted, &found);
  // A clone is returned because `wanted` is disposed below.
  if (!found && fsp_exists(wanted)) found = fsp_clone(wanted);
  if (have_saved) (void)fs_set_current_folder(saved);
  if (saved) fsp_dispose(saved);
  if (here) fsp_dispose(here);
  fsp_dispose(wanted);
  return found;
}

const CurrentPiece& current_piece() { return g_piece; }
bool piece_ever_opened() { return g_ever_opened; }

// Returns 0 or the error that stopped the opening. The caller must not pass the spec held in
// g_piece, because closing the old piece disposes it before the copy is made.
int32_t open_piece(FileSpec* spec, FileSpec* records, int mode) {
  if (g_piece.slot) close_piece(0);
  g_piece.spec = spec_copy(spec);
  if (!g_piece.spec) return kErrOutOfMemory;
  g_piece.slot = kPieceSlot;
  RecordOpenRequest req;
  req.spec = g_piece.spec;
  req.slot = kPieceSlot;
  req.kind = kKindPiece;
  // The piece is the current one before its world opens, so the world loads its variable index.
  vars_set_current_piece_slot(kPieceSlot);
  // A large piece shows its opening in the progress window.
  LongWorkProgress progress(fsp_file_size(g_piece.spec), 3, kOpeningText);
  int32_t e = rec_file_open(req);
  if (!e) {
    // The three stages show texts 6721, 6722 and 6723 under the window's own text 6720.
    progress.step(0, kOpeningText + 1);
    e = world_attach(kPieceSlot);
    // The file did open, so it is closed here; close_record will skip it because the slot is
    // cleared below.
    if (e) (void)rec_file_close(kPieceSlot);
  }
  if (e) {
    g_piece.slot = 0;
    progress.finish();
    report_open_error(spec, e);
    close_record();
    return e;
  }
  g_piece.open = true;
  char folder[kFspPathMax + 1] = {};
  if (fsp_get_folder(g_piece.spec, folder, sizeof folder) == 0) fsp_set_current_piece_folder(folder);
  progress.step(1, kOpeningText + 2);
  (void)library_open_all(kPieceSlot);
  progress.step(2, kOpeningText + 3);

  if (records) {
    g_piece.records = spec_copy(records);
  } else {
    char base[kFspPathMax + 1] = {};
    fsp_get_base_name(g_piece.spec, base, sizeof base);
    // If no records location can be set up, or the name cannot be built, g_piece.records stays
    // null and the run goes on without a records file.
    if (records_location_init(base)) {
      g_piece.records = spec_copy(records_folder_spec());
      if (g_piece.records && urec_name_from_piece(g_piece.records, base) != 0) dispose(g_piece.records);
    }
  }

  e = ex_restore_records(mode, g_piece.records, mode & kOpenRestoreAlways);
  progress.finish();
  if (e) {
    // A piece whose root does not resume gets a fresh run after any restore error. A resuming
    // piece gets one only for the listed errors; any other error makes the open fail.
    const bool resumes = root_resumes();
    if (!resumes || e == kErrPathNotFound || e == kErrFormatOld || e == kErrMissingRecord || e == kErrDamaged ||
        e == kErrFormatNew) {
      // The fresh run starts with a new records file; the old one (written by a changed piece or
      // a newer program, or damaged, or not readable as this piece's) is renamed aside, never
      // deleted. When it cannot be moved, the run keeps its records in memory and the file stays
      // as it was.
      const bool moved = !g_piece.records || urec_set_aside(g_piece.records) == 0;
      // Null means no records file: the piece does not resume, had no file to begin with, or its
      // old file could not be moved.
      e = ex_start_records(resumes && moved ? g_piece.records : nullptr);
    }
  }
  // At this point `e` is the result of the restore or, if that was replaced, of the fresh start.
  if (!e) {
    set_up_window();
    g_ever_opened = true;
    // The resume calculation runs as the piece comes back, unless the caller runs it (a jump
    // first carries its variables).
    if (presentation_window() && !(mode & kOpenNoResumeCalc)) resume_icon_run();
    // A piece that holds OLE objects looks for OLE's support library.
    (void)shell_services().ole_start();
    return 0;
  }
  ex_release_modules();
  // close_record disposes g_piece.spec, and the message still needs the file name afterwards,
  // hence the copy.
  FileSpec* shown = spec_copy(g_piece.spec);
  close_record();
  report_open_error(shown, e);
  dispose(shown);
  return e;
}

// Modules and external functions are released while the piece's file and libraries are still open;
// close_record must come last.
void close_piece(int keep) {
  ex_release_modules();
  shell_services().extfn_unload_all();
  if (!keep) plugin_services().plux_forget_all(1);
  close_record();
}

int32_t piece_presentation_closing() {
  if (!g_piece.open) return 0;
  // Records are saved while the piece is still open. The error is only remembered, so the piece
  // closes even when the save fails.
  const int32_t e = ex_save_resume(0);
  ex_broadcast_code(kModClosing);
  close_piece(0);
  return e;
}

void piece_file_title(char* out, int length, bool keep_extension) {
  if (!out || length <= 0) return;
  out[0] = 0;
  // A piece without a file of its own is "[Untitled]".
  if (world_test_flag4(kPieceSlot)) {
    if (load_string(out, length, kStrUntitled, 0) <= 0) out[0] = 0;
    return;
  }
  if (!g_piece.spec) return;
  char name[kFspPathMax + 1] = {};
  fsp_get_name(g_piece.spec, name, sizeof name);
  std::string s = name;
  if (!keep_extension) {
    // Only the last extension counts: "unit.one.Q5P" becomes "unit.one", while "unit.v2" stays
    // whole.
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) {
      std::string ext = s.substr(dot + 1);
      for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (ext == "q5p" || ext == "q5r" || ext == "exe") s.resize(dot);
    }
  }
  std::strncpy(out, s.c_str(), size_t(length - 1));
  // strncpy writes no terminator when the name fills the buffer.
  out[length - 1] = 0;
}

// Prefers the title stored on the root node and falls back to the file's title when that is
// missing or empty.
void piece_window_title(char* out, int length) {
  if (!out || length <= 0) return;
  out[0] = 0;
  uint16_t len = 0;
  const NodeId root = node_id(kPieceSlot, 1);
  if (void* data = node_prop_lock(root, kTagWindowTitle, &len)) {
    // The stored title is copied by its length and terminated here, so it need not end in a zero;
    // a buffer of 10 takes at most 9 bytes.
    const int n = std::min<int>(len, length - 1);
    std::memcpy(out, data, size_t(n));
    out[n] = 0;
    node_prop_unlock(root, kTagWindowTitle, 0, data);
    if (out[0]) return;
  }
  piece_file_title(out, length < 411 ? length : 411, false);
}

void icon_title_text(int32_t icon, char* out, int length) {
  if (!out || length <= 0) return;
  out[0] = 0;
  // The root icon, number 1 in a piece and 2 in a library, gets a file title with its extension,
  // cut to 40 characters.
  if (node_number(NodeId(icon)) == (world_is_library(node_slot(NodeId(icon))) ? 2 : 1)) {
    piece_file_title(out, length < 41 ? length : 41, true);
    return;
  }
  // A conditional response is titled by its condition, as written.
  if (node_subtype(NodeId(icon)) == kSubtypeConditional && node_type(node_parent(NodeId(icon))) == kKindInteraction) {
    NodePropLock condition(NodeId(icon), kExprCondition);
    if (condition) {
      MemHandle text = expr_code_to_text(icon, condition.data(), condition.length());
      if (const char* t = mem_addr_as<char>(text)) {
        std::strncpy(out, t, size_t(length - 1));
        out[length - 1] = 0;
        mem_free_handle(text);
        return;
      }
      if (text) mem_free_handle(text);
    }
  }
  node_get_title(NodeId(icon), out, uint32_t(length));
}

// Matches whole names, ignoring ASCII case: "untitled" is reserved, "Untitled 2" is not.
bool title_is_reserved(const char* text) {
  static const char* kReserved[] = {"Untitled", "Calcs from Map", "DeletedIcon", "DeletedFunction", "DeletedVariable"};
  if (!text) return false;
  for (const char* r : kReserved) {
    size_t i = 0;
    for (; r[i] && text[i]; ++i) {
      const char a = char(r[i] >= 'A' && r[i] <= 'Z' ? r[i] + 32 : r[i]);
      const char b = char(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
      if (a != b) break;
    }
    // A mismatch leaves the loop with both characters non-zero, so only strings that end together
    // count as equal.
    if (!r[i] && !text[i]) return true;
  }
  return false;
}
