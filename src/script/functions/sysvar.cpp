// The system-variable table and its generic read, assign and reset (see sysvar.h).
//
// Each row has a value source: a stored value (what the store keeps under the current piece), the
// judging counters, or a rule that the module owning the value installs. Each assignable row either
// has an effect of its own (a rule; without one nothing happens, or for the rows that are also kept,
// the value is only stored) or simply goes to the judging counters and else the store.
#include "script/functions/sysvar.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/services.h"
#include "script/functions/sysvar_values.h"
#include "script/lang/listval.h"
#include "script/script_init.h"
#include "script/lang/script_strings.h"
#include "script/vars/track.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"

namespace {

constexpr SysVarEntry kRows[kSysVarCount] = {
#include "script/functions/sysvar_rows.inc"
};

std::unordered_map<std::string, int>* g_index = nullptr;

const SysVarEntry* row(int id) { return (id >= kSysVarFirst && id < kSysVarFirst + kSysVarCount) ? &kRows[id - kSysVarFirst] : nullptr; }

std::string lower(const char* s, size_t max) {
  std::string r;
  for (size_t i = 0; s[i] && i < max; ++i) r.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
  return r;
}

void empty_of_type(int type, ExprValue* out) {
  switch (type) {
    case VT_TEXT: value_init(out); break;
    case VT_REAL: value_set_double(0.0, out); break;
    default: value_set_int(0, out); break;
  }
}

}  // namespace

int sysvar_table_build() {
  // The table itself is constant; the start-up step also registers the converters of the code
  // blocks and the watch blocks kept in pieces and user records.
  script_converters_install();
  start_folder_capture();
  sysvar_values_install();
  return 1;
}

int sysvar_name(int id, char* buf, int size) {
  if (!row(id)) {
    if (size > 0) buf[0] = 0;
    return 0;
  }
  return script_load_string(kStrSysVarNames + (id - kSysVarFirst), buf, size);
}

int sysvar_find(const char* name) {
  if (!g_index) {
    g_index = new std::unordered_map<std::string, int>();
    for (int i = 0; i < kSysVarCount; ++i) {
      const char* n = script_string(kStrSysVarNames + i);
      if (*n) g_index->emplace(lower(n, 40), kSysVarFirst + i);
    }
  }
  auto it = g_index->find(lower(name, 41));
  return it == g_index->end() ? 0 : it->second;
}

int sysvar_entry_copy(int id, SysVarEntry* out) {
  const SysVarEntry* r = row(id);
  if (!r) return 0;
  *out = *r;
  return 1;
}

int sysvar_assignable(int id) {
  const SysVarEntry* r = row(id);
  return r && (r->flags & 0x40) ? 1 : 0;
}

int sysvar_restricted(int id, uint32_t mask) {
  const SysVarEntry* r = row(id);
  return r && (r->restriction & mask) ? 1 : 0;
}


// ---- value sources -------------------------------------------------------------------------------
namespace {

enum ReadSource : uint8_t {
  kReadRule,         // a rule gives the value; none installed: the empty value
  kReadStored,       // the stored value
  kReadStoredFirst,  // the stored value when there is one, else the rule
  kReadJudge,        // the judging counters; without them the stored value
  kReadNothing,      // an unused row: always the empty value
};
enum AssignKind : uint8_t {
  kAssignPlain,      // judging counters, else stored
  kAssignOwn,        // an effect of its own; nothing is stored
  kAssignStoreThen,  // stored, then an effect of its own
};

// Rows whose value is what the store keeps (set by assignment or by the modules that own them).
constexpr int kStoredRows[] = {
    8195, 8196, 8197, 8198,  // Random, Precision, MaxRand, MinRand
    8217, 8218, 8232, 8233,  // JudgeString, PresetEntry, UserName, FirstName
    8288, 8289, 8297, 8298,  // EvalStatus, EvalMessage, LastX, LastY
    8306, 8310, 8311, 8316,  // DirectorySize, ButtonTime, MenuTime, IOStatus
    8319, 8320, 8323, 8327,  // MaxBackground, TriggerCount, LastObjectClicked, ObjectMoved
    8335, 8339, 8340, 8341,  // CustomBanner, VideoUsesPrinterPort, MotionTrails, CaseSensitive
    8342, 8343, 8344, 8345,  // PathsReplaced, TotalPathsSelected, WordClicked, LineClicked
    8350, 8351, 8352, 8366,  // ObjectClicked, LastWordClicked, LastLineClicked, HotTextClicked
    8378, 8392, 8398, 8403,  // LastSearchString, GlobalTempo, EventsSuspended, GlobalPreroll
    8418, 8423, 8428,        // CMILoggedOut, CMIReadComplete, CMITimedOut
    8434, 8435,              // ParagraphClicked, LastParagraphClicked
};
// Stored when assigned; the rule gives the value when nothing is stored.
constexpr int kStoredFirstRows[] = {8353, 8387, 8388};  // SearchPath, PathType, FileNameType
// JudgedInteractions .. PercentWrong, TotalScore.
constexpr int kUnusedRows[] = {8263, 8265};
constexpr int kJudgeRows[] = {8219, 8220, 8221, 8222, 8223, 8224, 8225, 8226, 8409};
constexpr int kOwnAssignRows[] = {
    8201, 8216, 8290, 8295,  // EntryText, BranchPath, Movable, Resume
    8329, 8334, 8346, 8348,  // TimeOutLimit, ForceCaps, ResumeIcon, IconLog
    8379, 8395, 8399,        // Checked, DirectToScreen, Preroll
    8410, 8411, 8413, 8416,  // CMITrackAllInteractions, CMITrackInteraction, CMICompleted, CMIData
    8417, 8418, 8421, 8423,  // CMIFailed, CMILoggedOut, CMIPassed, CMIReadComplete
    8424, 8425, 8426, 8427,  // CMIScore, CMIStarted, CMIStatus, CMITime
    8428,                    // CMITimedOut
};
constexpr int kStoreThenRows[] = {8218, 8232, 8392, 8398};  // PresetEntry, UserName, GlobalTempo, EventsSuspended
// Rows a reset leaves as they are.
constexpr int kResetKeeps[] = {8201, 8216, 8232, 8290, 8295, 8328, 8329, 8334,
                               8346, 8347, 8348, 8379, 8395, 8410, 8411};
constexpr int kGlobalTempo = 8392;
constexpr double kGlobalTempoDefault = 15.0;

struct Sources {
  std::array<ReadSource, kSysVarCount> read{};
  std::array<AssignKind, kSysVarCount> assign{};
  std::array<bool, kSysVarCount> reset_keeps{};
  constexpr Sources() {
    for (int id : kStoredRows) read[id - kSysVarFirst] = kReadStored;
    for (int id : kStoredFirstRows) read[id - kSysVarFirst] = kReadStoredFirst;
    for (int id : kJudgeRows) read[id - kSysVarFirst] = kReadJudge;
    for (int id : kUnusedRows) read[id - kSysVarFirst] = kReadNothing;
    for (int id : kOwnAssignRows) assign[id - kSysVarFirst] = kAssignOwn;
    for (int id : kStoreThenRows) assign[id - kSysVarFirst] = kAssignStoreThen;
    for (int id : kResetKeeps) reset_keeps[id - kSysVarFirst] = true;
  }
};
constexpr Sources kSources;

struct Rules {
  SysVarReadRule read = nullptr;
  SysVarAssignRule assign = nullptr;
};
std::array<Rules, kSysVarCount> g_rules{};
std::array<ExprValue, kSysVarCount> g_held{};
uint32_t g_rules_generation = 1;  // containers made by read rules, one per row

int index_of(int id) { return id - kSysVarFirst; }
int stored_type(const SysVarEntry& r) { return r.value_type == VT_LOGICAL ? int(VT_INT) : int(r.value_type); }

// The caller owns nothing afterwards.
void release(ExprValue* v) {
  value_free(v);
  value_init(v);
}

int32_t piece_key() { return static_cast<int32_t>(static_cast<uint32_t>(vars_current_piece_slot()) << 16); }

// The stored value under the current piece as the row's type; false when nothing is stored. A
// value of the row's own type is handed out as the store's view; any other is converted in a copy.
bool read_stored(const SysVarEntry& r, int id, ExprValue* out) {
  ExprValue v;
  if (!varstore_get(0, id, &v)) return false;
  int type = stored_type(r);
  if (value_type(&v) == type) {
    *out = v;
    return true;
  }
  ExprValue c;
  if (value_copy(&c, &v)) return false;
  value_convert(&c, type);
  value_free(out);
  *out = c;
  return true;
}

void read_value(const SysVarEntry& r, const SysVarCall& call, ExprValue* out) {
  int i = index_of(call.id);
  const SysVarReadRule rule = g_rules[i].read;
  switch (kSources.read[i]) {
    case kReadStored:
      if (rule) break;
      if (!read_stored(r, call.id, out) && call.id == kGlobalTempo) value_set_double(kGlobalTempoDefault, out);
      return;
    case kReadStoredFirst:
      if (read_stored(r, call.id, out)) return;
      break;
    case kReadJudge:
      if (rule) break;
      read_stored(r, call.id, out);
      return;
    case kReadNothing: return;
    case kReadRule: break;
  }
  if (rule) rule(call, out);
}

}  // namespace

int sysvar_get(int32_t context, int id, int32_t icon, ExprValue* out) {
  value_set_int(0, out);
  const SysVarEntry* r = row(id);
  if (!r) return 0;
  empty_of_type(r->value_type, out);
  int kind = sysvar_scope_kind(*r);
  if (kind) {
    icon = sysvar_scope_icon(context, index_of(id), icon, kind);
    if (!icon && kind != 8) return value_is_empty(out) ? 0 : 1;
  }
  ExprValue counted;
  value_init(&counted);
  // Only the counter rows are asked of the judging counters.
  if (kSources.read[index_of(id)] == kReadJudge && engine_services().judge_counter_get(id, &counted)) {
    *out = counted;
  } else {
    read_value(*r, SysVarCall{context, id, icon}, out);
  }
  return value_is_empty(out) ? 0 : 1;
}

namespace {
std::array<uint32_t, kSysVarCount> g_row_serials{};
}  // namespace

uint32_t sysvar_row_serial(int id) { return row(id) ? g_row_serials[size_t(index_of(id))] : 0; }

void sysvar_set(int32_t context, int id, int32_t icon, ExprValue* value) {
  const SysVarEntry* r = row(id);
  if (!r) {
    release(value);
    return;
  }
  ++g_row_serials[size_t(index_of(id))];
  int kind = sysvar_scope_kind(*r);
  if (kind) {
    icon = sysvar_scope_icon(context, index_of(id), icon, kind);
    if (!icon && kind != 8) {
      release(value);
      return;
    }
  }
  value_convert(value, stored_type(*r));
  int i = index_of(id);
  if (g_rules[i].assign) {
    if (!g_rules[i].assign(SysVarCall{context, id, icon}, value)) release(value);
    return;
  }
  if (kSources.assign[i] == kAssignOwn || engine_services().judge_counter_set(id, value) ||
      !varstore_put_create(0, id, value))
    release(value);
}

void sysvar_reset(int id) {
  const SysVarEntry* r = row(id);
  if (!r || kSources.reset_keeps[index_of(id)]) return;
  ++g_row_serials[size_t(index_of(id))];
  ExprValue empty;
  empty_of_type(r->value_type, &empty);
  if (!engine_services().judge_counter_set(id, &empty)) {
    // The store's owner link of a container was made under key 0 by the assignment.
    ExprValue stored;
    if (varstore_get(0, id, &stored) && value_is_container(&stored))
      list_var_owner_remove(0, static_cast<int16_t>(id), &stored);
    varstore_remove(piece_key(), id);
  }
  if (id == kGlobalTempo) engine_services().motion_read_tempo();
}

int sysvar_rules_install(int id, SysVarReadRule read, SysVarAssignRule assign) {
  if (!row(id)) return 0;
  Rules& r = g_rules[index_of(id)];
  if (read) r.read = read;
  if (assign) r.assign = assign;
  ++g_rules_generation;
  return 1;
}

SysVarReadRule sysvar_read_rule(int id) { return row(id) ? g_rules[index_of(id)].read : nullptr; }

void sysvar_rules_clear() {
  g_rules.fill(Rules{});
  ++g_rules_generation;
}

uint32_t sysvar_rules_generation() { return g_rules_generation; }

void sysvar_direct(int id, SysVarDirect* out) {
  *out = SysVarDirect{};
  out->id = id;
  out->generation = g_rules_generation;
  const SysVarEntry* r = row(id);
  if (!r) return;
  const int i = index_of(id);
  out->type = static_cast<uint8_t>(stored_type(*r));
  out->direct = sysvar_scope_kind(*r) == 0 && kSources.read[i] == kReadStored && !g_rules[i].read && id != kGlobalTempo;
}

void sysvar_hold(int id, const ExprValue* v) {
  if (!row(id)) return;
  ExprValue& held = g_held[index_of(id)];
  if (std::memcmp(held.b, v->b, sizeof held.b) == 0) return;
  ExprValue old = held;
  held = *v;
  value_free(&old);
}

void sysvar_release_held() {
  for (ExprValue& v : g_held) release(&v);
}

std::vector<int> sysvar_unbuilt(int side) {
  std::vector<int> ids;
  for (int i = 0; i < kSysVarCount; ++i) {
    bool missing = false;
    if (side == kSysVarRead)
      missing = !g_rules[i].read && (kSources.read[i] == kReadRule || kSources.read[i] == kReadStoredFirst);
    else if (side == kSysVarAssign)
      missing = !g_rules[i].assign && kSources.assign[i] != kAssignPlain;
    if (missing) ids.push_back(kSysVarFirst + i);
  }
  return ids;
}

