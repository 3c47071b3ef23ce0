// The values of the system variables whose sources are the flowline engine's run (through the
// engine services), the icon tree, the files of the piece, the clock and the system, and the
// assignments with an effect of their own among them (see sysvar_values.h).
#include "script/functions/sysvar_values.h"

#include "platform/core/calendar.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/utils.h"
#include "platform/win32/memory.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/expr.h"
#include "script/lang/script_strings.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/files/fsp_w.h"
#include "storage/files/inifile.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"

namespace {

// Variable ids.
enum : int {
  // Each id is kSysVarFirst (8193) plus the index of its row, so kPi, 8261, is row 68. The numbers
  // must match the table, because the rules below are installed and chosen by id alone.
  kRepCount = 8194, kPathSelected = 8227, kTimesSelected = 8228, kSelectedEver = 8229, kFileTitle = 8230,
  kFileName = 8231, kUserName = 8232, kFirstName = 8233, kSessions = 8234, kElapsedDays = 8243,
  kTotalTime = 8244, kTotalHours = 8245, kSessionTime = 8246, kSessionHours = 8247, kSystemSeconds = 8248,
  kDate = 8250, kDayName = 8252, kDay = 8253, kMonthName = 8254, kMonth = 8255, kYear = 8256,
  kFullDate = 8257, kExecutingIconID = 8260, kPi = 8261, kE = 8262, kMachine = 8269, kMachineName = 8270,
  kOSNumber = 8271, kOSName = 8272, kExecutingIconTitle = 8291, kHour = 8292, kMinute = 8293, kSec = 8294,
  kResume = 8295, kAllSelected = 8299, kPathCount = 8300, kDiskBytes = 8301, kFileSize = 8303,
  kWithin = 8304, kRecordsLocation = 8305, kFileLocation = 8308, kCreatorProgram = 8309,
  kIOStatus = 8316, kIOMessage = 8317, kScreenDepth = 8322, kTab = 8324, kReturn = 8325,
  kSearchPath = 8353, kPageCount = 8356, kCurrentPageID = 8357, kCurrentPageNum = 8358, kRootIcon = 8363,
  kCallStackText = 8364, kCalledFrom = 8365, kNameless = 8374, kOrigWorkingDirectory = 8376,
  kIconID = 8380, kIconTitle = 8381, kScreenWidth = 8382, kScreenHeight = 8383, kAppType = 8385,
  kAppTypeName = 8386, kPathType = 8387, kFileNameType = 8388, kNetConnected = 8389, kNetLocation = 8390,
  kNetBrowserName = 8400, kNetBrowserVersion = 8401, kNetBrowserVendor = 8402, kCalcText = 8405,
  kIconLog = 8348, kFirstDate = 8241, kStartTime = 8242, kTime = 8251, kFullTime = 8266, kOSVersion = 8384,
  kKnowledgeObjectID = 8433, kGlobalTempo = 8392, kEventsSuspended = 8398, kPreroll = 8399, kKeyboardFocus = 8394, kWindowWidth = 8235, kWindowHeight = 8236, kMemoryAvailable = 8302, kWindowHandle = 8326,
};

// These two go to node_get_prop, which returns a number. The 16-bit ids below go to
// node_prop_lock, which gives a block and its length and needs a matching unlock.
constexpr uint32_t kPropPathType = 0x20A0780;
constexpr uint32_t kPropFileNameType = 0x20A0640;
constexpr uint16_t kPropSearchPath = 38;
constexpr uint16_t kPropCalc = 1001;
constexpr uint16_t kPropKnowledgeObject = 82;
// Bit 9 of an icon's run word says it was visited, and the bits from 16 up count how often. A word
// of 0x00030200 therefore reads as SelectedEver 1 and TimesSelected 3.
constexpr uint32_t kRunVisited = 1u << 9;
constexpr int kRunCountShift = 16;
// Limits each ini read as well as the joined result in search_path.
constexpr int kSearchPathMax = 30000;

int piece_slot() { return vars_current_piece_slot(); }
NodeId icon_of(const SysVarCall& c) { return NodeId(uint32_t(c.icon)); }
// Slot 0 means there is no current piece. Without the second test, a node in slot 0 would pass as
// belonging to a piece when none is current.
bool in_current_piece(NodeId n) { return node_slot(n) == piece_slot() && piece_slot() != 0; }
// Icons outside the current piece get an all-clear word, so they read as never selected instead of
// picking up the state of another icon.
uint32_t run_word(NodeId n) { return in_current_piece(n) ? engine_services().run_word(int32_t(n)) : 0; }

void set_text(ExprValue* out, const std::string& s) { fn_set_text(out, s); }

void title_of(int32_t icon, ExprValue* out) {
  // Zero-filled, so that an icon lookup that writes nothing gives an empty title.
  char title[1024] = {};
  script_icon_title(icon, title, sizeof title);
  set_text(out, title);
}

// ---- the files of the piece ------------------------------------------------------------------------
int form_option(int id, uint32_t prop) {
  // An assigned value in the store wins over the setting saved with the piece. The global rows are
  // kept under piece 0.
  ExprValue v;
  if (varstore_get(0, id, &v)) {
    ExprValue c;
    // The conversion works on a copy because a value read from the store may still belong to it;
    // converting in place could change or free what the store holds.
    if (value_copy(&c, &v) == 0) {
      value_convert(&c, VT_INT);
      const int r = value_int(&c);
      value_free(&c);
      return r;
    }
  }
  const int slot = piece_slot();
  // Node 1 is the root icon of the piece, and only the low 16 bits of its property count. With no
  // current piece the option is 0.
  return slot ? int(uint16_t(node_get_prop(node_id(slot, 1), prop))) : 0;
}
int path_type() { return form_option(kPathType, kPropPathType); }
int file_name_type() { return form_option(kFileNameType, kPropFileNameType); }

// The kind test is what makes the static_cast valid. Specs of another kind give null, and the
// callers then skip the drive and name conversions.
Win32FileSpec* win32_of(FileSpec* s) { return s && s->kind() == kFspKindWin32 ? static_cast<Win32FileSpec*>(s) : nullptr; }

// The folder of a spec in the chosen form: network folders on their drive letters unless PathType
// keeps them, long or short names by FileNameType.
std::string folder_in_chosen_form(const FileSpec* spec) {
  if (!spec) return {};
  // The conversions below rewrite the spec, and the one passed in belongs to the engine or is
  // g_start_folder, so the work is done on a clone that is disposed of before returning.
  FileSpec* s = fsp_clone(spec);
  if (!s) return {};
  // Only PathType 0 maps a network folder to its drive letter; any other value keeps the network
  // form.
  if (path_type() == 0) if (auto* w = win32_of(s)) win32_fsp_unc_to_drive(w);
  if (auto* w = win32_of(s)) {
    if (file_name_type()) win32_fsp_long_names(w);
    else win32_fsp_short_names(w);
  }
  char folder[kFspPathMax + 1] = {};
  // After a failure the buffer may hold part of a path, so it is emptied.
  if (fsp_get_folder(s, folder, sizeof folder) != 0) folder[0] = 0;
  fsp_dispose(s);
  return folder;
}

// Works like folder_in_chosen_form but without the drive step, since only the file name is
// returned and PathType has no bearing on it.
std::string name_in_chosen_form(const FileSpec* spec) {
  if (!spec) return {};
  FileSpec* s = fsp_clone(spec);
  if (!s) return {};
  if (auto* w = win32_of(s)) {
    if (file_name_type()) win32_fsp_long_names(w);
    else win32_fsp_short_names(w);
  }
  char name[kFspPathMax + 1] = {};
  if (fsp_get_name(s, name, sizeof name) != 0) name[0] = 0;
  fsp_dispose(s);
  return name;
}

// Owned here: made by start_folder_capture and disposed of by start_folder_release. While it is
// null, OrigWorkingDirectory reads as the empty text.
FileSpec* g_start_folder = nullptr;

// Joins three sources in a fixed order: the root icon's property, the ini section named after the
// piece file, and the ini section "Directory". Empty parts add no separator, so "a", "" and "c"
// give "a;c".
std::string search_path() {
  std::string parts[3];
  const int slot = piece_slot();
  if (slot) {
    uint16_t len = 0;
    if (void* d = node_prop_lock(node_id(slot, 1), kPropSearchPath, &len)) {
      // The length bounds the scan, since the block need not end in a zero byte. The text is
      // copied before the unlock, after which the pointer must not be used.
      parts[0].assign(static_cast<const char*>(d), strnlen(static_cast<const char*>(d), len));
      node_prop_unlock(node_id(slot, 1), kPropSearchPath, 0, d);
    }
  }
  char section[261] = {};
  if (const FileSpec* p = engine_services().piece_file(0)) {
    FileSpec* c = fsp_clone(p);
    if (c) {
      fsp_get_base_name(c, section, sizeof section);
      fsp_dispose(c);
    }
  }
  char value[kSearchPathMax + 1] = {};
  // Without a piece file there is no section name to look up, and the second part stays empty.
  if (section[0]) {
    storage_services().ini_read_string(value, sizeof value, section, "SearchPath", "");
    parts[1] = value;
  }
  // Clears the piece's own search path, so that it cannot turn up again as the third part if the
  // next read writes nothing.
  value[0] = 0;
  storage_services().ini_read_string(value, sizeof value, "Directory", "SearchPath", "");
  parts[2] = value;
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ';';
    out += p;
  }
  if (out.size() > kSearchPathMax) out.resize(kSearchPathMax);
  return out;
}

// ---- the clock --------------------------------------------------------------------------------------
std::string hours_minutes(int64_t seconds) {
  // Hours are not wrapped at a day and leftover seconds are dropped: 3725 seconds give "1:02" and
  // 90000 give "25:00".
  char b[32];
  std::snprintf(b, sizeof b, "%d:%02d", int(seconds / 3600), int(seconds / 60 % 60));
  return b;
}

SYSTEMTIME local_now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return t;
}

// Today as a day number (days since 1899-12-31).
int32_t today() {
  // With this base, 1 January 1900 is day 1. The date functions called through by_function take
  // the same count.
  const SYSTEMTIME t = local_now();
  return int32_t(days_from_civil(t.wYear, t.wMonth, t.wDay) - days_from_civil(1899, 12, 31));
}

// A date value of a day through the date functions (today when no day is given).
void by_function(int fn_index, ExprValue* out, int32_t day = -1) {
  ExprValue arg, r;
  // Any negative day stands for today, not just the default of -1.
  value_set_int(day < 0 ? today() : day, &arg);
  value_init(&r);
  sysfn_call_by_id(0, kSysFnFirst + fn_index, 1, &arg, &r);
  // The row's empty value is released before it is overwritten, and the function's result then
  // passes to the caller through `out`. The argument is a plain integer and needs no release.
  value_free(out);
  *out = r;
}

// ---- the rules ---------------------------------------------------------------------------------------
void r_read(const SysVarCall& c, ExprValue* out) {
  // One rule serves all rows in kReadRows. `out` already holds the row's empty value, so a case
  // that returns without writing reads as that. For icon rows, c.icon is the icon the scope rule
  // chose.
  const NodeId n = icon_of(c);
  switch (c.id) {
    // The system.
    case kPi: value_set_double(3.1415926536, out); return;
    case kE: value_set_double(2.718281828459045, out); return;
    case kMachine:
    case kOSNumber: value_set_int(3, out); return;
    case kMachineName: set_text(out, "IBM-PC or compatible"); return;
    case kOSName: set_text(out, "Microsoft Windows"); return;
    case kAppType: value_set_int(2, out); return;
    case kAppTypeName: set_text(out, "32-bit"); return;
    case kCreatorProgram: set_text(out, script_string(0)); return;
    case kTab: set_text(out, "\t"); return;
    // A lone carriage return is the line end used in script texts; CalcText below converts its
    // line ends to the same character.
    case kReturn: set_text(out, "\r"); return;
    case kScreenWidth: value_set_int(GetSystemMetrics(SM_CXSCREEN), out); return;
    case kScreenHeight: value_set_int(GetSystemMetrics(SM_CYSCREEN), out); return;
    case kScreenDepth: value_set_int(32, out); return;
    case kNetConnected: value_set_int(0, out); return;
    case kNetLocation:
    case kNetBrowserName:
    case kNetBrowserVersion:
    case kNetBrowserVendor: value_init(out); return;
    case kMemoryAvailable: {
      MEMORYSTATUS m{};
      m.dwLength = sizeof m;
      GlobalMemoryStatus(&m);
      // The result is a signed 32-bit integer, so larger amounts are capped at 2147483647; 3 GB
      // would otherwise come out negative. The figure is the available paging-file space, not free
      // physical memory.
      value_set_int(int32_t(m.dwAvailPageFile > 0x7FFFFFFFu ? 0x7FFFFFFFu : m.dwAvailPageFile), out);
      return;
    }
    case kWindowHandle: value_set_int(int32_t(engine_registers().presentation_window), out); return;
    case kWindowWidth:
    case kWindowHeight: {
      RECT rc{};
      const HWND w{engine_registers().presentation_window};
      // With no presentation window, or no client area to be had, the row keeps its empty value.
      if (!w || !GetClientRect(w, &rc)) return;
      // The client size plus the screen origin: a menu bar shown inside the window counts.
      int32_t ox = 0, oy = 0;
      presentation_services().screen_origin(&ox, &oy);
      // A client area of 800 by 600 with a screen origin of (0, 20) reads as width 800 and height
      // 620.
      value_set_int(c.id == kWindowWidth ? rc.right - rc.left + ox : rc.bottom - rc.top + oy, out);
      return;
    }
    // Time.
    case kFirstDate: {
      RunClockState s{};
      engine_services().clock_state(&s);
      // first_start is in seconds on the same day scale as today(), so dividing by 86400 gives the
      // day number by_function expects. Zero means no first start is recorded, and the row stays
      // empty.
      if (s.first_start) by_function(33, out, int32_t(s.first_start / 86400));
      return;
    }
    case kSystemSeconds: value_set_double(clock_ms() * 0.001, out); return;
    case kDate: by_function(33, out); return;
    case kFullDate: by_function(34, out); return;
    case kDay: by_function(35, out); return;
    case kMonth: by_function(36, out); return;
    case kYear: by_function(37, out); return;
    case kDayName: by_function(38, out); return;
    case kMonthName: by_function(39, out); return;
    case kTime:
    case kFullTime: {
      const SYSTEMTIME t = local_now();
      // The two rows differ only in the last argument, which is true for FullTime alone.
      set_text(out, format_time_of_day(t.wHour, t.wMinute, t.wSecond, c.id == kFullTime));
      return;
    }
    case kStartTime: {
      RunClockState s{};
      engine_services().clock_state(&s);
      // The remainder after whole days is the time of day in seconds: 34200 gives hour 9 and
      // minute 30.
      const uint32_t of_day = s.session_date % 86400;
      set_text(out, format_time_of_day(int(of_day / 3600), int(of_day / 60 % 60), 0, false));
      return;
    }
    case kOSVersion: {
      const OsVersion* v = os_version_info();
      // The scan is bounded by the array size, so a text that fills the array without a closing
      // zero is still read correctly.
      set_text(out, v ? std::string(v->text, strnlen(v->text, sizeof v->text)) : std::string());
      return;
    }
    case kKnowledgeObjectID: {
      uint16_t len = 0;
      void* d = node_prop_lock(n, kPropKnowledgeObject, &len);
      // An icon without this property keeps the empty text. There is nothing to unlock in that
      // case.
      if (!d) return;
      set_text(out, std::string(static_cast<const char*>(d), strnlen(static_cast<const char*>(d), len)));
      node_prop_unlock(n, kPropKnowledgeObject, 0, d);
      return;
    }
    case kKeyboardFocus: value_set_int(presentation_services().focus_icon(), out); return;
    case kHour: value_set_int(local_now().wHour, out); return;
    case kMinute: value_set_int(local_now().wMinute, out); return;
    case kSec: value_set_int(local_now().wSecond, out); return;
    case kSessions:
    case kElapsedDays:
    case kTotalTime:
    case kTotalHours:
    case kSessionTime:
    case kSessionHours: {
      RunClockState s{};
      engine_services().clock_state(&s);
      // The difference is kept modulo 2^32, so it stays right when a 32-bit millisecond clock
      // wraps during a session: from 0xFFFFFF00 to 0x100 is 512 ms.
      const uint32_t since = clock_ms() - s.session_start_ms;
      // The elapsed days keep their fraction, so a session begun 36 hours after the first start
      // reads 1.5; with no first start the answer is 0.0. SessionTime drops part seconds, while
      // SessionHours is computed from the milliseconds.
      if (c.id == kSessions) value_set_int(s.sessions, out);
      else if (c.id == kElapsedDays)
        value_set_double(s.first_start ? double(s.session_date - s.first_start) / 86400.0 : 0.0, out);
      else if (c.id == kTotalTime) set_text(out, hours_minutes(s.total_seconds));
      else if (c.id == kTotalHours) value_set_double(s.total_seconds / 3600.0, out);
      else if (c.id == kSessionTime) set_text(out, hours_minutes(since / 1000));
      else value_set_double(since / 3600000.0, out);
      return;
    }
    // The piece and its files.
    case kFileTitle: {
      char t[411] = {};
      engine_services().piece_title(t, sizeof t);
      set_text(out, t);
      return;
    }
    case kFileName:
      // A piece without a file of its own is "[Untitled]".
      if (world_test_flag4(vars_current_piece_slot())) {
        char untitled[32] = "";
        // If the string cannot be loaded, control falls through to the ordinary file name below.
        if (load_string(untitled, sizeof untitled, 1508, 0) > 0) {
          set_text(out, untitled);
          return;
        }
      }
      set_text(out, name_in_chosen_form(engine_services().piece_file(0)));
      return;
    case kFileLocation: set_text(out, folder_in_chosen_form(engine_services().piece_file(0))); return;
    case kRecordsLocation: set_text(out, folder_in_chosen_form(engine_services().piece_file(1))); return;
    case kOrigWorkingDirectory: set_text(out, folder_in_chosen_form(g_start_folder)); return;
    case kPathType: value_set_int(path_type(), out); return;
    case kFileNameType: value_set_int(file_name_type(), out); return;
    case kSearchPath: set_text(out, search_path()); return;
    case kFileSize: {
      FileSpec* p = const_cast<FileSpec*>(engine_services().piece_file(0));
      // No piece file gives size 0, whereas DiskBytes below answers -1, which keeps "no file"
      // apart from a full disk.
      value_set_int(p ? fsp_file_size(p) : 0, out);
      return;
    }
    case kDiskBytes: {
      FileSpec* p = const_cast<FileSpec*>(engine_services().piece_file(0));
      value_set_int(p ? fsp_disk_free(p) : -1, out);
      return;
    }
    case kIOMessage: {
      ExprValue v;
      int32_t status = 0;
      // Only an integer in the store counts as a status. Anything else, or nothing stored, leaves
      // 0 and so an empty message.
      if (varstore_get(0, kIOStatus, &v) && value_type(&v) == VT_INT) status = value_int(&v);
      const char* t = status ? error_text_for_code(status) : "";
      set_text(out, t ? t : "");
      return;
    }
    case kResume: value_set_int(engine_services().resume_enabled(), out); return;
    case kIconLog: value_set_int(engine_services().icon_log_size(), out); return;
    // Icons.
    case kExecutingIconID:
    case kIconID:
    // These rows return the chosen icon unchanged; any difference between them comes from the
    // scope rule that picked it, not from this code.
    case kNameless: value_set_int(c.icon, out); return;
    case kExecutingIconTitle:
    case kIconTitle: title_of(c.icon, out); return;
    case kRootIcon: value_set_int(int32_t(node_id(piece_slot(), 1)), out); return;
    case kWithin: {
      const int32_t ctx = engine_services().context_icon();
      // True when the engine's context icon is the given icon itself or lies anywhere below it.
      // The context comes from the engine here, not from c.context, and with no context icon the
      // answer is 0.
      value_set_int(ctx && (ctx == c.icon || node_is_descendant(NodeId(uint32_t(ctx)), n)) ? 1 : 0, out);
      return;
    }
    case kCalledFrom: value_set_int(engine_services().called_from(c.icon), out); return;
    case kCallStackText: engine_services().call_chain_text(out); return;
    case kCalcText: {
      uint16_t len = 0;
      void* d = node_prop_lock(n, kPropCalc, &len);
      if (!d) return;
      // The code is turned into text while the property is still locked. The returned handle
      // belongs to this case, which copies the text out and then frees it.
      MemHandle h = expr_code_to_text(c.icon, static_cast<const uint8_t*>(d), len);
      node_prop_unlock(n, kPropCalc, 0, d);
      std::string t;
      if (const char* p = mem_addr_as<char>(h)) t.assign(p, strnlen(p, mem_handle_size(h)));
      if (h) mem_free_handle(h);
      std::string cr;
      // A carriage return directly before a line feed is dropped, and each line feed becomes a
      // carriage return, so "a\r\nb\nc" turns into "a\rb\rc". Lone carriage returns stay.
      for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) cr.push_back(t[i] == '\n' ? '\r' : t[i]);
      set_text(out, cr);
      return;
    }
    // Decisions and frameworks.
    case kPathCount: value_set_int(node_child_count(n), out); return;
    case kPathSelected: value_set_int(node_child_position(n), out); return;
    // The mask keeps eight bits, so the count read here lies between 0 and 255.
    case kTimesSelected: value_set_int(int((run_word(n) >> kRunCountShift) & 0xFF), out); return;
    case kSelectedEver: value_set_int((run_word(n) & kRunVisited) ? 1 : 0, out); return;
    case kAllSelected: {
      // Starts as true and is cleared by the first unvisited child, so an icon with no children
      // reads 1, as does an icon outside the current piece.
      int all = 1;
      if (in_current_piece(n)) {
        NodeId child = node_first_child(n);
        // The walk ends at a node whose number is 0. The guard stops it after 65536 steps should
        // the sibling chain ever loop.
        for (int guard = 0; node_number(child) && guard < 65536; ++guard, child = node_next_sibling(child))
          if (!(run_word(child) & kRunVisited)) all = 0;
      }
      value_set_int(all, out);
      return;
    }
    case kPageCount: value_set_int(node_child_count(n), out); return;
    case kCurrentPageID: value_set_int(engine_services().matched_response(c.icon), out); return;
    case kCurrentPageNum: {
      const int32_t page = engine_services().matched_response(c.icon);
      // No matched page reads as page number 0.
      value_set_int(page ? node_child_position(NodeId(uint32_t(page))) : 0, out);
      return;
    }
    default: return;
  }
}

int a_icon_log(const SysVarCall&, ExprValue* v) {
  // Sizes are held to 0 through 100, so 250 becomes 100 and -5 becomes 0; a value that is not an
  // integer counts as 0.
  const int n = value_type(v) == VT_INT ? value_int(v) : 0;
  engine_services().icon_log_set_size(n < 0 ? 0 : n > 100 ? 100 : n);
  // The engine keeps the setting and r_read asks it for the size, so nothing goes into the store.
  // Returning 0 lets the table release the value.
  return 0;
}

int a_resume(const SysVarCall&, ExprValue* v) {
  // As with IconLog, the engine holds the state; the value itself is not kept.
  engine_services().resume_set(value_truth(v) ? 1 : 0);
  return 0;
}

// UserName is stored; FirstName follows from it: the part after the first comma (or the whole
// name), without leading white space, its first character upper-cased, cut at the next white space.
int a_user_name(const SysVarCall&, ExprValue* v) {
  // The text is taken out first because a successful put hands the value over to the store.
  const std::string name = fn_text(v);
  // If the store refuses the name, FirstName is left as it was and the table releases the value.
  if (!varstore_put_create(0, kUserName, v)) return 0;
  const size_t comma = name.find(',');
  // "Smith, anna maria" leaves " anna maria" here, then "anna maria" once leading space is gone,
  // then "anna", and finally "Anna".
  std::string first = comma == std::string::npos ? name : name.substr(comma + 1);
  const auto space = [](const std::string& s, size_t i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    // Besides the ASCII blanks, the byte pair 0x81 0x40 counts as space. It is the full-width
    // space of Shift-JIS, which is why the skipping loop below steps two bytes over it.
    return ch == '\t' || ch == '\r' || ch == '\n' || ch == ' ' ||
           (ch == 0x81 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x40);
  };
  size_t i = 0;
  while (i < first.size() && space(first, i)) i += static_cast<unsigned char>(first[i]) == 0x81 ? 2 : 1;
  first.erase(0, i);
  size_t end = 0;
  while (end < first.size() && !space(first, end)) ++end;
  first.resize(end);
  // Only the letters a to z are raised, by plain ASCII arithmetic; any other first character is
  // left alone.
  if (!first.empty() && first[0] >= 'a' && first[0] <= 'z') first[0] = char(first[0] - 32);
  ExprValue f;
  fn_set_text(&f, first);
  // The store owns the text once it accepts it, so it is freed here only on refusal. The result
  // stays 1 either way, because it reports on the UserName value alone.
  if (!varstore_put_create(0, kFirstName, &f)) value_free(&f);
  return 1;
}

// GlobalTempo is stored, then the motion reads its tempo again.
int a_global_tempo(const SysVarCall&, ExprValue* v) {
  // The put must come first, or the motion would pick up the previous tempo. The motion is told
  // even when the store refuses the value.
  const int kept = varstore_put_create(0, kGlobalTempo, v) ? 1 : 0;
  engine_services().motion_read_tempo();
  return kept;
}

// EventsSuspended is stored; the event queue keeps its answer until the row is set again
// (`sysvar_row_serial`).
int a_events_suspended(const SysVarCall&, ExprValue* v) { return varstore_put_create(0, kEventsSuspended, v) ? 1 : 0; }

// Preroll: the icon's preroll slot (icons of the current piece).
void r_preroll(const SysVarCall& c, ExprValue* out) {
  const NodeId n = icon_of(c);
  // Slots are indexed by node number alone, so an icon of another piece would otherwise reach the
  // slot of an unrelated icon with the same number.
  if (!in_current_piece(n)) return;
  ExprValue v;
  // Hands out the slot's value as it is: a container or kind-3 text in it still belongs to the
  // slot, and the reader must copy it.
  if (valslot2_get(int(node_number(n)), &v)) *out = v;
}
int a_preroll(const SysVarCall& c, ExprValue* v) {
  const NodeId n = icon_of(c);
  // 1 is returned only when the slot accepted the value. For an icon of another piece, or on
  // refusal, the table releases it.
  return in_current_piece(n) && valslot2_put(int(node_number(n)), v) ? 1 : 0;
}

// EventLastMatched: for an icon the event in its event-value slot (icons of the current piece);
// without an icon the event matched last anywhere (kept in the store by the event module).
void r_event_last_matched(const SysVarCall& c, ExprValue* out) {
  ExprValue v;
  if (!c.icon) {
    if (varstore_get(0, kSysVarEventLastMatched, &v)) *out = v;
    return;
  }
  const NodeId n = icon_of(c);
  // An icon whose slot is empty reads as the row's empty value; it does not fall back to the last
  // event matched anywhere.
  if (in_current_piece(n) && valslot_get(int(node_number(n)), &v)) *out = v;
}

// Must be kept in step with the switch in r_read. An id listed here without a case counts as
// having a rule yet reads as empty, and a case whose id is missing here is not installed for its
// row.
constexpr int kReadRows[] = {
    kTime, kFullTime, kStartTime, kOSVersion, kKnowledgeObjectID, kKeyboardFocus,
    kPi, kE, kMachine, kOSNumber, kMachineName, kOSName, kAppType, kAppTypeName, kCreatorProgram, kTab, kReturn,
    kScreenWidth, kScreenHeight, kScreenDepth, kNetConnected, kNetLocation, kNetBrowserName, kNetBrowserVersion,
    kNetBrowserVendor, kSystemSeconds, kDate, kFullDate, kDay, kMonth, kYear, kDayName, kMonthName, kHour,
    kMinute, kSec, kSessions, kElapsedDays, kTotalTime, kTotalHours, kSessionTime, kSessionHours, kFileTitle,
    kFileName, kFileLocation, kRecordsLocation, kOrigWorkingDirectory, kPathType, kFileNameType, kSearchPath,
    kFileSize, kDiskBytes, kIOMessage, kResume, kExecutingIconID, kIconID, kNameless, kExecutingIconTitle,
    kIconTitle, kRootIcon, kWithin, kCalledFrom, kCallStackText, kCalcText, kPathCount, kPathSelected,
    kTimesSelected, kSelectedEver, kAllSelected, kPageCount, kCurrentPageID, kCurrentPageNum,
    kMemoryAvailable, kWindowHandle, kWindowWidth, kWindowHeight, kFirstDate, kIconLog,
};

}  // namespace

void start_folder_capture() {
  // A repeated call reuses the same spec and overwrites the folder, so the capture has to run
  // before anything changes the current folder if it is to hold the starting one.
  if (!g_start_folder) g_start_folder = fsp_new();
  if (g_start_folder) (void)fs_get_current_folder(0, g_start_folder);
}

void start_folder_release() {
  if (g_start_folder) fsp_dispose(g_start_folder);
  // Clearing the pointer makes later reads give the empty text instead of using the disposed spec,
  // and lets a new capture allocate again.
  g_start_folder = nullptr;
}

void sysvar_values_install() {
  // A null side leaves the installed rule alone, so the Resume and IconLog assignments added below
  // do not remove the read rule given here.
  for (int id : kReadRows) sysvar_rules_install(id, r_read, nullptr);
  sysvar_rules_install(kResume, nullptr, a_resume);
  sysvar_rules_install(kIconLog, nullptr, a_icon_log);
  // Only the assignment has a rule; the read stays with the stored value, as it does for
  // GlobalTempo and EventsSuspended.
  sysvar_rules_install(kUserName, nullptr, a_user_name);
  sysvar_rules_install(kGlobalTempo, nullptr, a_global_tempo);
  sysvar_rules_install(kEventsSuspended, nullptr, a_events_suspended);
  sysvar_rules_install(kPreroll, r_preroll, a_preroll);
  sysvar_rules_install(kSysVarEventLastMatched, r_event_last_matched, nullptr);
}
