// Hot areas: the ordered list of hot spots and hot objects with a cursor of their own or that
// match when the pointer enters them, the cursor over them, the mouse-over matching and the
// list's place in the user records (engine module slot 18).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/urec.h"
#include "ui/cursors.h"

namespace {

constexpr uint16_t kAreaCursor = 0x1, kAreaRollover = 0x2, kAreaEnabled = 0x4, kAreaActive = 0x8;
constexpr uint32_t kPropCursor = 0x3090002, kPropRollover = 0x10b0520, kPropDoubleOnly = 0x10b0780;
constexpr uint16_t kTagHotObjects = 30;
constexpr int16_t kModuleTag = 24;
constexpr int kEntryBytes = 10;

struct Area {
  uint16_t flags = 0;
  int32_t response = 0, parent = 0;
};
std::vector<Area> g_areas;
uint16_t g_area_block = 0, g_rect_block = 0;
// Mouse-over: the area the pointer is in and, for a hot object, the object.
int32_t g_current = 0, g_current_object = 0;
int g_current_kind = 0;
bool g_cursor_set = false;
bool g_hidden = false;  // the pointer is hidden until the cursor is next chosen
// The entered mouse-over response's erase waits until the pointer leaves its area.
bool g_erase_on_leave = false;

// The object under a point, asked of the presentation once per search.
struct PointObject {
  bool asked = false;
  int32_t icon = 0;
  uint16_t kind = 0;
};

bool object_at(int x, int y, PointObject* po) {
  if (!po->asked) {
    po->asked = true;
    if (!presentation_services().icon_obj_find_at_point(x, y, &po->icon, &po->kind)) po->icon = 0, po->kind = 0;
  }
  return po->icon != 0;
}

bool lists_object(int32_t response, int32_t icon, int kind) {
  NodePropLock p(NodeId(response), kTagHotObjects);
  if (!p) return false;
  for (uint16_t i = 0; i + 4 <= p.length(); i += 4)
    if (le::u16(p.data() + i) == node_number(NodeId(icon)) && le::i16(p.data() + i + 2) == kind) return true;
  return false;
}

bool qualifies(const Area& a, uint16_t mask, int x, int y, PointObject* po) {
  if ((a.flags & mask) != mask || !response_active(a.response)) return false;
  if (response_type(a.response) == kRespHotObject)
    return object_at(x, y, po) && lists_object(a.response, po->icon, po->kind);
  RECT r;
  return response_area_rect(a.response, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The first qualifying entry; while an interaction waits its own leading run comes last.
int32_t search(int x, int y, uint16_t mask, PointObject* po) {
  const int32_t context = ques_waiting_interaction();
  size_t lead = 0;
  if (context)
    while (lead < g_areas.size() && g_areas[lead].parent == context) ++lead;
  for (size_t i = lead; i < g_areas.size(); ++i)
    if (qualifies(g_areas[i], mask, x, y, po)) return g_areas[i].response;
  for (size_t i = 0; i < lead; ++i)
    if (qualifies(g_areas[i], mask, x, y, po)) return g_areas[i].response;
  return 0;
}

bool is_default(const CursorRef& c) { return c.kind == 0 && c.number == 0; }

// Shows a chosen cursor unless it is the current one: the default cursor for none, a custom
// cursor from its world, a built-in one by number.
void apply_cursor(const CursorRef& want) {
  if (!cursor_ref_equal(want, cursor_current_ref())) {
    if (is_default(want))
      cursor_restore();
    else if (want.kind == 1)
      cursor_set_ref(want);
    else
      set_cursor_by_id(want.number);
  }
  g_cursor_set = true;
}

void reset_mouse_over() {
  g_current = 0;
  g_erase_on_leave = false;
  g_current_object = 0;
  g_current_kind = 0;
}

}  // namespace

void area_add(int32_t response) {
  for (const Area& a : g_areas)
    if (a.response == response) return;
  Area a;
  a.response = response;
  a.parent = int32_t(node_parent(NodeId(response)));
  a.flags = kAreaEnabled | kAreaActive;
  if (node_get_prop(NodeId(response), kPropCursor)) a.flags |= kAreaCursor;
  if (node_get_prop(NodeId(response), kPropRollover) && !node_get_prop(NodeId(response), kPropDoubleOnly))
    a.flags |= kAreaRollover;
  if (a.flags & (kAreaCursor | kAreaRollover)) g_areas.push_back(a);
}

void area_set_enabled(int32_t response, bool on) {
  for (Area& a : g_areas)
    if (a.response == response) a.flags = on ? uint16_t(a.flags | kAreaEnabled) : uint16_t(a.flags & ~kAreaEnabled);
}

int area_count() { return int(g_areas.size()); }

void cursor_clear() {
  SetCursor(HCURSOR());
  g_hidden = true;
}

bool cursor_is_hidden() { return g_hidden; }

void cursor_choose(int x, int y) {
  // A pointer hidden by typing shows its current cursor again before the choice.
  if (g_hidden) {
    g_hidden = false;
    const CursorRef now = cursor_current_ref();
    if (cursor_hide_count() >= 0 && now.kind == 1) cursor_set_ref(now);
    else if (cursor_hide_count() >= 0) set_cursor_by_id(now.number);
  }
  // The display objects come before the areas: first the buttons, newest first, then hot text
  // with a pointer of its own.
  CursorRef offered;
  if (button_cursor_at(x, y, &offered)) {
    if (is_default(offered)) {
      if (g_cursor_set) cursor_restore();
      g_cursor_set = false;
    } else {
      apply_cursor(offered);
    }
    return;
  }
  int32_t id = 0, world = 0;
  if (presentation_services().text_cursor_at(x, y, &id, &world)) {
    apply_cursor(cursor_id_decode(uint16_t(world), uint16_t(id)));
    return;
  }
  PointObject po;
  const int32_t r = search(x, y, kAreaCursor | kAreaEnabled, &po);
  if (r) {
    apply_cursor(icon_cursor_ref(uint32_t(r)));
  } else if (g_cursor_set) {
    cursor_restore();
    g_cursor_set = false;
  }
}

void cursor_refresh() {
  POINT p{};
  const HWND w = presentation_window();
  if (!w || !GetCursorPos(&p) || !ScreenToClient(w, &p)) return;
  cursor_choose(p.x, p.y);
}

bool area_cursor_shown() { return g_cursor_set; }

int area_mouse_moved(int x, int y, bool allow_match) {
  cursor_choose(x, y);
  PointObject po;
  if (g_current) {
    if (response_type(g_current) == kRespHotObject) {
      if (object_at(x, y, &po) && po.icon == g_current_object && po.kind == g_current_kind) return 0;
    } else {
      RECT r;
      if (response_area_rect(g_current, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 0;
    }
  }
  const int32_t found = search(x, y, kAreaRollover | kAreaEnabled, &po);
  const bool hot_object = found && response_type(found) == kRespHotObject;
  const bool other = found != g_current ||
                     (hot_object && (po.icon != g_current_object || po.kind != g_current_kind));
  if (found && other) {
    if (!allow_match) return 1;
    g_current = found;
    g_current_object = hot_object ? po.icon : 0;
    g_current_kind = hot_object ? po.kind : 0;
    if (hot_object) object_matched_note(found, po.icon);
    ques_enter_response(found, 1);
    if (icon_erase_mode(found) == 0) {
      ques_defer_erase(found);
      g_erase_on_leave = true;
    }
    return 1;
  }
  if (!found) {
    const bool erase = g_erase_on_leave;
    reset_mouse_over();
    if (erase) ques_do_deferred_erase();
  }
  return 0;
}

void area_check_leave() {
  if (!g_erase_on_leave) return;
  POINT p{};
  const HWND w = presentation_window();
  if (!w || !GetCursorPos(&p) || !ScreenToClient(w, &p)) return;
  area_mouse_moved(p.x, p.y, false);
}

// The block: u16 area-list block, u16 area count, u16 rectangle-table block, u16 rectangle count.
// The area list is stored as its 10-byte entries {u16 flags, i32 response, i32 interaction};
// rectangles given by expressions are computed when asked, so the table is stored empty.
int hotareas_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  const auto write_block = [&] {
    if (b) {
      std::memset(b, 0, kModuleTag);
      le::put16(b, g_area_block);
      le::put16(b + 2, uint16_t(g_areas.size()));
      le::put16(b + 4, g_rect_block);
    }
  };
  switch (req->code) {
    case kModFresh: {
      g_areas.clear();
      g_area_block = rec_block_new();
      g_rect_block = rec_block_new();
      req->tag = kModuleTag;
      write_block();
      reset_mouse_over();
      g_cursor_set = false;
      const uint8_t empty[2] = {0, 0};
      const int32_t a = ublock_write(g_area_block, empty, 2);
      return a ? a : ublock_write(g_rect_block, empty, 2);
    }
    case kModRestore: {
      if (req->tag != kModuleTag || !b) return kErrFormatOld;
      g_areas.clear();
      g_area_block = le::u16(b);
      const uint16_t count = le::u16(b + 2);
      g_rect_block = le::u16(b + 4);
      std::vector<uint8_t> bytes;
      if (!g_area_block || !ublock_read(g_area_block, &bytes)) return 8;
      for (size_t i = 0; i < count && (i + 1) * kEntryBytes <= bytes.size(); ++i) {
        const uint8_t* e = bytes.data() + i * kEntryBytes;
        Area a;
        a.flags = le::u16(e);
        a.response = le::i32(e + 2);
        a.parent = le::i32(e + 6);
        // An entry that names no response of this piece is dropped.
        if (!response_type(a.response)) continue;
        g_areas.push_back(a);
      }
      std::vector<uint8_t> rects;
      if (g_rect_block && !ublock_read(g_rect_block, &rects)) return 8;
      reset_mouse_over();
      if (g_cursor_set) cursor_restore();
      g_cursor_set = false;
      return 0;
    }
    case kModSave: {
      std::vector<uint8_t> bytes(std::max<size_t>(2, g_areas.size() * kEntryBytes));
      for (size_t i = 0; i < g_areas.size(); ++i) {
        uint8_t* e = bytes.data() + i * kEntryBytes;
        le::put16(e, g_areas[i].flags);
        le::put32(e + 2, uint32_t(g_areas[i].response));
        le::put32(e + 6, uint32_t(g_areas[i].parent));
      }
      write_block();
      const uint8_t empty[2] = {0, 0};
      const int32_t a = ublock_write(g_area_block, bytes.data(), uint32_t(bytes.size()));
      return a ? a : ublock_write(g_rect_block, empty, 2);
    }
    case kModRelease:
    case kModPurge:
      g_areas.clear();
      reset_mouse_over();
      return 0;
    default:
      reset_mouse_over();
      return 0;
  }
}

void hotareas_reset() {
  g_areas.clear();
  reset_mouse_over();
  g_cursor_set = false;
  g_area_block = g_rect_block = 0;
}
