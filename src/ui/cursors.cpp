// Cursors.
#include "ui/cursors.h"

#include <cstring>
#include <vector>

#include "foundation/services.h"
#include "platform/win32/resource.h"
#include "script/functions/sysfn.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kBuiltin = 7;
constexpr int kCursorGroupWord = 24;
constexpr uint16_t kCustomBase = 50;

// current is the reference set last, saved the one cursor_restore goes back to; they differ while
// a temporary cursor is showing. hide is 0 when shown and -1 when hidden.
struct CursorState {
  bool ready = false;
  CursorRef current, saved;
  int16_t hide = 0;
  HCURSOR builtin[kBuiltin];
  std::vector<std::vector<HCURSOR>> worlds;  // world w -> its custom cursors (index = number - 1)
};
CursorState g;

// Numbers 0, 1 and 5 are system cursors, the others come from the program's resources. LoadCursorA
// returns shared cursors, which must not be destroyed.
HCURSOR load_builtin(int n) {
  switch (n) {
    case 0: return LoadCursorA(HINSTANCE(), IDC_ARROW);
    case 1: return LoadCursorA(HINSTANCE(), IDC_IBEAM);
    case 2: return LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(123));
    case 3: return LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(122));
    case 4: return LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(120));
    case 5: return LoadCursorA(HINSTANCE(), IDC_WAIT);
    case 6: return LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(121));
    default: return HCURSOR();
  }
}

// Null for a built-in reference, an unknown world, a number out of range or a record that made no
// cursor. Numbers start at 1, so number 3 is list entry 2.
HCURSOR custom_handle(const CursorRef& r) {
  if (r.kind != 1 || r.world >= g.worlds.size()) return HCURSOR();
  const auto& list = g.worlds[r.world];
  if (r.number < 1 || r.number > list.size()) return HCURSOR();
  HCURSOR h = list[r.number - 1];
  return cursor_handle_valid(h) ? h : HCURSOR();
}

// The program's own resources take precedence over the system's. When neither has the id, the
// cursor on screen stays as it is.
bool cursor_set_resource(uint16_t id) {
  HCURSOR h = LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(id));
  if (!h) h = LoadCursorA(HINSTANCE(), MAKEINTRESOURCEA(id));
  if (!h) return false;
  SetCursor(h);
  return true;
}

// A custom reference must keep its world, which an id can't carry, so it goes through
// cursor_set_ref.
void apply_ref(const CursorRef& r) {
  if (r.kind == 1)
    cursor_set_ref(r);
  else
    set_cursor_by_id(r.number);
}

int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// State of one walk over a cursor group; position counts the records visited, including those that
// yield no cursor.
struct LoadWalk {
  std::vector<HCURSOR>* list;
  int position = 0;
};
// A bad record still takes its place as a null handle, so later numbers don't shift: if record 2
// is unusable, record 3 is still custom cursor 3.
int load_one(uint16_t, void* data, uint16_t length, void* arg, int*) {
  auto* w = static_cast<LoadWalk*>(arg);
  ++w->position;
  if (w->list->size() < static_cast<size_t>(w->position)) w->list->resize(static_cast<size_t>(w->position));
  (*w->list)[w->position - 1] = cursor_from_record(static_cast<const uint8_t*>(data), length);
  return 1;
}

// A missing argument counts as 0 and hides the cursor.
void fn_show_cursor(int argc, ExprValue* args, ExprValue* result) {
  if (argc >= 1 && value_int(&args[0]))
    cursor_show();
  else
    cursor_hide();
  value_set_int(0, result);
}

void fn_set_cursor(int argc, ExprValue* args, ExprValue* result) {
  int slot = script_services().current_piece_slot();
  uint16_t id = argc >= 1 ? static_cast<uint16_t>(value_int(&args[0])) : 0;
  CursorRef ref = cursor_id_decode(static_cast<uint16_t>(slot), id);
  // The previous saved reference is needed for the comparison below: if current still equals it,
  // no temporary cursor is in the way. Otherwise the new choice waits for cursor_restore.
  CursorRef previous = cursor_swap_saved(ref);
  // Applied at once unless a temporary cursor is showing.
  if (cursor_ref_equal(cursor_current_ref(), previous)) apply_ref(ref);
  value_set_int(0, result);
}

}  // namespace

// Both 0 and all ones stand for no cursor.
bool cursor_handle_valid(HCURSOR h) { return h.id != 0 && h.id != 0xFFFFFFFFu; }

bool cursors_init() {
  g = CursorState{};
  for (int i = 0; i < kBuiltin; ++i) g.builtin[i] = load_builtin(i);
  g.ready = true;
  cursor_functions_install();
  return true;
}

void cursor_functions_install() {
  sysfn_set_handler(31070, fn_show_cursor);
  sysfn_set_handler(31016, fn_set_cursor);
}

void cursors_shutdown() {
  if (!g.ready) return;
  // World cursors were created by this program and their handles are held just in g, so they must
  // be destroyed before g is reset. Entry 0 is skipped because worlds start at 1.
  for (size_t w = 1; w < g.worlds.size(); ++w) cursors_free_world(static_cast<int>(w));
  for (HCURSOR& h : g.builtin) h = HCURSOR(0xFFFFFFFFu);
  g = CursorState{};
}

// Custom cursor 3 becomes 53. The world is not part of the id, so the caller must keep it if it
// matters.
uint16_t cursor_id_encode(uint32_t kind, uint16_t number) {
  return static_cast<uint16_t>(kind == 1 ? number + kCustomBase : number);
}

// Id 53 gives custom cursor 3 of the world. For built-in cursors the world stays 0, so the same
// cursor compares equal whichever world asked for it.
CursorRef cursor_id_decode(uint16_t world, uint16_t id) {
  CursorRef r;
  if (id > kCustomBase) {
    r.kind = 1;
    r.number = static_cast<uint16_t>(id - kCustomBase);
    r.world = world;
  } else if (id < kBuiltin) {
    r.number = id;
  }
  return r;
}

// Comparing bytes works because the fields fill all 8 bytes, without padding.
bool cursor_ref_equal(const CursorRef& a, const CursorRef& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// If a built-in cursor has no valid handle, both the screen and current stay unchanged. The
// returned id no longer tells the world of a custom cursor.
uint16_t set_cursor_by_id(uint16_t id) {
  uint16_t previous = cursor_id_encode(g.current.kind, g.current.number);
  if (id < kBuiltin) {
    if (!cursor_handle_valid(g.builtin[id])) return previous;
    SetCursor(g.builtin[id]);
  } else {
    cursor_set_resource(id);
  }
  g.current = cursor_id_decode(0, id);
  return previous;
}

// Without a usable handle the reference's id is tried as a resource: custom 3 looks for resource
// 53. The reference becomes current even when that finds nothing.
CursorRef cursor_set_ref(const CursorRef& ref) {
  CursorRef previous = g.current;
  if (HCURSOR h = custom_handle(ref)) {
    SetCursor(h);
  } else {
    cursor_set_resource(cursor_id_encode(ref.kind, ref.number));
  }
  g.current = ref;
  return previous;
}

CursorRef cursor_current_ref() { return g.current; }
CursorRef cursor_saved_ref() { return g.saved; }
// Changes the record alone; the cursor on screen is left to the caller.
CursorRef cursor_swap_saved(const CursorRef& ref) {
  CursorRef previous = g.saved;
  g.saved = ref;
  return previous;
}

// Shows the saved cursor and makes it current. While hiding is in force, the screen stays without
// a cursor.
void cursor_restore() {
  if (g.hide < 0) {
    SetCursor(HCURSOR());
    return;
  }
  apply_ref(g.saved);
}

// The count stops at -1, so repeated calls don't add up and one cursor_show undoes them.
void cursor_hide() {
  while (g.hide > -1) {
    --g.hide;
    if (g.hide < 0) SetCursor(HCURSOR());
  }
}

void cursor_show() {
  while (g.hide < 0) {
    // Raised before cursor_restore is called, which would otherwise still see the cursor as
    // hidden.
    ++g.hide;
    if (g.hide == 0) cursor_restore();
  }
}

int cursor_hide_count() { return g.hide; }

HCURSOR cursor_from_record(const uint8_t* data, uint32_t size) {
  if (!data || size < 10) return HCURSOR();
  int hx = rd16(data), hy = rd16(data + 2), w = rd16(data + 4), h = rd16(data + 6);
  if (w <= 0 || h <= 0 || w > 256 || h > 256) return HCURSOR();
  // A 32 x 32 cursor has masks of 32 * 4 = 128 bytes and needs 10 + 256 = 266 bytes in all. The
  // 256 limit above keeps this product small, and a width below 8 gives 0 and is refused.
  uint32_t mask = static_cast<uint32_t>(h) * static_cast<uint32_t>(w / 8);
  if (mask == 0 || 10 + 2 * mask > size) return HCURSOR();
  // The record's rows hold width / 8 bytes; the platform's rows are padded to 2 bytes (what a
  // row leaves out is transparent).
  size_t row = static_cast<size_t>(w / 8), stride = static_cast<size_t>(((w + 15) / 16) * 2);
  std::vector<uint8_t> and_rows(stride * static_cast<size_t>(h), 0xFF), xor_rows(stride * static_cast<size_t>(h), 0);
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    std::memcpy(&and_rows[y * stride], data + 10 + y * row, row);
    std::memcpy(&xor_rows[y * stride], data + 10 + mask + y * row, row);
  }
  return CreateCursor(platform_program_instance(), hx, hy, w, h, and_rows.data(), xor_rows.data());
}

void cursors_load_world(int world) {
  if (!g.ready || world <= 0 || world > 4096) return;
  // The list is indexed by world number, so it needs world + 1 entries. A world without a cursor
  // group keeps an empty one.
  if (g.worlds.size() <= static_cast<size_t>(world)) g.worlds.resize(static_cast<size_t>(world) + 1);
  uint16_t group = world_is_open(world) ? world_index_word(world, kCursorGroupWord) : 0;
  if (!group) return;
  LoadWalk w{&g.worlds[world]};
  rgroup_for_each(rec_id(world, group), load_one, &w);
}

// Emptying the list makes custom_handle reject references that still name these cursors, and a
// second call finds nothing to destroy.
void cursors_free_world(int world) {
  if (world <= 0 || static_cast<size_t>(world) >= g.worlds.size()) return;
  for (HCURSOR h : g.worlds[world])
    if (cursor_handle_valid(h)) DestroyCursor(h);
  g.worlds[world].clear();
  if (script_services().current_piece_slot() != 0) g.current = CursorRef{};
}

// Places held by records that made no cursor are not counted, so this can be lower than the
// highest cursor number.
int cursors_world_count(int world) {
  if (world <= 0 || static_cast<size_t>(world) >= g.worlds.size()) return 0;
  int n = 0;
  for (HCURSOR h : g.worlds[world]) n += cursor_handle_valid(h);
  return n;
}

// The icon's own slot serves as the world for custom numbers. An invalid node, or one whose
// property 0 is not 3, 7 or 11, gets the default reference, built-in 0.
CursorRef icon_cursor_ref(uint32_t icon) {
  if (!node_is_valid(icon)) return CursorRef{};
  int sub = node_get_prop(icon, 0);
  if (sub != 3 && sub != 7 && sub != 11) return CursorRef{};
  return cursor_id_decode(static_cast<uint16_t>(node_slot(icon)), static_cast<uint16_t>(node_get_prop(icon, 0x03090002)));
}
