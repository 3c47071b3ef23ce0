// User records file.
//
// Invariants: `urec_slot` is 23 exactly while slot 23 holds the user records; the learner's
// records on disk are never deleted by this module.
#include "storage/records/urec.h"

#include "foundation/errors.h"
#include "foundation/services.h"

#include <cstring>
#include <vector>

#include "foundation/taglist.h"
#include "platform/win32/text.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"
#include "storage/records/recopen.h"

int16_t urec_slot = 0;

namespace {

FileSpec* g_target = nullptr;
// The records file the open created (there was none before): closed before anything was saved in
// it, it is removed again, so that a run that only looked for records leaves nothing behind.
FileSpec* g_created = nullptr;
constexpr const char* kRecordsExtension = "rec";

RecordId block_id(uint16_t n) { return rec_id(kUserRecordsSlot, n); }

int32_t open_slot(FileSpec* spec) {
  RecordOpenRequest req;
  req.spec = spec;
  req.slot = kUserRecordsSlot;
  req.flags = kOpenWritable;
  req.callback = file_kind_callback;
  req.kind = kKindUserRecords;
  req.empty_ok = 1;
  return rec_file_open(req);
}

int g_restoring = 0;
int32_t g_restore_error = 0;

bool replaceable(int32_t r) { return r == kErrDamaged || r == kErrFormatOld || r == kErrCopyright; }

}  // namespace

void urec_aside_name(FileSpec* spec) {
  char name[kFspPathMax + 1] = {};
  if (spec->get_name(name, sizeof name) != 0) return;
  const size_t n = std::strlen(name);
  if (n + 4 <= kFspPathMax) {
    std::memcpy(name + n, ".bad", 5);
    spec->set_name(name);
  }
}

int32_t urec_set_aside(FileSpec* spec) {
  if (!fsp_exists(spec)) return 0;
  FileSpec* aside = fsp_clone(spec);
  if (!aside) return kErrOutOfMemory;
  urec_aside_name(aside);
  if (fsp_exists(aside)) (void)fs_delete(aside);
  const int32_t moved = fs_move(spec, aside);
  fsp_dispose(aside);
  return moved;
}

UrecRestoreScope::UrecRestoreScope() {
  if (g_restoring++ == 0) g_restore_error = 0;
}
UrecRestoreScope::~UrecRestoreScope() { --g_restoring; }
int32_t UrecRestoreScope::error() const { return g_restore_error; }

int32_t urec_open(FileSpec* spec) {
  rec_last_error = 0;
  if (spec) {
    const int32_t use = fs_in_use_elsewhere(spec, 1);
    if (use == kErrSharing) return rec_last_error = kErrAccessDenied;
    if (use == kErrBadName) return rec_last_error = use;
    if (fsp_disk_free(spec) < kUrecMinFree) {
      // A volume that does not answer is an error of its own, never a silent cancel.
      return rec_last_error = fsp_volume_ready(spec) ? kErrDiskFull : kErrNotReady;
    }
  }
  if (g_created) fsp_dispose(g_created), g_created = nullptr;
  bool existed = spec && fsp_exists(spec);
  int32_t r = open_slot(spec);
  if (r != 0 && spec && replaceable(r)) {
    if (const int32_t moved = urec_set_aside(spec)) return rec_last_error = moved;
    existed = false;  // the file opened now is a new one: the damaged one stays aside as it was
    r = open_slot(spec);
  }
  if (r == 0) {
    urec_slot = kUserRecordsSlot;
    if (spec && !existed) g_created = fsp_clone(spec);
  }
  rec_last_error = r;
  return r;
}

void urec_close() {
  const bool never_saved = g_created && urec_slot == kUserRecordsSlot && rec_file_size(kUserRecordsSlot) == 0;
  (void)rec_file_close(kUserRecordsSlot);
  urec_slot = 0;
  if (never_saved && fsp_file_size(g_created) == 0) (void)fs_delete(g_created);
  if (g_created) fsp_dispose(g_created), g_created = nullptr;
}

int32_t urec_save() {
  if (!g_target || !urec_in_memory()) {
    rec_last_error = rec_file_save(kUserRecordsSlot);
    return rec_last_error;
  }
  // Memory-only records with a save target go into the target's records file.
  return rec_last_error = urec_save_to_file(kUserRecordsSlot, g_target, 0);
}

int32_t urec_save_to_file(int slot, FileSpec* target, int keep_open) {
  (void)keep_open;  // the copy is always closed: the slot itself keeps its own store
  if (!target || !fsp_is_valid(target)) return kErrBadName;
  if (int32_t e = fs_in_use_elsewhere(target, 1)) return e;
  // The copy is written whole beside the target and then takes its place, so a failure leaves
  // the learner's earlier file as it was.
  FileSpec* temp = fsp_clone(target);
  if (!temp) return kErrOutOfMemory;
  char base[kFspPathMax + 1] = {};
  fsp_get_base_name(target, base, sizeof base);
  std::strncat(base, "~", sizeof base - std::strlen(base) - 1);
  temp->set_name(base);
  temp->set_extension("tmp");
  int32_t e = fs_create(temp);
  if (!e) {
    OpenFileHandle f = fs_open(temp, kFsModeReadWrite);
    if (!fs_table_entry(f)) {
      e = fs_take_last_error();
      if (!e) e = kErrOperationFailed;
    } else {
      e = rec_file_save_as(slot, f);
      if (!e && fs_flush(f) != 0) e = kErrDiskFull;
      fs_close(f);
    }
    if (!e) e = fs_move_replace(temp, target);
    if (e) (void)fs_delete(temp);
  }
  fsp_dispose(temp);
  return e;
}

void urec_set_target(FileSpec* spec) { g_target = spec; }

int urec_in_memory() {
  RecordFileSlot* s = rec_slot_open(kUserRecordsSlot);
  return (urec_slot == kUserRecordsSlot && s && !s->has_file) ? 1 : 0;
}

void urec_set_extension(FileSpec* spec) {
  if (!spec) return;
  spec->set_extension(kRecordsExtension);
  fsp_set_type_code(spec, kRecordsExtension);
}

int32_t urec_name_from_piece(FileSpec* spec, const char* name) {
  char folder[kFspPathMax + 1] = {};
  if (spec->get_folder(folder, sizeof folder) != 0) folder[0] = 0;
  if (!name || !*name) return kErrBadName;
  char buf[1024];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  const int64_t limit = 259 - int64_t(std::strlen(kRecordsExtension)) - int64_t(std::strlen(folder));
  while (*buf && int64_t(std::strlen(buf)) >= limit) *CharPrevA(buf, buf + std::strlen(buf)) = 0;
  if (!*buf) return kErrBadName;
  spec->set_name(buf);
  urec_set_extension(spec);
  return 0;
}

int32_t urec_check_records() {
  const RecordFileSlot* s = urec_slot ? rec_slot_open(kUserRecordsSlot) : nullptr;
  if (!s) return 0;
  std::vector<uint16_t> numbers;
  numbers.reserve(s->dir.size());
  for (const RecordDirEntry& de : s->dir) numbers.push_back(uint16_t(de.number));
  for (uint16_t n : numbers) {
    MemHandle h = rec_load(block_id(n));
    if (!h) {
      if (rec_last_error) return rec_last_error;
      continue;
    }
    rec_release(block_id(n), 0);
  }
  return 0;
}

uint16_t rec_block_new() {
  RecordRef ref{1, -2, block_id(2)};
  const uint16_t n = urec_slot ? recref_new(&ref) : 0;
  urec_report_error();
  return n;
}

MemHandle rec_block_read(uint16_t number) {
  if (!urec_slot) return MemHandle{};
  MemHandle h = rec_load(block_id(number));
  urec_report_error();
  return h;
}

int32_t rec_block_write(uint16_t number, MemHandle h, uint32_t length) {
  RecordRef ref{1, -2, block_id(number)};
  const int32_t r = urec_slot ? recref_write(&ref, h, length) : kErrOperationFailed;
  urec_report_error();
  return r;
}

int32_t rec_block_write_bytes(uint16_t number, const void* data, uint32_t size) {
  if (!number) return 0;
  static const uint8_t kNothing = 0;
  MemHandle h = mem_handle_from_bytes(size ? data : &kNothing, size);
  if (!h) return kErrOutOfMemory;
  const int32_t r = rec_block_write(number, h, size);
  if (r) {
    mem_free_handle(h);
    return r;
  }
  rec_release(block_id(number), 0);
  return 0;
}

uint16_t urec_get_field(uint16_t number, uint16_t tag, void* buffer, uint16_t size) {
  if (!urec_slot) return 0;
  const uint16_t n = fg_get_block(block_id(number), tag, buffer, size);
  urec_report_error();
  return n;
}

int32_t urec_set_field(uint16_t number, uint16_t tag, const void* data, uint32_t length) {
  const int32_t r = urec_slot ? fg_set_block(block_id(number), -2, tag, data, length) : kErrOperationFailed;
  if (r) rec_last_error = r;
  urec_report_error();
  return r;
}

void* urec_lock_field(uint16_t number, uint16_t tag, uint16_t* length) {
  if (!urec_slot) return nullptr;
  void* p = fg_lock_field(block_id(number), tag, length);
  urec_report_error();
  return p;
}

FieldLock urec_field_lock(uint16_t number, uint16_t tag) {
  uint16_t length = 0;
  void* p = urec_lock_field(number, tag, &length);
  return FieldLock(block_id(number), tag, p, length);
}

uint16_t urec_for_each_field(uint16_t number, FieldFn fn, void* arg) {
  MemHandle b = rec_block_read(number);
  if (!b) return 0;
  uint32_t flags = 0;
  const uint16_t tag = taglist_iterate(b, fn, arg, &flags);
  if (flags) (void)rec_block_write(number, b, taglist_size(mem_addr(b), mem_handle_size(b)));
  rec_release(block_id(number), 0);
  return tag;
}

void urec_report_error() {
  // Message 55 (the error's text, Quit or Continue; the records of this run will not be saved),
  // through the flowline engine's run-time error box; the error stays in `rec_last_error`.
  if (!rec_last_error) return;
  if (g_restoring) {
    if (!g_restore_error) g_restore_error = rec_last_error;
    return;
  }
  const char* text = error_text_for_code(rec_last_error);
  (void)engine_services().error_box(55, text ? text : "");
}
