// The picture display class.
#include "presentation/display/picobj.h"

#include <vector>

#include "presentation/display/compose.h"
#include "presentation/display/dmlist.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pighit.h"
#include "presentation/text/textlayout.h"

namespace {
// The class data behind the member header holds the picture handle's id at 0, the slot at 4 and
// the tint at 8, four bytes each; the accessors and picture_obj_create must agree on these
// offsets.
constexpr int kClassBytes = 12;
MemHandle picture_of(uint8_t* m) { return MemHandle{le::u32(dm_data(m))}; }
int slot_of(uint8_t* m) { return le::i32(dm_data(m) + 4); }
COLORREF tint_of(uint8_t* m) { return le::u32(dm_data(m) + 8); }
// The tint fills the low 24 bits and the picture id sits above them, so a new tint gives a new
// key: id 5 with white gives 0x5FFFFFF.
uint64_t key_of(uint8_t* m) { return (uint64_t(picture_of(m).id) << 24) | (tint_of(m) & 0xFFFFFF); }

void draw_at(uint8_t* m, HDC dc, POINT at) {
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = picture_of(m);
  rq.slot = slot_of(m);
  rq.text = text_op_draw;
  rq.origin = &at;
  // The call returns the tint in force before, which is put back after drawing so that later
  // pictures don't inherit this one.
  COLORREF tint = pig_set_tint_colour(tint_of(m));
  pig_draw(rq);
  pig_set_tint_colour(tint);
}
struct ComposeArgs {
  uint8_t* m;
  POINT brush;
};
void compose_fn(HDC dc, void* user) {
  auto* a = static_cast<ComposeArgs*>(user);
  SetBrushOrgEx(dc, a->brush.x, a->brush.y, nullptr);
  draw_at(a->m, dc, POINT{0, 0});
}
// The composition drawn into `dc`: pattern tiles are 8 x 8, so the composition's corner takes
// the pattern row and column that the corner of the bounds takes in that DC (the phase is part
// of what the composition is made for).
const Composition* composition_of(uint8_t* m, HDC dc) {
  RECT r = dm_bounds(m);
  POINT org{0, 0}, brush{0, 0};
  GetWindowOrgEx(dc, &org);
  GetBrushOrgEx(dc, &brush);
  // The mask keeps the phase in 0..7 even for negative differences. With left 21, window origin 0
  // and brush origin 2, px is 19 & 7 = 3, and a brush origin of -3 starts the composition at
  // pattern column 3. With py 5 the variant is 3 | 40 = 43.
  const int px = (r.left - org.x - brush.x) & 7, py = (r.top - org.y - brush.y) & 7;
  ComposeArgs a{m, POINT{-px, -py}};
  return composition_get(key_of(m), r.right - r.left, r.bottom - r.top, compose_fn, &a, uint64_t(px | py << 3));
}
}  // namespace

int32_t picture_obj_handler(uint8_t* m, int message, DispMsgBlock* b) {
  switch (message) {
    case DMSG_DRAW: {
      RECT r = dm_bounds(m);
      if (!rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      // A composed picture is one clipped copy; one that reads what lies behind it is drawn.
      if (const Composition* c = composition_of(m, b->dc)) {
        composition_draw(c, b->dc, r.left, r.top);
      } else {
        POINT org{0, 0};
        GetWindowOrgEx(b->dc, &org);
        draw_at(m, b->dc, POINT{r.left - org.x, r.top - org.y});
      }
      // A null region removes the clip, so it doesn't limit what is drawn into this DC next.
      SelectClipRgn(b->dc, HRGN{});
      return 0;
    }
    case DMSG_IS_OPAQUE: {
      if (!b || !b->ptr || !b->dc) return 0;
      const Composition* c = composition_of(m, b->dc);
      if (!c) return 0;
      RECT r = dm_bounds(m);
      composition_add_opaque(c, *static_cast<HRGN*>(b->ptr), r.left, r.top);
      return 2;
    }
    case DMSG_HIT_TEST: {
      RECT r = dm_bounds(m), pb;
      if (!pig_get_bounds(picture_of(m), &pb)) return 0;
      // Maps the point into picture coordinates: with x 110, bounds left 100 and picture left 5,
      // the test is at 15.
      int x = b->x - r.left + pb.left, y = b->y - r.top + pb.top;
      if (pig_hit_test(picture_of(m), slot_of(m), x, y, RECT{x - 2, y - 2, x + 2, y + 2}, 1) != 13) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_DESTROY:
      // The key is built from the picture id, so the composition must be dropped before the id is
      // zeroed.
      composition_drop(key_of(m));
      if (picture_of(m)) mem_free_handle(picture_of(m));
      le::put32(dm_data(m), 0);
      return 0;
    default: return dispobj_default_handler(m, message, b);
  }
}

uint32_t picture_obj_create(MemHandle picture, int slot, const POINT& at, uint16_t layer, bool opaque) {
  RECT pb;
  if (!pig_get_bounds(picture, &pb)) return 0;
  std::vector<uint8_t> rec(size_t(kDmHeader + kClassBytes), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  dm_set_handler(rec.data(), picture_obj_handler);
  dm_set_flags(rec.data(), uint16_t(layer | kDmShown | (opaque ? kDmOpaque : 0)));
  dm_set_bounds(rec.data(), RECT{at.x, at.y, at.x + pb.right - pb.left, at.y + pb.bottom - pb.top});
  le::put32(rec.data() + kDmHeader, picture.id);
  le::put32(rec.data() + kDmHeader + 4, uint32_t(slot));
  le::put32(rec.data() + kDmHeader + 8, 0xFFFFFF);
  DisplayMemberList* l = dmlist_global();
  uint32_t id = dmlist_append(l, rec.data());
  // On failure the picture is not freed here and stays with the caller; once appended, the
  // member's destroy message frees it.
  if (!id) return 0;
  if (uint8_t* m = dmlist_find_top(l, id)) dispobj_send(m, DMSG_INVALIDATE, nullptr);
  return id;
}
