// The window-state module.
#include "presentation/display/exwind.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "presentation/display/compose.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/palette.h"
#include "presentation/transitions/transition.h"
#include "script/vars/track.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"
#include "storage/records/urec.h"

namespace {

// Results of the module requests, where 0 means success. kDamaged stands for bytes or a tag that
// fail a check, kMissingData for a list whose object data could not be read.
constexpr int32_t kNoMemory = 8;
constexpr int32_t kDamaged = 5001;
constexpr int32_t kMissingData = 5002;
// Stored in place of a class that has no number. It lies far beyond the end of both class tables,
// so a lookup by index falls through to the default handler.
constexpr uint32_t kUnknownClass = 0xFFFFFFFFu;
constexpr int16_t kSpriteIcon = 14;
// Tracking events: a mouse button or click, the cursor moved, the keyboard focus changed.
constexpr int kTrackMouseButton = 6, kTrackCursorMoved = 7, kTrackFocus = 9;

// What the module keeps between requests: the user-records blocks holding the saved data, where 0
// means no block, and the object with the keyboard focus, where focus_icon 0 means none.
// focus_active is the window activation last applied to that object, which lets
// focus_notify_active skip repeats.
struct State {
  uint16_t list_block = 0, data_block = 0, index_block = 0, palette_block = 0;
  int32_t focus_icon = 0;
  uint16_t focus_kind = 0;
  int32_t focus_active = 0;
} g;

// Classes by the index stored in an icon record's tail. The function-local static is built on
// first use, so registration also works during static initialization of other files.
std::vector<DispHandler>& saved_classes() {
  static std::vector<DispHandler> t(11, nullptr);
  return t;
}
// Classes by the index that dmlist_bytes_to_saved writes, a numbering separate from
// saved_classes().
std::vector<DispHandler>& group_classes() {
  static std::vector<DispHandler> t(7, nullptr);
  return t;
}

int piece_slot() { return int(engine_services().piece_slot()); }

// ---- user-records blocks -------------------------------------------------------------------
bool block_read(uint16_t block, std::vector<uint8_t>* out) {
  out->clear();
  if (!block) return false;
  // Cleared first because a null handle alone does not tell an empty block from a failed read; the
  // error left by this one call does.
  rec_last_error = 0;
  MemHandle h = rec_block_read(block);
  if (!h) return rec_last_error == 0;  // a block written empty reads as no data
  const auto* p = mem_addr_as<uint8_t>(h);
  // The record's own length: a memory block may be larger than what was written.
  RecordRef ref{1, -2, rec_id(kUserRecordsSlot, block)};
  const uint32_t n = std::min(recref_size(&ref, 1), mem_handle_size(h));
  if (p) out->assign(p, p + n);
  rec_release(rec_id(kUserRecordsSlot, block), 0);
  return p != nullptr;
}

void block_delete(uint16_t block) {
  if (block) rec_delete(rec_id(kUserRecordsSlot, block));
}

// ---- object data -----------------------------------------------------------------------------
struct SaveContext {
  // Blobs lie end to end in data. Each has a 16-byte index entry of four little-endian words:
  // member id, key, offset in data, length.
  std::vector<uint8_t> data, index;
  // Set by the save loop before each message, so a handler passes only its own key and two members
  // may use the same key.
  uint32_t current = 0;
  int32_t error = 0;
};

// Reaches the members through io_fn. The offset is the data size before the append: with 100 bytes
// stored, a 40-byte blob gets the entry (id, key, 100, 40). A null handle still gets an entry,
// with length 0. The catch turns a failed vector growth into an error code for the handler.
int32_t write_blob(MemHandle h, int32_t key, void* context) {
  auto* c = static_cast<SaveContext*>(context);
  const uint32_t n = h ? mem_handle_size(h) : 0;
  const auto* p = h ? mem_addr_as<uint8_t>(h) : nullptr;
  uint8_t e[16];
  le::put32(e, c->current);
  le::put32(e + 4, uint32_t(key));
  le::put32(e + 8, uint32_t(c->data.size()));
  le::put32(e + 12, p ? n : 0);
  try {
    c->index.insert(c->index.end(), e, e + 16);
    if (p) c->data.insert(c->data.end(), p, p + n);
  } catch (...) {
    return kNoMemory;
  }
  return 0;
}

struct RestoreContext {
  std::vector<uint8_t> data, index;
  uint32_t current = 0;
  int32_t error = 0;
};

// Searches the index for the first entry with the current member's id and this key. A missing
// entry and one of length 0 both give a null handle without an error; a failed allocation also
// sets c->error, which ends the restore loop. Offsets are used unchecked here, so index_sound must
// have passed before.
MemHandle read_blob(int32_t key, void* context) {
  auto* c = static_cast<RestoreContext*>(context);
  for (size_t at = 0; at + 16 <= c->index.size(); at += 16) {
    const uint8_t* e = c->index.data() + at;
    if (le::u32(e) != c->current || le::i32(e + 4) != key) continue;
    const uint32_t off = le::u32(e + 8), len = le::u32(e + 12);
    if (len == 0) return MemHandle{};
    MemHandle h = mem_handle_from_bytes(c->data.data() + off, len);
    if (!h) c->error = kNoMemory;
    return h;
  }
  return MemHandle{};
}

// Every index entry must lie inside the data block.
bool index_sound(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data) {
  if (index.size() % 16) return false;
  for (size_t at = 0; at < index.size(); at += 16) {
    // Held in 64 bits so the sum cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010
    // and is refused, where 32 bits would give 0x10 and pass.
    const uint64_t off = le::u32(index.data() + at + 8), len = le::u32(index.data() + at + 12);
    if (off + len > data.size()) return false;
  }
  return true;
}

// ---- the saved list -------------------------------------------------------------------------
template <class F>
void for_each_record(uint8_t* bytes, uint32_t size, F f) {
  // Records start after the leading zero word. A 50-byte record at 2 has its length copy at 52, so
  // the next one starts at 54, which is the step of len + 2 below.
  uint32_t at = 2;
  while (at + 2 <= size) {
    const uint16_t len = le::u16(bytes + at);
    // The end mark reads as length 0 and stops the walk here, as does a length that would run past
    // the buffer.
    if (len < kDmHeader || uint64_t(at) + len + 2 > size) break;
    f(bytes + at);
    at += uint32_t(len) + 2;
  }
}

// Copies the list under its lock and rewrites only the copy, because class numbers must become
// stored indexes while the live members still need theirs. Without a list the block is written
// empty, which restores as an empty list.
int32_t save_list() {
  DisplayMemberList* l = dmlist_global();
  std::vector<uint8_t> copy;
  if (l->h && dmlist_lock(l)) {
    copy.assign(l->p, l->p + l->used);
    dmlist_unlock(l);
  }
  for_each_record(copy.data(), uint32_t(copy.size()), [](uint8_t* m) {
    if (is_icon_obj(m)) {
      uint8_t* t = icon_tail(m);
      le::put32(t, dispobj_saved_index(dispobj_class_handler(le::u32(t))));
      // 0 marks an icon object, whose class is now the index in its tail. Any other record gets
      // kUnknownClass and comes back erased, so the restore can tell the two apart by this word.
      le::put32(m + 6, 0);
    } else {
      le::put32(m + 6, kUnknownClass);
    }
  });
  return rec_block_write_bytes(g.list_block, copy.data(), uint32_t(copy.size()));
}

// Sends each member the save message with write_blob as its way to store data. A nonzero sub in
// the block is the member's error and ends the walk; in that case neither block is written and
// both keep their earlier contents.
int32_t save_object_data() {
  SaveContext c;
  DisplayMemberList* l = dmlist_global();
  if (l->h && dmlist_lock(l)) {
    for (uint8_t* m = dmlist_first(l); m && !c.error; m = dmlist_next(l, m)) {
      c.current = dm_id(m);
      DispMsgBlock b;
      b.ptr = &c;
      b.io_fn = reinterpret_cast<void*>(write_blob);
      dispobj_send(m, DMSG_SAVE_STATE, &b);
      if (b.sub) c.error = b.sub;
    }
    dmlist_unlock(l);
  }
  if (c.error) return c.error;
  if (int32_t r = rec_block_write_bytes(g.data_block, c.data.data(), uint32_t(c.data.size()))) return r;
  return rec_block_write_bytes(g.index_block, c.index.data(), uint32_t(c.index.size()));
}

// Used when the object data is missing or damaged: the members stay in the list, but only as
// erased records that a later purge can take out.
void mark_all_erased() {
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m)) dm_set_flags(m, uint16_t(dm_flags(m) | kDmErased));
  dmlist_unlock(l);
}

// The data and index blocks count only together, since neither can be read without the other. If
// one fails, both are passed as null.
int32_t restore_list() {
  if (!rec_slot_open(kUserRecordsSlot)) return kNoMemory;
  std::vector<uint8_t> list, data, index;
  const bool have_list = block_read(g.list_block, &list);
  const bool have_data = block_read(g.data_block, &data) && block_read(g.index_block, &index);
  return exwind_restore_from_blocks(have_list ? &list : nullptr, have_data ? &data : nullptr,
                                    have_data ? &index : nullptr, piece_slot());
}

// Fills 22 bytes of the resume buffer, which must be at least that long. kModRestore reads the
// same offsets, so the two must change together. The word at 14 is written but not read back. The
// next member id is included so that ids stay unique after a restore.
void put_block(uint8_t* b) {
  le::put16(b, g.list_block);
  le::put16(b + 2, g.data_block);
  le::put16(b + 4, g.index_block);
  le::put16(b + 6, g.palette_block);
  le::put32(b + 8, uint32_t(g.focus_icon));
  le::put16(b + 12, g.focus_kind);
  le::put32(b + 14, uint32_t(g.focus_active));
  le::put32(b + 18, dmlist_peek_next_id());
}

bool list_has_members() {
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return false;
  const bool any = dmlist_first(l) != nullptr;
  dmlist_unlock(l);
  return any;
}

void broadcast(int message, uint16_t sub) {
  DispMsgBlock b;
  b.sub = sub;
  dmlist_broadcast(dmlist_global(), 0, message, &b);
}

HWND window() { return screen_window(); }

bool is_sprite_icon(int32_t icon) { return icon && node_type(NodeId(icon)) == kSpriteIcon; }
bool suspended() { return engine_registers().suspended != 0; }

}  // namespace

// Replaces the global list in two passes: the first gives every record a usable handler, the
// second lets the members fetch their data. The old members get the destroy message before their
// buffer is freed. A null or empty list gives a new empty list and 0.
int32_t exwind_restore_from_blocks(const std::vector<uint8_t>* list, const std::vector<uint8_t>* data,
                                   const std::vector<uint8_t>* index, int slot) {
  DisplayMemberList* l = dmlist_global();
  dmlist_broadcast(l, 0, DMSG_DESTROY, nullptr);
  dmlist_free(l);
  if (!list || list->empty()) {
    dmlist_create(l);
    return 0;
  }
  if (!dmlist_adopt(l, list->data(), uint32_t(list->size()))) {
    dmlist_create(l);
    return kDamaged;
  }
  if (!dmlist_lock(l)) return kNoMemory;
  for (uint8_t* m = dmlist_first(l); m; m = dmlist_next(l, m)) {
    // The stored update-list numbers belong to the run that saved them, so they are dropped before
    // any handler can use them.
    dm_set_first(m, 0);
    dm_set_second(m, 0);
    // The length test makes sure the record is long enough to hold an icon tail before it is
    // treated as an icon object. Everything else gets the default handler and is marked erased.
    if (le::u32(m + 6) == 0 && dm_len(m) >= kDmHeader + kIconTail) {
      icon_obj_from_saved(m);
    } else {
      dm_set_handler(m, dispobj_default_handler);
      dm_set_flags(m, uint16_t(dm_flags(m) | kDmErased));
    }
  }
  dmlist_unlock(l);
  // Object data.
  RestoreContext c;
  if (!data || !index) {
    mark_all_erased();
    return kMissingData;
  }
  c.data = *data;
  c.index = *index;
  if (!index_sound(c.index, c.data)) {
    mark_all_erased();
    return kDamaged;
  }
  if (dmlist_lock(l)) {
    for (uint8_t* m = dmlist_first(l); m && !c.error; m = dmlist_next(l, m)) {
      // read_blob matches on this id, so it has to be set before the message goes out.
      c.current = dm_id(m);
      DispMsgBlock b;
      b.ptr = &c;
      b.io_fn = reinterpret_cast<void*>(read_blob);
      b.fn_or_result = uintptr_t(slot);
      // A handler may make the list grow and move its buffer. The offset outlives that, and the
      // pointer is rebuilt from l->p after the message.
      const uint32_t off = uint32_t(m - l->p);
      if (!(dm_flags(m) & kDmErased)) dispobj_send(m, DMSG_RESTORE_STATE, &b);
      m = l->p + off;
      // Cleared a second time, so update lists that the handler set up while restoring are not
      // kept.
      dm_set_first(m, 0);
      dm_set_second(m, 0);
      if (b.sub) c.error = b.sub;
    }
    dmlist_unlock(l);
  }
  return c.error;
}

// ---- class tables ------------------------------------------------------------------------------
void dispobj_register_saved_class(uint32_t index, DispHandler h) {
  if (index < saved_classes().size()) saved_classes()[index] = h;
}
// The search starts at 1 because 0 is the answer for a class that is not registered.
uint32_t dispobj_saved_index(DispHandler h) {
  auto& t = saved_classes();
  for (uint32_t i = 1; i < t.size(); ++i)
    if (t[i] == h) return i;
  return 0;
}
// An index out of range or an empty slot gives the default handler, so the result is never null.
DispHandler dispobj_saved_handler(uint32_t index) {
  auto& t = saved_classes();
  return index < t.size() && t[index] ? t[index] : dispobj_default_handler;
}
void dispobj_register_group_class(uint32_t index, DispHandler h) {
  if (index < group_classes().size()) group_classes()[index] = h;
}
// Rewrites the class numbers of a list's bytes in place as group_classes() indexes; a class not in
// the table becomes kUnknownClass. The bytes cannot be driven by messages again until
// dmlist_bytes_from_saved has turned the indexes back.
void dmlist_bytes_to_saved(uint8_t* bytes, uint32_t size) {
  for_each_record(bytes, size, [](uint8_t* m) {
    const DispHandler h = dispobj_class_handler(le::u32(m + 6));
    uint32_t index = kUnknownClass;
    auto& t = group_classes();
    for (uint32_t i = 0; i < t.size(); ++i)
      if (t[i] && t[i] == h) index = i;
    le::put32(m + 6, index);
  });
}
// Turns the stored indexes back into handlers and clears the update lists. An index without a
// registered class, kUnknownClass included, leaves the record erased under the default handler.
void dmlist_bytes_from_saved(uint8_t* bytes, uint32_t size) {
  for_each_record(bytes, size, [](uint8_t* m) {
    const uint32_t index = le::u32(m + 6);
    auto& t = group_classes();
    dm_set_first(m, 0);
    dm_set_second(m, 0);
    if (index < t.size() && t[index]) {
      dm_set_handler(m, t[index]);
    } else {
      dm_set_handler(m, dispobj_default_handler);
      dm_set_flags(m, uint16_t(dm_flags(m) | kDmErased));
    }
  });
}

// ---- the module --------------------------------------------------------------------------------
int exwind_module_request(ModuleRequest* req) {
  switch (req->code) {
    case kModFresh: {
      // Dropping the focus here means that erase_all_objects below finds none set, so no focus
      // message is sent to an old holder.
      g = State{};
      g.list_block = rec_block_new();
      g.data_block = rec_block_new();
      g.index_block = rec_block_new();
      g.palette_block = rec_block_new();
      palette_reset_piece_default(piece_slot());
      exwind_set_transition_kind(-1);
      DisplayMemberList* l = dmlist_global();
      if (!l->h) dmlist_create(l);
      erase_all_objects();
      req->tag = kExwindModuleTag;
      if (req->resume) put_block(req->resume);
      return 0;
    }
    case kModRestore: {
          if (req->tag != kExwindModuleTag || !req->resume) return kDamaged;
      const uint8_t* b = req->resume;
      g.list_block = le::u16(b);
      g.data_block = le::u16(b + 2);
      g.index_block = le::u16(b + 4);
      g.palette_block = le::u16(b + 6);
      g.focus_icon = le::i32(b + 8);
      g.focus_kind = le::u16(b + 12);
      // Starts as inactive whatever was saved, so the next focus_notify_active(true) differs from
      // it and really tells the object.
      g.focus_active = 0;
      exwind_set_transition_kind(0);
      // At least 1, because id 0 means no member. It is set before the list comes back, so
      // anything appended during the restore gets an unused id.
      dmlist_set_next_id(std::max<uint32_t>(le::u32(b + 18), 1));
      std::vector<uint8_t> pal;
      if (g.palette_block && block_read(g.palette_block, &pal) && !pal.empty()) {
        MemHandle h = mem_handle_from_bytes(pal.data(), uint32_t(pal.size()));
        if (!h) return kNoMemory;
        palette_restore(h, uint32_t(pal.size()), piece_slot());
        mem_free_handle(h);
      } else {
        palette_reset_piece_default(piece_slot());
      }
      return restore_list();
    }
    case kModSave: {
      exwind_flush_transition(false);
      int32_t first = 0;
      uint32_t size = 0;
      MemHandle pal = palette_save(&size);
      if (!pal) first = kNoMemory;
      else {
        first = rec_block_write_bytes(g.palette_block, mem_addr(pal), size);
        mem_free_handle(pal);
      }
      // Each part is saved even if an earlier one failed, and the first error is the one returned.
      const int32_t data = save_object_data();
      if (!first) first = data;
      const int32_t list = save_list();
      if (!first) first = list;
      // Written after the members have handled the save message, so the stored next id also covers
      // members appended while saving.
      if (req->resume) put_block(req->resume);
      req->tag = kExwindModuleTag;
      return first;
    }
    case kModRelease: {
      DisplayMemberList* l = dmlist_global();
      dmlist_broadcast(l, 0, DMSG_DESTROY, nullptr);
      dmlist_free(l);
      bitmap_cache_flush();
      composition_flush();  // record numbers name other pictures in the next piece
      engine_services().button_forget();
      plugin_services().sprite_assets_destroy();
      return 0;
    }
    case kModPurge:
      erase_all_objects();
      bitmap_cache_flush();
      composition_flush();
      engine_services().button_forget();
      block_delete(g.list_block);
      block_delete(g.data_block);
      block_delete(g.index_block);
      // Zeroed because block_delete ignores 0, so a repeated purge does not delete blocks that may
      // have been handed out again.
      g.list_block = g.data_block = g.index_block = 0;
      plugin_services().sprite_assets_forget();
      return 0;
    case 6:
      broadcast(DMSG_SUSPEND, 0);
      engine_services().motion_task_run(0);
      return 0;
    case 7:
      broadcast(DMSG_SUSPEND, 1);
      // Counterpart of request 6: the broadcast always goes out, but the motion task runs again
      // only if there is a window to show it.
      if (window() || engine_registers().presentation_window) engine_services().motion_task_run(1);
      return 0;
    case 10: focus_notify_active(true); palette_take_static_colors(); return 0;
    case 11: focus_notify_active(false); palette_give_static_colors(); return 0;
    case 13:
      // A display list restored before the window came is drawn there at once, without waiting
      // for a display icon to give the screen its window.
      if (list_has_members()) screen_follow_presentation_window();
      if (!suspended()) engine_services().motion_task_run(1);
      broadcast(DMSG_WINDOW_SHOWN, 0);
      return 0;
    case 14:
      // Sent before the purge, while the erased records are still in the list.
      broadcast(DMSG_CLOSING, 0);
      dmlist_purge_erased(dmlist_global(), 1);
      engine_services().motion_task_run(0);
      return 0;
    default: return 0;
  }
}

// ---- focus -------------------------------------------------------------------------------------
namespace {
// Sends 62 to an icon object; its answer, 0 when it does not exist.
int32_t send_focus(int32_t icon, uint16_t kind, uint16_t sub, HDC dc) {
  // icon_obj_lock returns the member with the global list locked, so the unlock below belongs only
  // to the path where it was found.
  uint8_t* m = icon ? icon_obj_lock(icon, kind) : nullptr;
  if (!m) return 0;
  DispMsgBlock b;
  b.sub = sub;
  b.dc = dc;
  const int32_t r = dispobj_send(m, DMSG_FOCUS, &b);
  dmlist_unlock(dmlist_global());
  return r;
}
}  // namespace

bool focus_get(int32_t* icon, uint16_t* kind) {
  if (icon) *icon = g.focus_icon;
  if (kind) *kind = g.focus_kind;
  return g.focus_icon != 0;
}

// Moves the focus to an object, or clears it with icon 0. The new object is asked first and the
// old one told only after it accepts, so a refusal, or an object that does not exist, leaves the
// focus where it was. Setting the same focus again only repeats SetFocus.
bool focus_set(int32_t icon, uint16_t kind) {
  if (icon == g.focus_icon && kind == g.focus_kind) {
    if (icon && !is_sprite_icon(icon) && window()) SetFocus(window());
    return true;
  }
  HWND w = window();
  HDC dc = w ? GetDC(w) : HDC{};
  // Without a device context a new focus is refused, but clearing still succeeds; the old holder
  // is then not told.
  if (!dc) {
    if (icon) return false;
    g.focus_icon = 0;
    g.focus_kind = 0;
    g.focus_active = 0;
    return true;
  }
  const bool active = GetActiveWindow() == w;
  bool accepted = true;
  if (icon) accepted = send_focus(icon, kind, 1, dc) != 0;
  if (accepted) {
    send_focus(g.focus_icon, g.focus_kind, 0, dc);
    g.focus_icon = icon;
    g.focus_kind = kind;
    g.focus_active = icon && active ? 1 : 0;
    track_notify(kTrackFocus, 0);
    // The Win32 focus is taken only while the window is active, and not for a sprite icon.
    if (active && icon && !is_sprite_icon(icon)) SetFocus(w);
  }
  ReleaseDC(w, dc);
  return accepted;
}

// Passes a change of window activation to the focused object. The object keeps the focus while the
// window is inactive, so it can be told again on return. Repeated calls with the same value send
// nothing.
void focus_notify_active(bool active) {
  if (!g.focus_icon || (g.focus_active != 0) == active) return;
  HWND w = window();
  HDC dc = w ? GetDC(w) : HDC{};
  send_focus(g.focus_icon, g.focus_kind, active ? 1 : 0, dc);
  if (dc) ReleaseDC(w, dc);
  g.focus_active = active ? 1 : 0;
}

// Clears the focus first, while its holder can still answer, then sends the erase message from the
// last member to the first. Members already marked erased are skipped.
void erase_all_objects() {
  focus_set(0, 0);
  engine_services().responses_none_active();
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_last(l); m;) {
    const uint32_t off = uint32_t(m - l->p);
    if (is_icon_obj(m) && !(dm_flags(m) & kDmErased)) dispobj_send(m, DMSG_ERASE, nullptr);
    // Steps from the saved offset in the current buffer, since the handler may have caused the
    // buffer to move.
    m = dmlist_prev(l, l->p + off);
  }
  dmlist_unlock(l);
}

// Gives the client area in presentation coordinates: a 640 by 480 client with origin (100, 50)
// becomes (100, 50, 740, 530).
void wind_get_client_rect(RECT* out) {
  HWND w = window();
  if (w) {
    GetClientRect(w, out);
    POINT o = screen_get_origin();
    OffsetRect(out, o.x, o.y);
    return;
  }
  // No window: the screen's work area.
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, out, 0))
    *out = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void exwind_mouse_message(UINT message, int32_t x, int32_t y) {
  // The range covers moves, presses, releases and double clicks of the three buttons, and leaves
  // out the wheel.
  if (message < WM_MOUSEMOVE || message > WM_MBUTTONDBLCLK) return;
  engine_services().mouse_message(int(message), x, y);
  switch (message) {
    case WM_MOUSEMOVE: track_notify(kTrackCursorMoved, 0); break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: break;  // the press before it was told
    default: track_notify(kTrackMouseButton, 0); break;
  }
}

// Forwards the three composition messages to the focused object, packing the Win32 message, wp and
// lp into value, x and y. Returns true once an object got the message, whatever it answered.
bool exwind_ime_message(UINT message, WPARAM wp, LPARAM lp) {
  if (message != WM_IME_STARTCOMPOSITION && message != WM_IME_ENDCOMPOSITION && message != WM_IME_COMPOSITION)
    return false;
  if (!g.focus_icon) return false;
  HWND w = window();
  HDC dc = w ? GetDC(w) : HDC{};
  bool sent = false;
  if (uint8_t* m = icon_obj_lock(g.focus_icon, g.focus_kind)) {
    DispMsgBlock b;
    b.value = uint16_t(message);
    b.x = int32_t(wp);
    b.y = int32_t(lp);
    b.dc = dc;
    dispobj_send(m, DMSG_IME, &b);
    dmlist_unlock(dmlist_global());
    sent = true;
  }
  if (dc) ReleaseDC(w, dc);
  return sent;
}

void presentation_invalidate_all() {
  RECT r;
  wind_get_client_rect(&r);
  screen_invalidate_rect(r, kDmBack);
}

// Unlike exwind_send_steps, this also reaches icon objects that are marked erased.
void exwind_send_idle() {
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return;
  for (uint8_t* m = dmlist_last(l); m;) {
    const uint32_t off = uint32_t(m - l->p);
    if (is_icon_obj(m)) dispobj_send(m, DMSG_IDLE, nullptr);
    m = dmlist_prev(l, l->p + off);
  }
  dmlist_unlock(l);
}

// Sends one tick to every icon object that is stepping and returns how many still are. With three
// stepping and one that answers nonzero, that one is switched off and the result is 2. It is 0
// when no list can be locked.
int exwind_send_steps() {
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return 0;
  int stepping = 0;
  for (uint8_t* m = dmlist_last(l); m;) {
    const uint32_t off = uint32_t(m - l->p);
    if (is_icon_obj(m) && !(dm_flags(m) & kDmErased) && icon_obj_stepping(m)) {
      DispMsgBlock b;
      b.value = 1;
      // The flag is cleared through l->p + off, because m may no longer point into the buffer
      // after the message.
      if (dispobj_send(m, DMSG_TICK, &b) != 0) icon_obj_set_stepping(l->p + off, 0);
      else ++stepping;
    }
    m = dmlist_prev(l, l->p + off);
  }
  dmlist_unlock(l);
  return stepping;
}

// Only forgets the state: no block is deleted and the focused object is not told.
void exwind_reset() { g = State{}; }
