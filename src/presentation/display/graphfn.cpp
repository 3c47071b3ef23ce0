// The graphics system functions of the script language: the current graphic style that scripts
// set piece by piece, and lines, rectangles and ovals made as display objects of the calling
// icon's display, so that they are erased and redrawn with it; the forms that let the user draw
// such a shape with the mouse (a rubber band in the inverting ink while the button is held), and
// the zoom rectangle that grows from a point to the whole window.
//
// Owns: the drawing state (style, layer, saved style, the shape being drawn with the mouse) and
// the shape member classes (line, rectangle, oval) held in the nested member list of an icon's
// display object.
#include "presentation/display/exwind.h"
#include "presentation/display/graphfn.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "presentation/display/dispicon.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/image/palette_file.h"
#include "presentation/image/shapes.h"
#include "presentation/transitions/transition.h"
#include "foundation/geometry.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"

namespace {

struct DrawState {
  GraphicStyle style;
  GraphicStyle saved;
  bool restore = false;
  int32_t layer = 0;
  // The shape the user draws with the mouse.
  int kind = 0;
  int32_t icon = 0;
  POINT start{0, 0}, prev{0, 0};
  HDC dc{};
  uint8_t restore_ink = 0;
  RECT limit{0, 0, 0, 0};  // empty: no constraint
} g;

// Shape members: header, the 48-byte style, then (lines) the two end points as 4 x i32 and the
// corner code: the handle of the points' rectangle that the start point is (1, 3, 5 or 7), so that
// a line keeps its direction when its rectangle is moved or resized.
constexpr int kShapeData = kGraphicStyleSize + 18;
constexpr int kPoints = kGraphicStyleSize, kCorner = kGraphicStyleSize + 16;

GraphicStyle style_of(uint8_t* m) {
  GraphicStyle s;
  graphic_style_load(&s, dm_data(m));
  return s;
}
POINT end_point(uint8_t* m, int which) {
  const uint8_t* p = dm_data(m) + kPoints + 8 * which;
  return POINT{le::i32(p), le::i32(p + 4)};
}

// A line's end points, its corner code, its extent (the points' rectangle) and its bounds (with
// the pen and arrow heads) set together.
void line_set_points(uint8_t* m, POINT a, POINT e) {
  uint8_t* p = dm_data(m) + kPoints;
  for (int32_t v : {a.x, a.y, e.x, e.y}) {
    le::put32(p, uint32_t(v));
    p += 4;
  }
  if (dm_len(m) >= kDmHeader + kShapeData) le::put16(dm_data(m) + kCorner, uint16_t(rect_corner_code(a.x, a.y, e.x, e.y)));
  dm_set_extent(m, RECT{std::min(a.x, e.x), std::min(a.y, e.y), std::max(a.x, e.x), std::max(a.y, e.y)});
  const GraphicStyle s = style_of(m);
  RECT bounds;
  shape_line_bounds(&bounds, a, e, s.pen_w, s.arrows != 0);
  dm_set_bounds(m, bounds);
}

// Message 11 to a line: sub 9 moves the start point to the block's point, sub 10 the end point;
// otherwise both come from the handles of the block's rectangle (the corner code's and its
// opposite).
void line_resize(uint8_t* m, const DispMsgBlock& b) {
  POINT a = end_point(m, 0), e = end_point(m, 1);
  if (b.sub == 9) {
    a = POINT{b.x, b.y};
  } else if (b.sub == 10) {
    e = POINT{b.x, b.y};
  } else {
    const RECT& r = b.rect;
    int corner = dm_len(m) >= kDmHeader + kShapeData ? int(le::i16(dm_data(m) + kCorner)) : 0;
    if (corner != 1 && corner != 3 && corner != 5 && corner != 7) corner = rect_corner_code(a.x, a.y, e.x, e.y);
    a = rect_handle_point(r.left, r.top, r.right, r.bottom, corner);
    e = rect_handle_point(r.left, r.top, r.right, r.bottom, rect_handle_opposite(corner));
  }
  line_set_points(m, a, e);
}

int32_t shape_handler(uint8_t* m, int message, DispMsgBlock* b, int kind) {
  switch (message) {
    case DMSG_DRAW: {
      RECT r = dm_bounds(m);
      if (!rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      GraphicStyle s = style_of(m);
      if (kind == 0) {
        POINT a = end_point(m, 0), e = end_point(m, 1);
        shape_draw_line(b->dc, s, a.x, a.y, e.x, e.y, 0xFFFFFF);
      } else if (kind == 1) {
        shape_draw_rect(b->dc, s, dm_extent(m), 0xFFFFFF);
      } else {
        shape_draw_oval(b->dc, s, dm_extent(m), 0xFFFFFF);
      }
      SelectClipRgn(b->dc, HRGN{});
      return 0;
    }
    case DMSG_HIT_TEST: {
      GraphicStyle s = style_of(m);
      RECT hit{b->x - 2, b->y - 2, b->x + 2, b->y + 2};
      int pw = s.pen_on ? s.pen_w : 0, ph = s.pen_on ? s.pen_h : 0;
      bool hitp = kind == 0   ? hit_line(hit, end_point(m, 0), end_point(m, 1), pw, ph)
                  : kind == 1 ? hit_rect_frame(hit, dm_extent(m), pw, ph, s.fill_on != 0)
                              : hit_oval_frame(hit, dm_extent(m), pw, ph, s.fill_on != 0);
      if (!hitp) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_IS_OPAQUE: {
      GraphicStyle s = style_of(m);
      return kind == 1 && s.fill_on && (s.ink == 0 || s.ink == 4);
    }
    case DMSG_SET_BOUNDS:
      if (kind != 0 || !b) return dispobj_default_handler(m, message, b);
      line_resize(m, *b);
      return 0;
    case DMSG_UPDATE_EXTENT:
      // A line's extent is the rectangle of its points, which resizing maps.
      if (kind != 0) return dispobj_default_handler(m, message, b);
      line_set_points(m, end_point(m, 0), end_point(m, 1));
      return 0;
    default: return dispobj_default_handler(m, message, b);
  }
}
int32_t line_obj_proc(uint8_t* m, int msg, DispMsgBlock* b) { return shape_handler(m, msg, b, 0); }
int32_t rect_obj_proc(uint8_t* m, int msg, DispMsgBlock* b) { return shape_handler(m, msg, b, 1); }
int32_t oval_obj_proc(uint8_t* m, int msg, DispMsgBlock* b) { return shape_handler(m, msg, b, 2); }

}  // namespace

bool graphics_member_offset(uint8_t* m, int dx, int dy) {
  const DispHandler h = dispobj_class_handler(dm_handler(m));
  if (h == line_obj_proc) {
    const POINT a = end_point(m, 0), e = end_point(m, 1);
    line_set_points(m, POINT{a.x + dx, a.y + dy}, POINT{e.x + dx, e.y + dy});
    return true;
  }
  if (h != rect_obj_proc && h != oval_obj_proc) return false;
  const RECT b = dm_bounds(m), x = dm_extent(m);
  dm_set_bounds(m, RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy});
  dm_set_extent(m, RECT{x.left + dx, x.top + dy, x.right + dx, x.bottom + dy});
  return true;
}

namespace {

void prepare_pen(int32_t pen, int kind) {
  if (pen < 0) {
    g.saved = g.style;
    g.restore = true;
    g.style.ink = 4;
    if (kind == 0) {
      g.style.fill_on = 0;
      g.style.pen_colour = 0;
      g.style.pen_on = 1;
      pen = 1;
    } else {
      g.style.fill_on = 1;
      g.style.fill_fore = 0;
      g.style.pen_on = 0;
      pen = 0;
    }
  } else {
    g.restore = false;
  }
  g.style.pen_w = g.style.pen_h = int16_t(std::min<int32_t>(pen, 32767));
}

int32_t int_arg(int argc, ExprValue* args, int i) {
  if (i >= argc) return 0;
  if (value_type(&args[i]) == VT_INT) return value_int(&args[i]);
  if (value_type(&args[i]) == VT_REAL) return int32_t(value_real(&args[i]));
  return 0;
}

}  // namespace

uint32_t function_picture_add(int32_t icon, std::vector<uint8_t> member, int32_t layer, uint16_t layer_bits,
                              bool show) {
  exwind_clear_transition();
  const bool had = icon_obj_exists(icon, kFunctionPictureKind);
  uint32_t id = 0;
  if (display_icon_add_member(icon, std::move(member), layer, kFunctionPictureKind, layer_bits, &id)) {
    // The members are erased with what the icon showed: they carry its display sequence number;
    // a new function picture is erasable unless the icon's displays are kept (property 9).
    const int seq = engine_services().shape_display_seq(icon);
    const int32_t erasable = had ? -1 : node_get_prop(NodeId(uint32_t(icon)), 9) ? 0 : 1;
    if (seq) icon_obj_set_seq(icon, kFunctionPictureKind, uint16_t(seq), erasable);
  }
  if (show) exwind_flush_transition(false);
  return id;
}

namespace {

void make_shape_for(int32_t icon, int kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  x1 = coord_clamp(x1), y1 = coord_clamp(y1), x2 = coord_clamp(x2), y2 = coord_clamp(y2);
  screen_follow_presentation_window();
  std::vector<uint8_t> rec(size_t(kDmHeader + kShapeData), 0);
  le::put16(rec.data(), uint16_t(rec.size()));
  DispHandler h = kind == 0 ? line_obj_proc : kind == 1 ? rect_obj_proc : oval_obj_proc;
  dm_set_handler(rec.data(), h);
  dm_set_flags(rec.data(), g.layer < 1 ? 18 : 20);
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  RECT bounds = r;
  if (kind == 0) shape_line_bounds(&bounds, POINT{x1, y1}, POINT{x2, y2}, g.style.pen_w, g.style.arrows != 0);
  else bounds = RECT{r.left, r.top, r.right + 1, r.bottom + 1};
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), r);
  graphic_style_store(g.style, dm_data(rec.data()));
  if (kind == 0) line_set_points(rec.data(), POINT{x1, y1}, POINT{x2, y2});
  function_picture_add(icon, std::move(rec), g.layer);
  if (g.restore) {
    g.style = g.saved;
    g.restore = false;
  }
  ExprValue v;
  value_init(&v);
  value_set_int(x2, &v);
  sysvar_set(icon, 8297, icon, &v);
  value_init(&v);
  value_set_int(y2, &v);
  sysvar_set(icon, 8298, icon, &v);
}

void make_shape(int kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  make_shape_for(sysfn_context(), kind, x1, y1, x2, y2);
}

void fn_set_mode(int argc, ExprValue* a, ExprValue*) {
  int v = int_arg(argc, a, 0) & 0xFF;
  if (v <= 4) g.style.ink = uint8_t(v);
}
void fn_set_fill(int argc, ExprValue* a, ExprValue*) {
  g.style.fill_on = uint16_t(int_arg(argc, a, 0));
  if (argc > 1) g.style.fill_fore = COLORREF(int_arg(argc, a, 1));
}
void fn_set_frame(int argc, ExprValue* a, ExprValue*) {
  g.style.pen_on = uint16_t(int_arg(argc, a, 0));
  if (argc > 1) g.style.pen_colour = COLORREF(int_arg(argc, a, 1));
}
void fn_set_line(int argc, ExprValue* a, ExprValue*) { g.style.arrows = uint8_t(int_arg(argc, a, 0)); }
void fn_set_layer(int argc, ExprValue* a, ExprValue*) { g.layer = int_arg(argc, a, 0); }
void fn_rgb(int argc, ExprValue* a, ExprValue* r) {
  value_set_int((int_arg(argc, a, 2) & 0xFF) << 16 | (int_arg(argc, a, 1) & 0xFF) << 8 | (int_arg(argc, a, 0) & 0xFF), r);
}
template <int kind>
void fn_shape(int argc, ExprValue* a, ExprValue*) {
  prepare_pen(int_arg(argc, a, 0), kind);
  make_shape(kind, int_arg(argc, a, 1), int_arg(argc, a, 2), int_arg(argc, a, 3), int_arg(argc, a, 4));
}

// ---- drawing with the mouse ---------------------------------------------------------------------
POINT clamp_to_limit(POINT p) {
  const RECT& c = g.limit;
  if (c.left >= c.right && c.top >= c.bottom) return p;
  p.x = std::clamp(p.x, c.left, std::max(c.left, c.right));
  p.y = std::clamp(p.y, c.top, std::max(c.top, c.bottom));
  return p;
}

// The band from the start to a point, in the style's current ink; nothing when the point is the
// start.
void draw_band(POINT to) {
  if (!g.dc || (to.x == g.start.x && to.y == g.start.y)) return;
  if (g.kind == 0) {
    shape_draw_line(g.dc, g.style, g.start.x, g.start.y, to.x, to.y, 0xFFFFFF);
    return;
  }
  RECT r{std::min(g.start.x, to.x), std::min(g.start.y, to.y), std::max(g.start.x, to.x), std::max(g.start.y, to.y)};
  if (g.kind == 1) shape_draw_rect(g.dc, g.style, r, 0xFFFFFF);
  else shape_draw_oval(g.dc, g.style, r, 0xFFFFFF);
}

void drawing_moved(int32_t x, int32_t y) {
  const POINT p = clamp_to_limit(POINT{x, y});
  draw_band(g.prev);  // the inverting ink takes the old band away
  draw_band(p);
  g.prev = p;
}

void drawing_released(int32_t x, int32_t y) {
  const POINT p = clamp_to_limit(POINT{x, y});
  g.style.ink = g.restore_ink;
  draw_band(g.prev);
  if (g.dc) screen_release_dc(screen_window(), g.dc);
  g.dc = HDC{};
  make_shape_for(g.icon, g.kind, g.start.x, g.start.y, p.x, p.y);
}

template <int kind>
void fn_draw(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  screen_follow_presentation_window();
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) || !screen_window()) return;
  g.kind = kind;
  g.icon = sysfn_context();
  prepare_pen(int_arg(argc, a, 0), kind);
  if (node_has_paths(NodeId(g.icon))) return;
  int32_t x = 0, y = 0;
  engine_services().click_last_point(&x, &y);
  g.start = g.prev = POINT{x, y};
  g.limit = RECT{0, 0, 0, 0};
  if (argc >= 5) {
    const int32_t x1 = int_arg(argc, a, 1), y1 = int_arg(argc, a, 2), x2 = int_arg(argc, a, 3), y2 = int_arg(argc, a, 4);
    g.limit = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    g.start.x = std::clamp(g.start.x, g.limit.left, g.limit.right);
    g.start.y = std::clamp(g.start.y, g.limit.top, g.limit.bottom);
    g.prev = g.start;
  }
  g.dc = screen_get_dc(screen_window());
  g.restore_ink = g.style.ink;
  g.style.ink = kInkInvert;
  if (!engine_services().click_begin_drawing(drawing_moved, drawing_released)) {
    g.style.ink = g.restore_ink;
    if (g.dc) screen_release_dc(screen_window(), g.dc);
    g.dc = HDC{};
  }
}

// ---- the zoom rectangle -------------------------------------------------------------------------
void fn_zoom_rect(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  screen_follow_presentation_window();
  const HWND w = screen_window();
  if (!w) return;
  POINT p{coord_clamp(int_arg(argc, a, 0)), coord_clamp(int_arg(argc, a, 1))};
  const POINT o = screen_get_origin();
  p.x -= o.x;
  p.y -= o.y;
  ClientToScreen(w, &p);
  RECT target{0, 0, 0, 0};
  GetClientRect(w, &target);
  POINT tl{target.left, target.top}, br{target.right, target.bottom};
  ClientToScreen(w, &tl);
  ClientToScreen(w, &br);
  target = RECT{tl.x, tl.y, br.x, br.y};
  zoom_rect_run(p, target);
}

}  // namespace

void graphics_functions_reset() {
  g = DrawState{};
  graphic_style_init(&g.style);
  g.style.fill_on = 0;
}

void graphics_functions_install() {
  graphics_functions_reset();
  sysfn_set_handler(31173, fn_set_mode);
  sysfn_set_handler(31174, fn_set_fill);
  sysfn_set_handler(31175, fn_set_frame);
  sysfn_set_handler(31176, fn_set_line);
  sysfn_set_handler(31045, fn_set_layer);
  sysfn_set_handler(31177, fn_rgb);
  sysfn_set_handler(31053, fn_shape<0>);
  sysfn_set_handler(31066, fn_shape<1>);
  sysfn_set_handler(31067, fn_shape<2>);
  sysfn_set_handler(31081, fn_draw<0>);
  sysfn_set_handler(31082, fn_draw<1>);
  sysfn_set_handler(31083, fn_draw<2>);
  sysfn_set_handler(31041, fn_zoom_rect);
  sysfn_set_handler(31197, fn_set_palette);
  dispobj_register_group_class(0, line_obj_proc);
  dispobj_register_group_class(1, rect_obj_proc);
  dispobj_register_group_class(3, oval_obj_proc);
}

void zoom_rect_run(POINT from, const RECT& target) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return;
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int old_rop = SetROP2(dc, R2_NOT);
  const RECT start{from.x, from.y, from.x, from.y};
  RECT drawn[23] = {};
  // Each step in 64 bits: the start may lie anywhere in the drawing range.
  auto step = [](int32_t from, int32_t to, int64_t f) { return coord_clamp(from + (int64_t(to) - from) * f / 136); };
  auto at = [&](int i) {
    const int f = i * (i + 1) / 2;
    return RECT{step(start.left, target.left, f), step(start.top, target.top, f), step(start.right, target.right, f),
                step(start.bottom, target.bottom, f)};
  };
  for (int i = 0; i < 23; ++i) {
    const DWORD began = timeGetTime();
    if (i <= 16) {
      drawn[i] = at(i);
      Rectangle(dc, drawn[i].left, drawn[i].top, drawn[i].right, drawn[i].bottom);
    }
    if (i >= 6) {
      const RECT& e = drawn[i - 6];
      Rectangle(dc, e.left, e.top, e.right, e.bottom);
    }
    while (timeGetTime() - began < 16) Sleep(1);
  }
  SetROP2(dc, old_rop);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteDC(dc);
}

const GraphicStyle& graphics_current_style() { return g.style; }

void graphics_style_save(uint8_t out[48]) { graphic_style_store(g.style, out); }

void graphics_style_restore(const uint8_t in[48]) {
  GraphicStyle s;
  graphic_style_load(&s, in);
  g = DrawState{};
  g.style = s;
}
