// Group display objects (see groupobj.h).
#include "presentation/display/groupobj.h"

#include <algorithm>

#include "foundation/geometry.h"
#include "presentation/display/screen.h"

namespace {

bool erased(const uint8_t* g) { return (dm_flags(g) & kDmErased) != 0; }

void broadcast(DisplayMemberList& n, int message, DispMsgBlock* b) {
  if (n.h) dmlist_broadcast(&n, 0, message, b);
}

// The members asked in order until one answers; that answer (0 when none does).
int32_t first_answer(DisplayMemberList& n, int message, DispMsgBlock* b) {
  if (!n.h || !dmlist_lock(&n)) return 0;
  int32_t got = 0;
  for (uint8_t* s = dmlist_first(&n); s && !got; s = dmlist_next(&n, s)) got = dispobj_send(s, message, b);
  dmlist_unlock(&n);
  return got;
}

bool has_members(DisplayMemberList& n) {
  if (!n.h || !dmlist_lock(&n)) return false;
  const bool any = dmlist_first(&n) != nullptr;
  dmlist_unlock(&n);
  return any;
}

void take_members_bounds(uint8_t* g, DisplayMemberList& n) {
  RECT u;
  if (groupobj_members_bounds(n, &u)) dm_set_bounds(g, u);
}

// Resizing: every member's extent is mapped from the group's extent onto the rectangle asked
// for, mirrored on each axis that the dragged handle (block sub, 1 to 8, dragged to the block's
// point) carried past the opposite handle.
void resize(uint8_t* g, DisplayMemberList& n, const DispMsgBlock& b) {
  const RECT from = dm_extent(g);
  uint32_t flips = 0;
  const int handle = b.sub;
  if (handle >= 1 && handle <= 8) {
    const POINT o = rect_handle_point(from.left, from.top, from.right, from.bottom, rect_handle_opposite(handle));
    flips = rect_handle_flips(b.x, b.y, handle, o.x, o.y);
  }
  if (n.h && dmlist_lock(&n)) {
    for (uint8_t* s = dmlist_first(&n); s; s = dmlist_next(&n, s)) {
      RECT r = dm_extent(s);
      rect_map_between(&r, &from, &b.rect, flips);
      DispMsgBlock mb;
      mb.rect = r;
      dispobj_send(s, DMSG_SET_BOUNDS, &mb);
    }
    dmlist_unlock(&n);
  }
  take_members_bounds(g, n);
}

}  // namespace

bool groupobj_members_bounds(DisplayMemberList n, RECT* out) {
  if (!n.h || !dmlist_lock(&n)) return false;
  bool any = false;
  RECT u{};
  for (uint8_t* s = dmlist_first(&n); s; s = dmlist_next(&n, s)) {
    DispMsgBlock b;
    dispobj_send(s, DMSG_GET_BOUNDS, &b);
    const RECT& r = b.rect;
    if (r.left >= r.right || r.top >= r.bottom) continue;
    u = any ? RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                   std::max(u.bottom, r.bottom)}
            : r;
    any = true;
  }
  dmlist_unlock(&n);
  if (any && out) *out = u;
  return any;
}

int32_t groupobj_proc(uint8_t* g, int message, DispMsgBlock* b, DisplayMemberList n) {
  switch (message) {
    case DMSG_DRAW:
      // The members of the pass's layers draw with the group's areas as the running list; what
      // they add to it goes on to the members in front of the group.
      if (!b || !n.h) return 0;
      return dmlist_draw_members(&n, uint16_t(b->sub & kDmLayerMask), dm_first(g), b->dc);
    case DMSG_HIT_TEST:
    case DMSG_MOUSE_DOWN:
      if (erased(g)) return 0;
      return first_answer(n, message, b);
    case DMSG_POINT_IN:
      if (erased(g) || (b && b->sub)) return 0;
      return first_answer(n, message, b);
    case DMSG_MOUSE_MOVE:
    case DMSG_MOUSE_UP:
    case DMSG_UPDATE_EXTENT:
    case DMSG_ERASE:
    case 48:
    case 54:
    case 55:
    case 56:
    case DMSG_SET_LAYER:
      if (!erased(g)) broadcast(n, message, b);
      return dispobj_default_handler(g, message, b);
    case DMSG_INVALIDATE:
    case DMSG_INVALIDATE_ALL:
      if (erased(g)) return dispobj_default_handler(g, message, b);
      broadcast(n, message, b);
      screen_set_update_needed();
      return 0;
    case DMSG_COLLECT: {
      // The group's own second list first, then its members' (every layer: they are drawn in the
      // group's pass); the group redraws what lies in front of it in its first list.
      RListId value = RListId(dispobj_default_handler(g, message, b));
      if (!b || !has_members(n)) return value;
      if (value) dm_set_first(g, rlist_merge(rlist_copy(value), dm_first(g)));
      return dmlist_chain_back(&n, kDmLayerMask, value, b->dc, DMSG_COLLECT);
    }
    case DMSG_SET_BOUNDS:
      if (erased(g) || !b) return 0;
      resize(g, n, *b);
      return 0;
    case DMSG_DISPATCH: {
      const int32_t mine = dispobj_default_handler(g, message, b);
      if (mine || !b || b->target == int32_t(dm_id(g))) return mine;
      return first_answer(n, message, b);
    }
    case 20:
    case 21:
      if (!erased(g)) {
        broadcast(n, message, b);
        take_members_bounds(g, n);
      }
      return dispobj_default_handler(g, message, b);
    case DMSG_CLEAR_FIRST:
      broadcast(n, message, b);
      return dispobj_default_handler(g, message, b);
    case DMSG_FIND: {
      const int32_t mine = dispobj_default_handler(g, message, b);
      if (mine) return mine;
      return first_answer(n, message, b);
    }
    case DMSG_DESTROY:
      broadcast(n, message, nullptr);
      return dispobj_default_handler(g, message, b);
    default: return dispobj_default_handler(g, message, b);
  }
}
