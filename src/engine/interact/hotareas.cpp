// Hot areas: the ordered list of hot spots with a cursor of their own or that match when the
// pointer enters them, the cursor over them and the mouse-over matching.
#include <vector>

#include "engine/engine_services.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "storage/nodes/nodeprop.h"
#include "ui/cursors.h"

namespace {

constexpr uint16_t kAreaCursor = 0x1, kAreaRollover = 0x2, kAreaEnabled = 0x4;
constexpr uint32_t kPropCursor = 0x3090002, kPropRollover = 0x10b0520, kPropDoubleOnly = 0x10b0780;

struct Area {
  uint16_t flags = 0;
  int32_t response = 0, parent = 0;
};
std::vector<Area> g_areas;
int32_t g_current = 0;  // the area the pointer is in (mouse-over)
bool g_cursor_set = false;

bool qualifies(const Area& a, uint16_t mask, int x, int y) {
  if ((a.flags & mask) != mask || !response_active(a.response)) return false;
  RECT r;
  return response_area_rect(a.response, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t search(int x, int y, uint16_t mask) {
  const int32_t context = ques_waiting_interaction();
  size_t lead = 0;
  if (context)
    while (lead < g_areas.size() && g_areas[lead].parent == context) ++lead;
  for (size_t i = lead; i < g_areas.size(); ++i)
    if (qualifies(g_areas[i], mask, x, y)) return g_areas[i].response;
  for (size_t i = 0; i < lead; ++i)
    if (qualifies(g_areas[i], mask, x, y)) return g_areas[i].response;
  return 0;
}

}  // namespace

void area_add(int32_t response) {
  for (const Area& a : g_areas)
    if (a.response == response) return;
  Area a;
  a.response = response;
  a.parent = int32_t(node_parent(NodeId(response)));
  a.flags = kAreaEnabled;
  if (node_get_prop(NodeId(response), kPropCursor)) a.flags |= kAreaCursor;
  if (node_get_prop(NodeId(response), kPropRollover) && !node_get_prop(NodeId(response), kPropDoubleOnly))
    a.flags |= kAreaRollover;
  if (a.flags & (kAreaCursor | kAreaRollover)) g_areas.push_back(a);
}

void area_set_enabled(int32_t response, bool on) {
  for (Area& a : g_areas)
    if (a.response == response) a.flags = on ? uint16_t(a.flags | kAreaEnabled) : uint16_t(a.flags & ~kAreaEnabled);
}

void cursor_choose(int x, int y) {
  const int32_t r = search(x, y, kAreaCursor | kAreaEnabled);
  if (r) {
    const CursorRef want = icon_cursor_ref(uint32_t(r));
    if (!cursor_ref_equal(want, cursor_current_ref())) cursor_set_ref(want);
    g_cursor_set = true;
  } else if (g_cursor_set) {
    cursor_restore();
    g_cursor_set = false;
  }
}

int area_mouse_moved(int x, int y, bool allow_match) {
  cursor_choose(x, y);
  if (g_current) {
    RECT r;
    if (response_area_rect(g_current, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 0;
  }
  const int32_t found = search(x, y, kAreaRollover | kAreaEnabled);
  if (found && found != g_current) {
    if (!allow_match) return 1;
    g_current = found;
    ques_enter_response(found, 1);
    return 1;
  }
  if (!found) g_current = 0;
  return 0;
}

void hotareas_reset() {
  g_areas.clear();
  g_current = 0;
  g_cursor_set = false;
}
