// Engine passes and engine modules (see modules.h).
#include "engine/kernel/modules.h"

#include "engine/interact/interact.h"

#include <cstring>
#include <string>

#include "engine/flow/jump.h"
#include "engine/interact/cmi_report.h"
#include "engine/icons/icons.h"
#include "engine/engine_services.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "engine/kernel/timeout.h"
#include "foundation/netprof.h"
#include "foundation/errors.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/timedtask.h"
#include "foundation/utils.h"
#include "script/vars/track.h"
#include "platform/backend/backend.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "script/vars/track.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/inifile.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"

void modules_set_first_start(int on);

namespace {

bool g_started = false, g_saving = false, g_no_save = false, g_display_error_shown = false, g_idle = false;
bool g_picture_error_shown = false;
int g_last_quit = -1;
uint32_t g_random = 1;
uint32_t g_start_tick = 0;

constexpr uint16_t kRecordOne = 1;

template <int Slot>
int plain_module(ModuleRequest* req) { return module_plain_block(Slot, req); }

ModuleSlot g_slots[kModuleSlots + 1] = {
    {},
    {kernel_module, 90},
    {runclock_module, 38},
    {tasks_module, 2},
    {track_module_handler, 14},
    {plain_module<5>, 6},
    {plain_module<6>, 6},
    {runwords_module, 10},
    {container_module, 48},
    {var_module_handler, 32},
    {seq_module, 12},
    {plain_module<11>, 12},
    {plain_module<12>, 4},
    {plain_module<13>, 22},
    {plain_module<14>, 10},
    {plain_module<15>, 0},
    {plain_module<16>, 0},
    {plain_module<17>, 20},
    {plain_module<18>, 24},
    {timeout_module, 16},
    {jumpop_module, 22},
    {plain_module<21>, 22},
    {plain_module<22>, 70},
    {misc_module, 50},
};

// The blocks of the modules that keep nothing yet (their state is that of a fresh start).
uint8_t g_plain[kModuleSlots + 1][kModuleBufferBytes] = {};

int send(int slot, int32_t code, uint8_t* block, int16_t tag) {
  ModuleRequest r{code, tag, block};
  return ex_send_request(slot, &r);
}

void release_down_from(int slot) {
  for (int s = slot; s >= 1; --s) send(s, kModRelease, nullptr, 0);
}

RecordId record_one() { return rec_id(kUserRecordsSlot, kRecordOne); }

// A stored block of a module slot into `buf`; its size, -1 when missing or too big.
int read_field(int slot, uint8_t* buf) {
  const uint16_t n = fg_get_size(record_one(), uint16_t(slot));
  if (n == 0 || n > kModuleBufferBytes) return -1;
  std::memset(buf, 0, kModuleBufferBytes);
  return fg_get_block(record_one(), uint16_t(slot), buf, n) == n ? n : -1;
}

// The tags of record 1's fields in the order they are stored.
std::vector<uint16_t> stored_tags() {
  std::vector<uint16_t> tags;
  fg_for_each(record_one(), [](uint16_t tag, void*, uint16_t, void* arg, int*) {
    static_cast<std::vector<uint16_t>*>(arg)->push_back(tag);
    return 1;
  }, &tags);
  return tags;
}

int32_t identity_check() {
  if (!rec_slot_open(kUserRecordsSlot)) return kErrMissingRecord;
  if (!rec_is_available(record_one()) && !rec_dir_value(record_one(), 0)) return kErrMissingRecord;
  const uint16_t n = fg_get_size(record_one(), kIdentityField);
  if (n == 0) return kErrFormatOld;
  if (n != kIdentityBytes) return kErrDamaged;
  uint8_t stored[kIdentityBytes], now[kIdentityBytes];
  fg_get_block(record_one(), kIdentityField, stored, kIdentityBytes);
  ex_build_identity(now);
  return std::memcmp(stored, now, kIdentityBytes) == 0 ? 0 : kErrFormatOld;
}

void show_save_error(int32_t e) {
  const char* text = error_text_for_code(e);
  show_message(57, text ? text : "");
}

}  // namespace

ModuleSlot* module_slot(int slot) { return slot >= 1 && slot <= kModuleSlots ? &g_slots[slot] : nullptr; }

int module_plain_block(int slot, ModuleRequest* req) {
  const ModuleSlot* m = module_slot(slot);
  if (!m) return kErrDamaged;
  uint8_t* own = g_plain[slot];
  switch (req->code) {
    case kModFresh:
      std::memset(own, 0, kModuleBufferBytes);
      req->tag = int16_t(m->size);
      if (req->resume) std::memset(req->resume, 0, m->size);
      return 0;
    case kModRestore:
      if (req->tag != int16_t(m->size ? m->size : 1) && req->tag != int16_t(m->size)) return kErrFormatOld;
      if (req->resume) std::memcpy(own, req->resume, m->size);
      return 0;
    case kModSave:
      if (req->resume) std::memcpy(req->resume, own, m->size);
      return 0;
    default:
      return 0;
  }
}

int ex_send_request(int slot, ModuleRequest* req) {
  const ModuleSlot* m = module_slot(slot);
  if (!m) return kErrDamaged;
  return m->handler ? m->handler(req) : 0;
}

void ex_broadcast_request(ModuleRequest* req) {
  for (int s = 1; s <= kModuleSlots; ++s) {
    ModuleRequest r = *req;
    ex_send_request(s, &r);
  }
}

void ex_broadcast_code(int32_t code) {
  ModuleRequest r{code, 0, nullptr};
  ex_broadcast_request(&r);
}

void ex_broadcast_start() {
  g_start_tick = GetTickCount();
  random_seed(g_start_tick);
  (void)records_location_init(nullptr);
  ex_broadcast_code(kModProgramStart);
}

bool ex_run_started() { return g_started; }

void ex_build_identity(uint8_t out[kIdentityBytes]) {
  std::memset(out, 0, kIdentityBytes);
  le::put32(out, uint32_t(rec_file_size(1)));
  uint8_t kernel[kModuleBufferBytes] = {};
  const uint16_t n = fg_get_size(record_one(), 1);
  uint32_t sum = 0;
  if (n && n <= kModuleBufferBytes && fg_get_block(record_one(), 1, kernel, n) == n) sum = block_fold_sum(kernel, n);
  le::put32(out + 4, sum);
  le::put32(out + 8, 0);
  le::put16(out + 12, 994);
}

int32_t ex_start_records(FileSpec* spec) {
  if (spec) {
    if (fs_in_use_elsewhere(spec, 1) == kErrSharing) return kErrAccessDenied;
    (void)fs_delete(spec);
  }
  if (int32_t e = urec_open(spec)) return e;
  modules_set_first_start(1);
  uint8_t block[kModuleBufferBytes];
  for (int s = 1; s <= kModuleSlots; ++s) {
    std::memset(block, 0, sizeof block);
    ModuleRequest r{kModFresh, 0, block};
    if (int e = ex_send_request(s, &r)) {
      release_down_from(s - 1);
      urec_close();
      g_started = false;
      return e;
    }
    const uint16_t size = uint16_t(r.tag > 0 ? r.tag : 1);
    if (urec_set_field(kRecordOne, uint16_t(s), block, size) != 0) {
      release_down_from(s);
      urec_close();
      g_started = false;
      return kErrOutOfMemory;
    }
  }
  g_started = true;
  return 0;
}

namespace {

// What a failed restore of records that did open tells the opener: a changed piece (a missing or
// foreign field, 5001) or missing records stay as they are; anything else a module's restore or
// a block read met (a length the file cannot hold, a body that does not unpack, no memory for a
// claimed size) is damage of the records file, never a reason to refuse the piece.
int32_t restore_failure(int32_t e) {
  return e == kErrFormatOld || e == kErrMissingRecord ? e : kErrDamaged;
}

}  // namespace

int32_t ex_restore_records(int mode, FileSpec* spec, int force) {
  (void)mode;
  if (int32_t e = urec_open(spec)) return e;
  const UrecRestoreScope quiet;
  int32_t e = identity_check();
  if (!e) e = urec_check_records();
  if (e) {
    urec_close();
    return restore_failure(e);
  }
  uint8_t block[kModuleBufferBytes];
  if (node_get_prop(node_id(1, 1), 0x2000308) || force) {
    // The fields as they are stored: each module slot with a field takes its block back; a
    // slot without one starts as a fresh run would (its fresh block becomes its field, so the
    // next save keeps it); a field of no module slot is a damaged file.
    modules_set_first_start(0);
    const std::vector<uint16_t> tags = stored_tags();
    bool has[kModuleSlots + 1] = {};
    for (uint16_t t : tags)
      if (t >= 1 && t <= kModuleSlots) has[t] = true;
    std::vector<int> done;  // the slots that took a request, in the order they took it
    int32_t err = 0;
    for (int s = 1; s <= kModuleSlots && !err; ++s) {
      if (has[s]) continue;
      std::memset(block, 0, sizeof block);
      ModuleRequest r{kModFresh, 0, block};
      err = ex_send_request(s, &r);
      if (!err) {
        done.push_back(s);
        if (urec_set_field(kRecordOne, uint16_t(s), block, uint16_t(r.tag > 0 ? r.tag : 1)) != 0) err = kErrOutOfMemory;
      }
    }
    for (size_t i = 0; i < tags.size() && !err; ++i) {
      const uint16_t t = tags[i];
      if (t >= kIdentityField) continue;
      if (t < 1 || t > kModuleSlots) {
        err = kErrDamaged;
        break;
      }
      const int n = read_field(t, block);
      ModuleRequest r{kModRestore, int16_t(n), block};
      err = n < 0 ? kErrFormatOld : ex_send_request(t, &r);
      if (!err) done.push_back(t);
    }
    if (!err && quiet.error()) err = kErrDamaged;  // a block a module read was damaged
    if (!err) {
      g_started = true;
      // What the run showed that no module keeps: buttons, a waiting entry field, clocks.
      responses_restored();
      flow_restored();
      if (flow_regs().state == kStWaiting && node_type(NodeId(flow_regs().icon)) == kKindWait) wait_restored(flow_regs().icon);
      if (flow_suspended()) ex_broadcast_code(kModResume);
      return 0;
    }
    for (auto it = done.rbegin(); it != done.rend(); ++it) send(*it, kModRelease, nullptr, 0);
    urec_close();
    g_started = false;
    return restore_failure(err);
  }
  uint8_t clock_block[kModuleBufferBytes] = {};
  const int n = read_field(2, clock_block);
  urec_close();
  if (int32_t e = ex_start_records(spec)) return e;
  if (n > 0) {
    ModuleRequest r{kModRestore, int16_t(n), clock_block};
    (void)ex_send_request(2, &r);
  }
  return 0;
}

int32_t ex_save_resume(int force) {
  if (!g_started || g_no_save) return 0;
  if (!force && !flow_resume_enabled()) return 0;
  const bool was_suspended = flow_suspended();
  if (!was_suspended) ex_broadcast_code(kModSuspend);
  g_saving = true;
  int32_t err = 0;
  uint8_t block[kModuleBufferBytes];
  // Every stored field of a module slot is saved, in stored order.
  for (uint16_t t : stored_tags()) {
    if (t >= kIdentityField) continue;
    const int n = t <= kModuleSlots ? read_field(t, block) : -1;
    if (n < 0) {
      err = kErrDamaged;
      break;
    }
    ModuleRequest r{kModSave, int16_t(n), block};
    err = ex_send_request(t, &r);
    if (!err) err = urec_set_field(kRecordOne, t, block, uint32_t(n));
    if (err) break;
  }
  if (!err) {
    uint8_t id[kIdentityBytes];
    ex_build_identity(id);
    err = urec_set_field(kRecordOne, kIdentityField, id, kIdentityBytes);
  }
  g_saving = false;
  if (!err) err = urec_save();
  // A save of the user's progress that fails is always told, whoever asked for it.
  if (err) show_save_error(err);
  if (!was_suspended) ex_broadcast_code(kModResume);
  return err;
}

void ex_release_modules() {
  if (!g_started) return;
  ex_broadcast_code(kModRelease);
  urec_close();
  g_started = false;
  g_display_error_shown = g_picture_error_shown = false;
  g_no_save = false;
}

void ex_suspend_modules(bool resume) {
  if (!g_started || flow_suspended() == !resume) return;
  ex_broadcast_code(resume ? kModResume : kModSuspend);
}

// ---- quit and restart -----------------------------------------------------------------------------
void ex_request_quit(int kind, int restart) {
  flow_post_request(kReqCallback, 0, [](int32_t arg) { ex_quit(arg & ~16, (arg & 16) != 0); },
                    (kind & 3) | (restart ? 16 : 0));
}

void ex_quit(int kind, int restart) {
  g_last_quit = kind;
  netprof_report_now();
  // Kind 0 returns to the piece that jumped here when the jump stack holds one; every other kind
  // keeps what is to be resumed in the resume file before the program closes.
  if (kind == 0 && jump_return(restart)) return;
  cmi_report_at_quit();
  if (restart) ex_restart();
  if (kind != 0) resume_file_write_on_close();
  // Kinds 2 and 3 (restart or power off the machine) end this program only: a piece never
  // shuts down or restarts the computer.
  shell_services().quit_post_close();
}

int ex_last_quit_kind() { return g_last_quit; }

void ex_restart() {
  g_display_error_shown = g_picture_error_shown = false;
  netprof_flush();
  shell_services().scrollbar_old_style(false);
  g_no_save = false;
  const bool records_open = rec_slot_open(kUserRecordsSlot) != nullptr;
  if (g_started) ex_broadcast_code(kModPurge);
  modules_set_first_start(records_open ? 0 : 1);
  uint8_t block[kModuleBufferBytes];
  for (int s = 1; s <= kModuleSlots; ++s) {
    std::memset(block, 0, sizeof block);
    ModuleRequest r{kModFresh, 0, block};
    (void)ex_send_request(s, &r);
    if (records_open) (void)urec_set_field(kRecordOne, uint16_t(s), block, uint16_t(r.tag > 0 ? r.tag : 1));
  }
  if (HWND w = presentation_window()) InvalidateRect(w, nullptr, TRUE);
}

// ---- error boxes ----------------------------------------------------------------------------------
int ex_error_box(int message, const char* text) {
  if (g_no_save || g_saving) return 0;
  g_no_save = true;
  const int r = show_message(message, text ? text : "");
  if (r == 1) ex_request_quit(0, 0);
  return r;
}

// Every icon error is shown: a second error in a run, of the same icon or another, is the
// user's to see as the first was. Quit (the first button) ends the piece.
int ex_report_icon_error(int32_t icon, int32_t code) {
  if (g_saving) return 0;
  char title[31] = {};
  node_get_title(NodeId(icon), title, sizeof title);
  const char* text = error_text_for_code(code);
  const int r = show_message(45, title, text ? text : "");
  if (r == 1) ex_request_quit(0, 0);
  return r;
}

// A display's picture that cannot be loaded or read is told once in a run, and what the session
// then holds is not saved.
int ex_report_picture_error(int32_t icon, int32_t code) {
  if (g_picture_error_shown || g_saving) return 0;
  g_picture_error_shown = true;
  g_no_save = true;
  return ex_report_icon_error(icon, code);
}

int ex_display_error_box(int32_t icon, int reason) {
  if (g_display_error_shown || g_no_save) return 0;
  g_display_error_shown = true;
  int sub = 3;
  if (reason == 4 || reason == 8 || (reason == 15 && rec_last_error == 8)) sub = 1;
  else if (reason == 15) sub = 2;
  char title[31] = {};
  node_get_title(NodeId(icon), title, sizeof title);
  const int r = show_message(56, sub, title);  // the sub-message is taken first
  if (r == 1) ex_request_quit(0, 0);
  return r;
}

void modules_reset_flags() {
  g_started = g_saving = g_no_save = g_display_error_shown = g_picture_error_shown = false;
  g_last_quit = -1;
}

// ---- passes ---------------------------------------------------------------------------------------
namespace {

// Keys reach the kernel one at a time while it is not busy, each to the first that uses it: the
// shortcuts and hot keys, a waiting icon (message 8), the end of a pause before leaving, a
// decision waiting for a click or key, a halted flow's container; an ended flow uses every key.
// A key-down that nothing uses goes back to the head of the queue and dispatching stops until
// the next pass (keys typed ahead wait for the icon that takes them); the queue then lets the
// idle wait sleep until new input or a timer comes.
// The watches of the key variables hear of each key: a non-character key going up or down
// changes its down state (ShiftDown and the rest), a key-down taken is the last key (Key,
// KeyNum); an auto-repeat changes neither.
constexpr int kTrackKeyState = 8, kTrackKeyPressed = 9;
constexpr int32_t kKeyCodeBits = 0x1FFFF;

void key_taken(const KeyEvent& k) {
  if (k.kind != 1 || k.repeat) return;
  track_notify(kTrackKeyState, k.key_code & kKeyCodeBits);
  track_notify(kTrackKeyPressed, k.key_code);
}

// The first that uses the key: true when it was used.
bool offer_key(const KeyEvent& k) {
  if (k.kind == 1 && key_chain_offer(k.key_code)) return true;
  const int32_t s = flow_regs().state;
  if (s == kStWaiting && flow_send_wait_input(nullptr, k.key_code)) return true;
  if (s == kStPause && flow_end_pause(1)) return true;
  if (flow_first_input()) return true;
  if (s == kStHalted && flow_send_halt_key(k.key_code)) return true;
  return s == kStEnded;
}

void dispatch_keys() {
  key_queue_pass_begin();
  while (key_queue_count() > 0 && !flow_is_busy()) {
    const KeyEvent k = key_queue_pop();
    if (k.kind == kKeyKindTypedChar) {
      (void)presentation_services().focus_key(2, k.key_code);
      continue;
    }
    // The object that has the keyboard focus hears every key first.
    const bool focus_used = presentation_services().focus_key(k.kind, k.key_code) != 0;
    if (k.kind == 0) {  // key up
      const int32_t code = k.key_code & kKeyCodeBits;
      if ((code & kKeyNonChar) || (code >= 8 && code <= 13)) track_notify(kTrackKeyState, code);
      continue;
    }
    if (offer_key(k) || focus_used || k.kind != 1) {
      key_taken(k);
      continue;
    }
    if (key_last_put_back(k.key_code)) {
      key_queue_unget(k);
      return;
    }
    key_taken(k);  // a modifier key nobody used
  }
}

}  // namespace

int ex_engine_pass() {
  if (!g_started) return 1;
  dispatch_keys();
  event_dispatch_next();  // one sent event a pass
  const int idle = flow_step();
  button_refresh_pending();
  return idle && !key_queue_waiting() && !event_queue_pending();
}

int ex_idle_step(uint32_t event_mask) {
  g_idle = true;
  const bool suspended = flow_suspended();
  const HWND w = presentation_window();
  if (!suspended && w) ex_engine_pass();
  bool pending = timer_task_run(uint16_t(event_mask));
  const bool idle = suspended || !w || !flow_is_busy();
  const bool keys = (key_queue_waiting() || event_queue_pending()) && !suspended && w;
  // A plug-in's timed notification keeps the wait timed as a task does, while steps run (they
  // deliver it). One that is overdue although a step just ran cannot be delivered in this state:
  // it is looked at again a notification unit (16 ms) later rather than spun for.
  constexpr uint32_t kNoneDue = 0xFFFFFFFFu, kNotifyUnitMs = 16;
  uint32_t plux_due = !suspended && w ? plugin_services().notify_next_due(1) : kNoneDue;
  uint32_t plux_exact = plux_due == 0 ? plugin_services().notify_next_due(0) : plux_due;
  if (plux_exact == 0) plux_due = plux_exact = kNotifyUnitMs;
  if (plux_due != kNoneDue) pending = true;
  if (idle && !keys && pending) {
    uint32_t delay = timed_tasks_next_due_ms(true);
    if (plux_due != kNoneDue && (delay == kTimedTaskNoneDue || plux_due < delay)) delay = plux_due;
    // What is due within the margin is slept for but its last millisecond, not spun for.
    if (delay == 0) {
      uint32_t exact = timed_tasks_next_due_ms(false);
      if (plux_exact != kNoneDue && (exact == kTimedTaskNoneDue || plux_exact < exact)) exact = plux_exact;
      if (exact > 1 && exact != kTimedTaskNoneDue) Sleep(exact - 1);
      // A task due again as soon as it ran (one whose interval is within the early margin, as a
      // playing movie's) is looked at a millisecond later on the real clock, not spun for; the
      // virtual clock moves by its own reads.
      else if (exact <= 1 && !backend().is_headless()) Sleep(1);
    }
    if (delay != 0 && delay != kTimedTaskNoneDue && w && SetTimer(w, 2, delay, nullptr)) pending = false;
    if (delay == kTimedTaskNoneDue) pending = false;
  }
  const bool result = idle && !keys && !pending;
  g_idle = result;
  return result ? 1 : 0;
}

void ex_wake_idle() {
  if (!g_idle) return;
  if (HWND w = presentation_window()) PostMessageA(w, WM_TIMER, 2, 0);
  g_idle = false;
}

// The window-position and window-size system variables (WindowLeft, WindowTop, WindowWidth,
// WindowHeight) answer anew: their watches hear the change.
constexpr int kVarWindowLeft = 8209, kVarWindowTop = 8307, kVarWindowWidth = 8235, kVarWindowHeight = 8236;

void ex_window_moved() {
  ex_broadcast_code(kModMoved);
  track_notify(1, kVarWindowLeft);
  track_notify(1, kVarWindowTop);
}

void ex_window_resized() {
  track_notify(1, kVarWindowWidth);
  track_notify(1, kVarWindowHeight);
}

// ---- random numbers -------------------------------------------------------------------------------
void random_seed(uint32_t seed) { g_random = seed; }

int random_in(int lo, int hi) {
  if (hi < lo) return lo;
  g_random = g_random * 214013u + 2531011u;
  const int r = int((g_random >> 16) & 0x7FFF);
  return lo + r % (hi - lo + 1);
}

// ---- user-records blocks --------------------------------------------------------------------------
int32_t ublock_write(uint16_t block, const void* data, uint32_t size) {
  return rec_block_write_bytes(block, data, size);
}

bool ublock_read(uint16_t block, std::vector<uint8_t>* out) {
  out->clear();
  if (!block) return false;
  MemHandle h = rec_block_read(block);
  if (!h) return false;
  const auto* p = mem_addr_as<uint8_t>(h);
  const uint32_t n = mem_handle_size(h);
  if (p) out->assign(p, p + n);
  rec_release(rec_id(kUserRecordsSlot, block), 0);
  return p != nullptr;
}
