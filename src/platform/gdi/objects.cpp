// GDI objects and device contexts: the handle tables, stock objects, creation, selection and
// deletion, DC state with SaveDC/RestoreDC, coordinates, regions and clipping, and palettes.
//
// Promises: SelectObject answers the previous object of the kind, or null when the object cannot
// be selected (a bitmap held by another DC or of a depth no DC holds); DeleteObject refuses stock
// objects and defers objects still selected until their DC lets go of them; a clip region is kept
// in device coordinates, so a later change of the window origin does not move it.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/screen.h"

namespace gdi {

// ---- regions ---------------------------------------------------------------------------------
namespace {
// Coordinates far outside any surface are pulled in so that widths stay representable.
RECT tame(const RECT& r) {
  // With each edge held within 2^29 of zero, a width is at most 2^30 and fits a LONG. A rectangle
  // from -2^31 to 2^31-1 would otherwise overflow in right - left.
  constexpr LONG k = 1 << 29;
  return RECT{std::clamp(r.left, -k, k), std::clamp(r.top, -k, k), std::clamp(r.right, -k, k), std::clamp(r.bottom, -k, k)};
}
}  // namespace

// The region is initialised empty first because set_rect begins by releasing what r_ holds, and
// releasing an uninitialised region would read garbage.
Region::Region(const RECT& rc) {
  pixman_region32_init(&r_);
  set_rect(rc);
}
// Replaces the old contents: the previous storage is released, then r_ is initialised afresh, so
// r_ is a valid region on both paths. An empty or inverted rectangle gives an empty region.
void Region::set_rect(const RECT& in) {
  RECT rc = tame(in);
  pixman_region32_fini(&r_);
  if (rect_empty(rc)) pixman_region32_init(&r_);
  else pixman_region32_init_rect(&r_, rc.left, rc.top, unsigned(rc.right - rc.left), unsigned(rc.bottom - rc.top));
}
void Region::intersect_rect(const RECT& in) {
  RECT rc = tame(in);
  // Emptiness is settled before the pixman call because the sizes are passed as unsigned: an
  // inverted rectangle of width -5 would turn into a huge one and clip nothing.
  if (rect_empty(rc)) {
    clear();
    return;
  }
  pixman_region32_intersect_rect(&r_, &r_, rc.left, rc.top, unsigned(rc.right - rc.left), unsigned(rc.bottom - rc.top));
}
// Goes through a temporary region, whose constructor also pulls in far coordinates. Taking away an
// empty rectangle changes nothing, so it leaves early.
void Region::subtract_rect(const RECT& rc) {
  if (rect_empty(rc)) return;
  Region o(rc);
  pixman_region32_subtract(&r_, &r_, o.get());
}
// Grows the region by a rectangle. An empty one is skipped, again so that a negative size never
// reaches the unsigned parameters.
void Region::unite_rect(const RECT& in) {
  RECT rc = tame(in);
  if (rect_empty(rc)) return;
  pixman_region32_union_rect(&r_, &r_, rc.left, rc.top, unsigned(rc.right - rc.left), unsigned(rc.bottom - rc.top));
}
// Smallest rectangle around the region, right and bottom exclusive. The empty case is answered as
// all zeros, whatever extents pixman holds for it. The const_cast just satisfies the call, which
// reads the extents.
RECT Region::box() const {
  if (empty()) return RECT{0, 0, 0, 0};
  const pixman_box32_t* b = pixman_region32_extents(const_cast<pixman_region32_t*>(&r_));
  return RECT{b->x1, b->y1, b->x2, b->y2};
}
// Maps the number of rectangles to the Win32 region codes. An L shape needs two rectangles and so
// is COMPLEXREGION; emptiness is tested before the count is used.
int Region::type() const {
  int n = 0;
  rects(&n);
  if (empty()) return NULLREGION;
  return n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Disjoint inputs give an inverted result, which is normalised to zeros: {0,0,10,10} and
// {20,0,30,10} first yield {20,0,10,10}, then {0,0,0,0}.
RECT rect_intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (rect_empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// ---- tables ----------------------------------------------------------------------------------
ObjectTable& objects() {
  static ObjectTable t;
  static bool reserved = false;
  if (!reserved) {
    // Ids 1..31 stay unused: brushes may be given as a system colour index + 1.
    reserved = true;
    // These slots hold null pointers, so object() answers null for them and a small brush value
    // such as 5 is not mistaken for a real object.
    for (int i = 0; i < 31; ++i) t.insert(nullptr);
  }
  return t;
}
DcTable& dcs() {
  static DcTable t;
  return t;
}
// Borrowed pointer, or null for an unknown or reserved id. The table keeps ownership, so the
// pointer must not be used after the object is removed.
Object* object(uint32_t id) {
  auto* p = objects().lookup(id);
  return p ? p->get() : nullptr;
}
uint32_t add_object(std::unique_ptr<Object> o) { return objects().insert(std::move(o)); }
// DC counterpart of object(): null for an unknown handle, which the API functions below test
// before they touch the state.
Dc* dc_of(HDC h) {
  auto* p = dcs().lookup(h.id);
  return p ? p->get() : nullptr;
}

namespace {
// Handles of the stock objects, indexed by the Win32 stock numbers 0 to 17. Number 9 has no public
// constant and holds the default bitmap instead.
struct Stock {
  uint32_t ids[18] = {};
  Stock();
};
template <class T>
uint32_t add_stock(std::unique_ptr<T> o) {
  // The mark makes DeleteObject refuse the object and the palette setters leave it unchanged. For
  // a bitmap it also lifts the rule that a single DC may hold it.
  o->stock = true;
  return add_object(std::move(o));
}
uint32_t stock_brush(int style, COLORREF c) {
  auto b = std::make_unique<Brush>();
  b->style = style;
  b->color = c;
  return add_stock(std::move(b));
}
uint32_t stock_pen(int style, COLORREF c) {
  auto p = std::make_unique<Pen>();
  p->style = style;
  p->color = c;
  return add_stock(std::move(p));
}
uint32_t stock_font(const char* face, int height, int weight, int pitch) {
  auto f = std::make_unique<Font>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfPitchAndFamily = BYTE(pitch);
  // At most LF_FACESIZE - 1 characters are copied, so a long name cannot overwrite the last byte
  // of the field.
  std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return add_stock(std::move(f));
}
Stock::Stock() {
  ids[WHITE_BRUSH] = stock_brush(BS_SOLID, RGB(255, 255, 255));
  ids[LTGRAY_BRUSH] = stock_brush(BS_SOLID, RGB(192, 192, 192));
  ids[GRAY_BRUSH] = stock_brush(BS_SOLID, RGB(128, 128, 128));
  ids[DKGRAY_BRUSH] = stock_brush(BS_SOLID, RGB(64, 64, 64));
  ids[BLACK_BRUSH] = stock_brush(BS_SOLID, RGB(0, 0, 0));
  ids[NULL_BRUSH] = stock_brush(BS_NULL, 0);
  ids[WHITE_PEN] = stock_pen(PS_SOLID, RGB(255, 255, 255));
  ids[BLACK_PEN] = stock_pen(PS_SOLID, 0);
  ids[NULL_PEN] = stock_pen(PS_NULL, 0);
  ids[OEM_FIXED_FONT] = stock_font("Terminal", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  ids[ANSI_FIXED_FONT] = stock_font("Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  ids[ANSI_VAR_FONT] = stock_font("MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
  ids[SYSTEM_FONT] = stock_font("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
  ids[DEVICE_DEFAULT_FONT] = stock_font("System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
  auto pal = std::make_unique<Palette>();
  pal->entries = default_palette_entries();
  ids[DEFAULT_PALETTE] = add_stock(std::move(pal));
  ids[SYSTEM_FIXED_FONT] = stock_font("Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  ids[DEFAULT_GUI_FONT] = stock_font("MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
  auto bmp = std::make_unique<Bitmap>();
  bmp->w = bmp->h = 1;
  bmp->bpp = 1;
  // One pixel of value 0, which is all a 1x1 bitmap needs since px has one element per pixel.
  bmp->px.assign(1, 0);
  ids[9] = add_stock(std::move(bmp));  // the 1x1 monochrome bitmap of new memory DCs
}
// Built on first use, so the object table exists by then and its reserved ids have already been
// set aside when the first stock object is added.
Stock& stock() {
  static Stock s;
  return s;
}
uint32_t default_bitmap() { return stock().ids[9]; }

}  // namespace

const std::vector<PALETTEENTRY>& default_palette_entries() {
  static const std::vector<PALETTEENTRY> e = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};
  return e;
}

// Turns a COLORREF into a pixel with red in the high byte, 0xRRGGBB. A top byte of 1 means a
// palette index: 0x0100000D with the default palette picks entry 13, {255,0,0}, and gives
// 0xFF0000. Without a DC or a valid palette the default entries serve.
uint32_t resolve_color(const Dc* dc, COLORREF c) {
  if ((c >> 24) == 0x01) {  // PALETTEINDEX
    const Palette* p = dc ? palette_of(dc->st.palette) : nullptr;
    const auto& e = p ? p->entries : default_palette_entries();
    unsigned i = c & 0xFFFF;
    // An index past the end falls back to entry 0. That entry exists because CreatePalette and
    // ResizePalette both refuse a size of zero.
    if (i >= e.size()) i = 0;
    return (uint32_t(e[i].peRed) << 16) | (uint32_t(e[i].peGreen) << 8) | e[i].peBlue;
  }
  return rgb_to_px(c & 0xFFFFFF);  // RGB and palette-relative RGB alike on a true-colour screen
}

// ---- coordinates -----------------------------------------------------------------------------
static int scale(int v, int num, int den) {
  if (den == 0) return v;
  int64_t r = (int64_t)v * num;
  int64_t d = den < 0 ? -(int64_t)den : den;
  if (den < 0) r = -r;
  // round half away from zero, as the display maps anisotropic coordinates
  int64_t q = r >= 0 ? (2 * r + d) / (2 * d) : -((-2 * r + d) / (2 * d));
  // With v = 5, num = 1, den = 2 the quotient is (10 + 2) / 4 = 3, and v = -5 gives -3. The clamp
  // keeps large products within an int.
  return int(std::clamp<int64_t>(q, -(1 << 30), 1 << 30));
}
// Device coordinates are kept within +-2^29, far outside any surface, so that sizes and sums of
// device coordinates never overflow.
static int tame_coord(int64_t v) { return int(std::clamp<int64_t>(v, -(1 << 29), 1 << 29)); }
// Logical to device point: subtract the window origin, scale by viewport over window extent, add
// the viewport origin. With window extent 100, viewport extent 200, window origin 0 and viewport
// origin 10, x = 50 becomes 50 * 200 / 100 + 10 = 110. MM_TEXT skips the scaling.
POINT lp_to_dp(const Dc* dc, int x, int y) {
  const DcState& s = dc->st;
  if (s.map_mode == MM_TEXT)
    return POINT{tame_coord(int64_t(x) - s.win_org.x + s.vp_org.x), tame_coord(int64_t(y) - s.win_org.y + s.vp_org.y)};
  return POINT{tame_coord(int64_t(scale(tame_coord(int64_t(x) - s.win_org.x), s.vp_ext.cx, s.win_ext.cx)) + s.vp_org.x),
               tame_coord(int64_t(scale(tame_coord(int64_t(y) - s.win_org.y), s.vp_ext.cy, s.win_ext.cy)) + s.vp_org.y)};
}
// The reverse of lp_to_dp, with the origins and extents swapped: in the same example 110 goes back
// to (110 - 10) * 100 / 200 = 50. Rounding means a round trip need not return the exact start when
// the scale shrinks.
POINT dp_to_lp(const Dc* dc, int x, int y) {
  const DcState& s = dc->st;
  if (s.map_mode == MM_TEXT)
    return POINT{tame_coord(int64_t(x) - s.vp_org.x + s.win_org.x), tame_coord(int64_t(y) - s.vp_org.y + s.win_org.y)};
  return POINT{tame_coord(int64_t(scale(tame_coord(int64_t(x) - s.vp_org.x), s.win_ext.cx, s.vp_ext.cx)) + s.win_org.x),
               tame_coord(int64_t(scale(tame_coord(int64_t(y) - s.vp_org.y), s.win_ext.cy, s.vp_ext.cy)) + s.win_org.y)};
}
// Converts a length rather than a position, so the origins play no part. Extents of opposite sign
// give a result of opposite sign, which callers must expect.
int lx_to_dx(const Dc* dc, int v) {
  return dc->st.map_mode == MM_TEXT ? v : scale(v, dc->st.vp_ext.cx, dc->st.win_ext.cx);
}
int ly_to_dy(const Dc* dc, int v) {
  return dc->st.map_mode == MM_TEXT ? v : scale(v, dc->st.vp_ext.cy, dc->st.win_ext.cy);
}
// Device length back to logical units: the extents trade places compared with lx_to_dx.
int dx_to_lx(const Dc* dc, int v) {
  return dc->st.map_mode == MM_TEXT ? v : scale(v, dc->st.win_ext.cx, dc->st.vp_ext.cx);
}
int dy_to_ly(const Dc* dc, int v) {
  return dc->st.map_mode == MM_TEXT ? v : scale(v, dc->st.win_ext.cy, dc->st.vp_ext.cy);
}
// Maps two opposite corners and sorts them, because extents of opposite sign mirror an axis and
// would leave left greater than right.
RECT lrect_to_drect(const Dc* dc, int l, int t, int r, int b) {
  POINT a = lp_to_dp(dc, l, t), c = lp_to_dp(dc, r, b);
  return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// Hook that supplies the visible region of a window DC, in the DC's own device coordinates, and
// the offset from there to the screen. While it is null, or when it answers false, target_of fails
// for a DC with a window.
bool (*window_dc_area)(Dc* dc, Region* vis, int* ox, int* oy) = nullptr;

// ---- targets ---------------------------------------------------------------------------------
const uint8_t* Bitmap::mono_plane() {
  if (!mono()) return nullptr;
  // The mask is rebuilt when the change counter has moved or the size differs, the latter covering
  // the first call with pixels present. Code that alters px without raising `changes` would leave
  // a stale mask here.
  if (plane_made != changes || plane.size() != px.size()) {
    plane.resize(px.size());
    // One byte per pixel, 0xFF for a set pixel and 0 for a clear one. The returned pointer lasts
    // until the plane is resized or the bitmap goes away.
    for (size_t i = 0; i < px.size(); ++i) plane[i] = px[i] ? 0xFF : 0;
    plane_made = changes;
  }
  return plane.data();
}

// Like target_of, but for reading. target_of counts a change for a memory bitmap, so the counter
// is put back afterwards; otherwise each read would force mono_plane to rebuild. Drawing through a
// target obtained here would go unnoticed by that cache.
bool source_of(Dc* dc, Target* t) {
  if (!dc || dc->kind != DcKind::Memory) return target_of(dc, t);
  Bitmap* b = bitmap_of(dc->st.bitmap);
  const uint64_t before = b ? b->changes : 0;
  const bool ok = target_of(dc, t);
  if (b) b->changes = before;
  return ok;
}

// Resolves a DC to pixels, an offset and a clip region in device coordinates. Drawing at device
// point (x, y) lands at (x + ox, y + oy) in px. False means there is nothing to draw on, and `t`
// is then not to be used.
bool target_of(Dc* dc, Target* t) {
  if (!dc) return false;
  if (dc->kind == DcKind::Info || dc->kind == DcKind::Meta) return false;  // a metafile has no pixels
  if (dc->kind == DcKind::Memory) {
    Bitmap* b = bitmap_of(dc->st.bitmap);
    if (!b) return false;
    ++b->changes;  // whoever draws through the target may change the pixels
    t->px = b->px.data();
    // Stride counts pixels, not bytes: a bitmap's rows are packed with no padding, one element per
    // pixel even when it is monochrome.
    t->stride = b->w;
    t->w = b->w;
    t->h = b->h;
    t->ox = t->oy = 0;
    t->mono = b->mono();
    t->screen = false;
    t->clip.set_rect(RECT{0, 0, b->w, b->h});
  } else {
    ScreenSurface& s = screen_surface();
    if (!s.pixels) return false;
    Region vis;
    int ox = 0, oy = 0;
    // A DC without a window covers the whole screen, as CreateDCA makes it. Others ask the hook
    // for their visible part.
    if (!dc->hwnd) {
      vis.set_rect(RECT{0, 0, s.width, s.height});
    } else if (!window_dc_area || !window_dc_area(dc, &vis, &ox, &oy)) {
      return false;
    }
    // Trims the visible region to the screen, expressed in the DC's coordinates. With ox = 100 on
    // a screen 640 wide, x may run from -100 up to 540, so the sum x + ox stays within the
    // surface.
    vis.intersect_rect(RECT{-ox, -oy, s.width - ox, s.height - oy});
    t->px = s.pixels;
    t->stride = s.stride;
    t->w = s.width;
    t->h = s.height;
    t->ox = ox;
    t->oy = oy;
    t->mono = false;
    t->screen = true;
    t->clip = vis;
  }
  // The application's clip comes last and can only narrow the area. Both regions are in device
  // coordinates, so no mapping is needed.
  if (dc->st.has_clip) t->clip.intersect(dc->st.clip);
  return true;
}

}  // namespace gdi

using namespace gdi;

// ---- objects ---------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int i) {
  // Number 9 is refused although its slot is filled: the default bitmap is internal and has no
  // public stock number.
  if (i < 0 || i > DEFAULT_GUI_FONT || i == 9) return HGDIOBJ();
  return HGDIOBJ(stock().ids[i]);
}

DWORD GetObjectType(HGDIOBJ h) {
  // Objects are looked up before DCs. Window, information and metafile DCs alike answer OBJ_DC.
  if (Object* o = object(h.id)) return DWORD(o->kind);
  if (Dc* d = dcs().lookup(h.id) ? dcs().lookup(h.id)->get() : nullptr)
    return d->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

static void release_selected(uint32_t id) {
  Object* o = object(id);
  if (!o) return;
  // The count stops at zero, so an unmatched release cannot push it negative. An id that no longer
  // names an object is ignored by the test above.
  if (o->selected > 0) --o->selected;
}

BOOL DeleteObject(HGDIOBJ h) {
  Object* o = object(h.id);
  // Unknown handles and stock objects both answer FALSE. Stock objects are shared by new DCs, so
  // they must outlast any single user.
  if (!o || o->stock) return FALSE;
  if (o->selected > 0) return FALSE;  // still selected into a DC: refused, the object stays valid
  objects().remove(h.id);
  return TRUE;
}

// Puts `obj` in the slot and answers the old handle. The new object is counted before the old one
// is released, so reselecting the same object goes 1, 2, 1 and never touches zero. The handle
// types differ, hence callers pass a local copy of the slot and write it back.
static HGDIOBJ swap_selected(HGDIOBJ& slot, HGDIOBJ obj) {
  HGDIOBJ old = slot;
  if (Object* o = object(obj.id)) ++o->selected;
  slot = obj;
  release_selected(old.id);
  return old;
}

// The object's own kind decides which slot changes, not the handle type. An unknown DC or object
// answers null and changes nothing.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = dc_of(hdc);
  Object* o = object(h.id);
  if (!dc || !o) return HGDIOBJ();
  DcState& s = dc->st;
  switch (o->kind) {
    case Kind::Pen: {
      HGDIOBJ slot = s.pen;
      HGDIOBJ old = swap_selected(slot, h);
      s.pen = HPEN(slot);
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ slot = s.brush;
      HGDIOBJ old = swap_selected(slot, h);
      s.brush = HBRUSH(slot);
      return old;
    }
    case Kind::Font: {
      HGDIOBJ slot = s.font;
      HGDIOBJ old = swap_selected(slot, h);
      s.font = HFONT(slot);
      return old;
    }
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      if (dc->kind != DcKind::Memory) return HGDIOBJ();
      // Selectable depths are 1 and 32 bits per pixel; a bitmap of another depth stays unselected
      // and the DC keeps its present one.
      if (b->bpp != 1 && b->bpp != 32) return HGDIOBJ();
      // Reselecting the current bitmap returns early, since the next test would take it for one
      // already held.
      if (s.bitmap == HBITMAP(h)) return h;
      if (b->dc != 0 && !b->stock) return HGDIOBJ();  // held by another DC
      HGDIOBJ old = s.bitmap;
      // Ownership moves in step with the selection: the outgoing bitmap is freed for other DCs and
      // the incoming one records this DC. The old handle is read beforehand because it is the
      // return value.
      if (Bitmap* ob = bitmap_of(s.bitmap)) ob->dc = 0;
      b->dc = hdc.id;
      HGDIOBJ slot = s.bitmap;
      swap_selected(slot, h);
      s.bitmap = HBITMAP(slot);
      return old;
    }
    case Kind::Region: {
      int r = SelectClipRgn(hdc, HRGN(h));
      // For a region the answer is the region type code wrapped in a handle, not a previous
      // object, so it must not be selected back.
      return HGDIOBJ(uint32_t(r));
    }
    case Kind::Palette:
      return HGDIOBJ();  // palettes go through SelectPalette
  }
  return HGDIOBJ();
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  Dc* dc = dc_of(hdc);
  if (!dc) return HGDIOBJ();
  switch (type) {
    // The handle is lent, not counted. For DCs other than memory ones the bitmap is null, as
    // new_dc clears it.
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_BITMAP: return dc->st.bitmap;
    case OBJ_PAL: return dc->st.palette;
    default: return HGDIOBJ();
  }
}

int GetObjectA(HGDIOBJ h, int size, LPVOID out) {
  Object* o = object(h.id);
  if (!o) return 0;
  // Shared size rule: a null buffer asks for the size needed, a buffer that is too small gets 0
  // and no partial copy, otherwise the whole record is copied.
  auto put = [&](const void* rec, int n) {
    if (!out) return n;
    if (size < n) return 0;
    std::memcpy(out, rec, n);
    return n;
  };
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      // Row bytes are rounded up to a 16-bit boundary: 17 pixels at 1 bit give (17 + 15) / 16 * 2
      // = 4 bytes, 3 pixels at 32 bits give 12. The bits pointer is null, as the pixels are not
      // exposed this way.
      BITMAP bm{0, b->w, b->h, ((b->w * b->bpp + 15) / 16) * 2, 1, WORD(b->bpp), nullptr};
      return put(&bm, sizeof bm);
    }
    case Kind::Pen: {
      auto* p = static_cast<Pen*>(o);
      LOGPEN lp{UINT(p->style), POINT{p->width, 0}, p->color};
      return put(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{UINT(b->style), b->color, uintptr_t(b->hatch)};
      return put(&lb, sizeof lb);
    }
    case Kind::Font: {
      auto* f = static_cast<Font*>(o);
      return put(&f->lf, sizeof f->lf);
    }
    case Kind::Palette: {
      auto* p = static_cast<Palette*>(o);
      // A palette reports just its number of entries, as a WORD. The colours themselves are read
      // with GetPaletteEntries.
      WORD n = WORD(p->entries.size());
      if (!out) return sizeof(WORD);
      if (size < int(sizeof(WORD))) return 0;
      std::memcpy(out, &n, sizeof n);
      return sizeof(WORD);
    }
    case Kind::Region:
      return 0;
  }
  return 0;
}

// Checks the handle and changes nothing in the object.
BOOL UnrealizeObject(HGDIOBJ h) { return object(h.id) ? TRUE : FALSE; }

// ---- DCs -------------------------------------------------------------------------------------
namespace gdi {
// Fills in the stock defaults without counting them. The caller follows with hold_state, otherwise
// the later release would not balance.
static void init_state(DcState& s) {
  s = DcState{};
  s.pen = HPEN(stock().ids[BLACK_PEN]);
  s.brush = HBRUSH(stock().ids[WHITE_BRUSH]);
  s.font = HFONT(stock().ids[SYSTEM_FONT]);
  s.palette = HPALETTE(stock().ids[DEFAULT_PALETTE]);
  s.bitmap = HBITMAP(default_bitmap());
}
// Adds or drops one reference for each tool in a state. Every copy of a state, current or saved,
// holds its own, so a pen kept in a saved state cannot be deleted. The bitmap is left out: it is
// counted apart and tied to a DC through Bitmap::dc.
static void hold_state(const DcState& s, int delta) {
  for (uint32_t id : {s.pen.id, s.brush.id, s.font.id, s.palette.id}) {
    if (delta > 0) {
      if (Object* o = object(id)) ++o->selected;
    } else {
      release_selected(id);
    }
  }
}
HDC new_dc(DcKind kind, HWND hwnd, bool whole) {
  auto dc = std::make_unique<Dc>();
  dc->kind = kind;
  dc->hwnd = hwnd;
  dc->whole_window = whole;
  init_state(dc->st);
  // A memory DC alone has a bitmap selected. Its count is raised in CreateCompatibleDC, not here.
  if (kind != DcKind::Memory) dc->st.bitmap = HBITMAP();
  hold_state(dc->st, +1);
  return HDC(dcs().insert(std::move(dc)));
}
void free_dc(HDC h) {
  Dc* dc = dc_of(h);
  if (!dc) return;
  // References are dropped for the saved states as well as the current one, undoing SaveDC calls
  // that were never restored. This must precede the removal from the table, after which `dc` is
  // gone.
  for (auto& sv : dc->saved) hold_state(sv, -1);
  hold_state(dc->st, -1);
  if (Bitmap* b = bitmap_of(dc->st.bitmap)) {
    // Clearing the holder lets another DC select the bitmap; the bitmap itself survives and still
    // belongs to whoever created it.
    b->dc = 0;
    release_selected(dc->st.bitmap.id);
  }
  dcs().remove(h.id);
}
}  // namespace gdi

// The DC argument is not used: the new DC always starts with the 1x1 monochrome bitmap. The extra
// count on that bitmap pairs with the release done when another is selected or the DC is freed.
HDC CreateCompatibleDC(HDC) {
  HDC h = new_dc(DcKind::Memory, HWND(), false);
  if (Object* o = object(default_bitmap())) ++o->selected;
  return h;
}
// An information DC carries state and answers capability queries, but target_of refuses it, so it
// has no pixels.
HDC CreateICA(LPCSTR, LPCSTR, LPCSTR, const void*) { return new_dc(DcKind::Info, HWND(), false); }
HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  // Only the display exists: "DISPLAY" is the whole screen.
  if (driver && strcasecmp(driver, "DISPLAY") == 0) return new_dc(DcKind::Window, HWND(), true);
  return HDC();
}
BOOL DeleteDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  free_dc(hdc);
  return TRUE;
}

// Pushes a copy of the state and counts its tools once more. The answer is the new depth, starting
// at 1, which RestoreDC accepts as a level; 0 means failure.
int SaveDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  hold_state(dc->st, +1);
  return int(dc->saved.size());
}
BOOL RestoreDC(HDC hdc, int level) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int n = int(dc->saved.size());
  // Negative levels count back from the top: with three saved states, -1 becomes 3 and -3 becomes
  // 1. Level 0 and anything outside 1 to n is refused before any state changes.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return FALSE;
  HBITMAP cur_bmp = dc->st.bitmap;
  DcState target = dc->saved[level - 1];
  // The chosen state and those above it leave the stack, so each gives up its references, while
  // the target gains one set as the new current state and the old current state loses its own.
  // Restoring level 2 of 3 drops entries 2 and 3 and leaves one. The target was copied out
  // beforehand since resize destroys it.
  for (int i = n - 1; i >= level - 1; --i) hold_state(dc->saved[i], -1);
  hold_state(target, +1);
  hold_state(dc->st, -1);
  dc->saved.resize(level - 1);
  dc->st = target;
  // The currently held bitmap is put back before SelectObject runs, so that call sees the true
  // holder and releases the right bitmap. If the saved one is now held by another DC, the
  // selection fails and the current bitmap simply stays.
  dc->st.bitmap = cur_bmp;
  // The bitmap of the saved state comes back when it can still be selected.
  if (target.bitmap != cur_bmp && bitmap_of(target.bitmap)) {
    dc->st.bitmap = cur_bmp;
    SelectObject(hdc, target.bitmap);
  }
  return TRUE;
}

// The colour is stored as given, palette index included, and not resolved here. CLR_INVALID
// reports an unknown DC, since 0 is an ordinary colour, black.
COLORREF SetTextColor(HDC hdc, COLORREF c) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.text;
  dc->st.text = c;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.text : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bk;
  dc->st.bk = c;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.bk : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  // Valid modes start at 1, which leaves 0 free to mean failure. The same holds for the raster
  // operation, stretch and fill modes below.
  if (!dc || mode < TRANSPARENT || mode > 3) return 0;
  int old = dc->st.bk_mode;
  dc->st.bk_mode = mode;
  return old;
}
int GetBkMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.bk_mode : 0;
}
int SetROP2(HDC hdc, int rop2) {
  Dc* dc = dc_of(hdc);
  if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  int old = dc->st.rop2;
  dc->st.rop2 = rop2;
  return old;
}
int SetStretchBltMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = dc->st.stretch_mode;
  dc->st.stretch_mode = mode;
  return old;
}
int SetPolyFillMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->st.poly_fill;
  dc->st.poly_fill = mode;
  return old;
}
int GetROP2(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.rop2 : 0;
}
int GetStretchBltMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.stretch_mode : 0;
}
int GetPolyFillMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.poly_fill : 0;
}
// The flags are stored unchecked. Failure is GDI_ERROR because 0 is a valid alignment.
UINT SetTextAlign(HDC hdc, UINT a) {
  Dc* dc = dc_of(hdc);
  if (!dc) return GDI_ERROR;
  UINT old = dc->st.align;
  dc->st.align = a;
  return old;
}
UINT GetTextAlign(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.align : GDI_ERROR;
}
int SetTextCharacterExtra(HDC hdc, int extra) {
  Dc* dc = dc_of(hdc);
  // Zero and negative spacings are legitimate, so the failure value is the most negative int, in
  // the getter too.
  if (!dc) return int(0x80000000u);
  int old = dc->st.char_extra;
  dc->st.char_extra = extra;
  return old;
}
int GetTextCharacterExtra(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.char_extra : int(0x80000000u);
}
// The origin is stored as given, with no mapping through the window and viewport settings. `old`
// may be null.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.brush_org;
  dc->st.brush_org = POINT{x, y};
  return TRUE;
}
BOOL GetBrushOrgEx(HDC hdc, POINT* org) {
  Dc* dc = dc_of(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->st.brush_org;
  return TRUE;
}
COLORREF GetNearestColor(HDC hdc, COLORREF c) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  Target t;
  uint32_t px = resolve_color(dc, c);
  // On a monochrome bitmap the colour is reduced further with mono_of. On other DCs the resolved
  // colour is returned as it is.
  if (dc->kind == DcKind::Memory && target_of(dc, &t) && t.mono) px = mono_of(px);
  return px_to_rgb(px);
}

int GetDeviceCaps(HDC hdc, int index) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  bool mono = false;
  if (dc->kind == DcKind::Memory) {
    Bitmap* b = bitmap_of(dc->st.bitmap);
    mono = b && b->mono();
  }
  ScreenSurface& s = screen_surface();
  switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres at 96 dots per inch: pixels * 25.4 / 96, written in integers as 254 / 960. A
    // width of 960 gives 254 mm, in agreement with the LOGPIXELS answer below.
    case HORZSIZE: return s.width * 254 / 960;
    case VERTSIZE: return s.height * 254 / 960;
    case HORZRES: return s.width;
    case VERTRES: return s.height;
    case BITSPIXEL: return mono ? 1 : 32;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    // -1 says there are more colours than a palette count can express; a selected monochrome
    // bitmap has two.
    case NUMCOLORS: return mono ? 2 : -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    default: return 0;
  }
}

// ---- coordinates -----------------------------------------------------------------------------
int SetMapMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  // Two mapping modes are supported; the others answer 0 and leave the mode alone.
  if (!dc || (mode != MM_TEXT && mode != MM_ANISOTROPIC)) return 0;
  int old = dc->st.map_mode;
  dc->st.map_mode = mode;
  // Going back to MM_TEXT resets the extents to 1:1, so a later switch to MM_ANISOTROPIC starts
  // unscaled. The origins are kept.
  if (mode == MM_TEXT) {
    dc->st.win_ext = SIZE{1, 1};
    dc->st.vp_ext = SIZE{1, 1};
  }
  return old;
}
int GetMapMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.map_mode : 0;
}
// Common body for the window origin, the viewport origin and the current position, picked by
// member pointer. The old value is written out before the change; `offset` adds to it instead of
// replacing it.
static BOOL set_point(HDC hdc, POINT DcState::*f, int x, int y, POINT* old, bool offset) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  POINT& p = dc->st.*f;
  if (old) *old = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}
static BOOL get_point(HDC hdc, POINT DcState::*f, POINT* out) {
  Dc* dc = dc_of(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->st.*f;
  return TRUE;
}
BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* o) { return set_point(h, &DcState::win_org, x, y, o, false); }
BOOL OffsetWindowOrgEx(HDC h, int x, int y, POINT* o) { return set_point(h, &DcState::win_org, x, y, o, true); }
BOOL GetWindowOrgEx(HDC h, POINT* o) { return get_point(h, &DcState::win_org, o); }
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* o) { return set_point(h, &DcState::vp_org, x, y, o, false); }
BOOL OffsetViewportOrgEx(HDC h, int x, int y, POINT* o) { return set_point(h, &DcState::vp_org, x, y, o, true); }
BOOL GetViewportOrgEx(HDC h, POINT* o) { return get_point(h, &DcState::vp_org, o); }
// Sets the current position without drawing, stored in the coordinates given and not converted to
// device units.
BOOL MoveToEx(HDC h, int x, int y, POINT* o) { return set_point(h, &DcState::cur, x, y, o, false); }
BOOL GetCurrentPositionEx(HDC h, POINT* o) { return get_point(h, &DcState::cur, o); }
static BOOL set_ext(HDC hdc, SIZE DcState::*f, int x, int y, SIZE* old) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  // The old extent is reported even when nothing changes afterwards, either because the mode is
  // MM_TEXT or because a zero is refused.
  if (old) *old = dc->st.*f;
  if (dc->st.map_mode != MM_ANISOTROPIC) return TRUE;  // extents are fixed in MM_TEXT
  // Extents serve as divisors in one mapping direction or the other, so a zero on either axis is
  // rejected.
  if (x == 0 || y == 0) return FALSE;
  dc->st.*f = SIZE{x, y};
  return TRUE;
}
BOOL SetWindowExtEx(HDC h, int x, int y, SIZE* o) { return set_ext(h, &DcState::win_ext, x, y, o); }
BOOL SetViewportExtEx(HDC h, int x, int y, SIZE* o) { return set_ext(h, &DcState::vp_ext, x, y, o); }
BOOL GetWindowExtEx(HDC h, SIZE* o) {
  Dc* dc = dc_of(h);
  if (!dc || !o) return FALSE;
  *o = dc->st.win_ext;
  return TRUE;
}
BOOL GetViewportExtEx(HDC h, SIZE* o) {
  Dc* dc = dc_of(h);
  if (!dc || !o) return FALSE;
  *o = dc->st.vp_ext;
  return TRUE;
}
BOOL LPtoDP(HDC hdc, POINT* pts, int n) {
  Dc* dc = dc_of(hdc);
  // A null array is accepted when there are no points to convert. Points are converted in place.
  if (!dc || (!pts && n > 0)) return FALSE;
  for (int i = 0; i < n; ++i) pts[i] = lp_to_dp(dc, pts[i].x, pts[i].y);
  return TRUE;
}
BOOL DPtoLP(HDC hdc, POINT* pts, int n) {
  Dc* dc = dc_of(hdc);
  if (!dc || (!pts && n > 0)) return FALSE;
  for (int i = 0; i < n; ++i) pts[i] = dp_to_lp(dc, pts[i].x, pts[i].y);
  return TRUE;
}

// ---- regions ---------------------------------------------------------------------------------
HRGN CreateRectRgn(int l, int t, int r, int b) {
  auto o = std::make_unique<RegionObj>();
  // Corners may come in either order: (10, 10, 0, 0) makes the same region as (0, 0, 10, 10).
  o->rgn.set_rect(RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
  return HRGN(add_object(std::move(o)));
}
HRGN CreateRectRgnIndirect(const RECT* rc) {
  return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : HRGN();
}
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  RegionObj* d = region_of(dest);
  RegionObj* ra = region_of(a);
  RegionObj* rb = region_of(b);
  // The destination must already exist, as its contents are replaced. The second source is needed
  // except for RGN_COPY, which ignores it.
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  pixman_region32_t* out = d->rgn.get();
  pixman_region32_t* pa = ra->rgn.get();
  pixman_region32_t* pb = rb ? rb->rgn.get() : nullptr;
  switch (mode) {
    case RGN_AND: pixman_region32_intersect(out, pa, pb); break;
    case RGN_OR: pixman_region32_union(out, pa, pb); break;
    case RGN_DIFF: pixman_region32_subtract(out, pa, pb); break;
    case RGN_COPY: pixman_region32_copy(out, pa); break;
    case RGN_XOR: {
      // XOR is built from the two one-sided differences. Spans 0 to 10 and 5 to 15 leave 0 to 5
      // and 10 to 15. Temporaries are needed because the destination may also be a source, and
      // writing the first difference into it would spoil the second.
      Region x, y;
      pixman_region32_subtract(x.get(), pa, pb);
      pixman_region32_subtract(y.get(), pb, pa);
      pixman_region32_union(out, x.get(), y.get());
      break;
    }
    default: return ERROR;
  }
  return d->rgn.type();
}
int OffsetRgn(HRGN h, int dx, int dy) {
  RegionObj* r = region_of(h);
  if (!r) return ERROR;
  r->rgn.translate(dx, dy);
  return r->rgn.type();
}
int GetRgnBox(HRGN h, RECT* rc) {
  RegionObj* r = region_of(h);
  if (!r || !rc) return ERROR;
  *rc = r->rgn.box();
  return r->rgn.type();
}
BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  RegionObj* o = region_of(h);
  if (!o) return FALSE;
  o->rgn.set_rect(RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)});
  return TRUE;
}
BOOL PtInRegion(HRGN h, int x, int y) {
  RegionObj* r = region_of(h);
  return r && r->rgn.contains(x, y);
}
// Tests real overlap with the region, not with its bounding box, so a rectangle lying in a hole
// answers FALSE.
BOOL RectInRegion(HRGN h, const RECT* rc) {
  RegionObj* r = region_of(h);
  if (!r || !rc) return FALSE;
  Region t(*rc);
  t.intersect(r->rgn);
  return !t.empty();
}
BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObj* ra = region_of(a);
  RegionObj* rb = region_of(b);
  if (!ra || !rb) return FALSE;
  return pixman_region32_equal(ra->rgn.get(), rb->rgn.get());
}

// ---- clipping --------------------------------------------------------------------------------
// The DC's clip region before a change: the whole device when there is none.
static Region& clip_for_change(Dc* dc) {
  if (!dc->st.has_clip) {
    // Without a clip there is no shape to subtract from or intersect with, so a rectangle reaching
    // 2^28 each way stands in for the whole device. target_of still trims it to the bitmap or
    // visible window.
    dc->st.clip.set_rect(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
    dc->st.has_clip = true;
  }
  return dc->st.clip;
}
// Reports the effective area: the clip combined with the bitmap bounds or the window's visible
// part. A DC without pixels can answer just from its own clip.
static int clip_type(Dc* dc) {
  Target t;
  if (!target_of(dc, &t)) return dc->st.has_clip ? dc->st.clip.type() : SIMPLEREGION;
  return t.clip.type();
}
int SelectClipRgn(HDC hdc, HRGN h) { return ExtSelectClipRgn(hdc, h, RGN_COPY); }
// The region is read in device coordinates and copied into the DC. The handle is not counted as
// selected, so the caller may delete it straight afterwards.
int ExtSelectClipRgn(HDC hdc, HRGN h, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  RegionObj* r = region_of(h);
  // A handle that names no region removes the clip under RGN_COPY; for the combining modes it is
  // an error and the clip stays.
  if (!r) {
    if (mode != RGN_COPY) return ERROR;
    dc->st.has_clip = false;
    dc->st.clip.clear();
    return clip_type(dc);
  }
  // A copy overwrites the old clip, so it needs no starting shape. The other modes combine with it
  // and do.
  Region& c = mode == RGN_COPY ? dc->st.clip : clip_for_change(dc);
  switch (mode) {
    case RGN_COPY: c = r->rgn; break;
    case RGN_AND: c.intersect(r->rgn); break;
    case RGN_OR: pixman_region32_union(c.get(), c.get(), r->rgn.get()); break;
    case RGN_DIFF: pixman_region32_subtract(c.get(), c.get(), r->rgn.get()); break;
    case RGN_XOR: {
      // Both differences are taken before the clip is written, since it is an operand of each.
      Region a, b;
      pixman_region32_subtract(a.get(), c.get(), r->rgn.get());
      pixman_region32_subtract(b.get(), r->rgn.get(), c.get());
      pixman_region32_union(c.get(), a.get(), b.get());
      break;
    }
    default: return ERROR;
  }
  dc->st.has_clip = true;
  return clip_type(dc);
}
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  // The rectangle arrives in logical units and is mapped now. The clip then stays put on the
  // device even if the mapping changes later.
  clip_for_change(dc).subtract_rect(lrect_to_drect(dc, l, t, r, b));
  return clip_type(dc);
}
int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  clip_for_change(dc).intersect_rect(lrect_to_drect(dc, l, t, r, b));
  return clip_type(dc);
}
int OffsetClipRgn(HDC hdc, int dx, int dy) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  // With no clip set there is nothing to move, and none is created.
  if (dc->st.has_clip) dc->st.clip.translate(dx, dy);
  return clip_type(dc);
}
int GetClipBox(HDC hdc, RECT* rc) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rc) return ERROR;
  Target t;
  // Stays empty when the DC has no target, in which case the answer is NULLREGION.
  Region area;
  if (target_of(dc, &t)) area = t.clip;
  RECT b = area.box();
  // The box is converted back to logical units, and its corners sorted again in case an axis is
  // mirrored.
  POINT a = dp_to_lp(dc, b.left, b.top), c = dp_to_lp(dc, b.right, b.bottom);
  *rc = RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  return area.type();
}
int GetClipRgn(HDC hdc, HRGN h) {
  Dc* dc = dc_of(hdc);
  RegionObj* r = region_of(h);
  // Three answers: -1 for a bad handle, 0 when no clip is set, with the caller's region left
  // untouched, and 1 when the clip was copied. The window's visible area is not part of it, unlike
  // in GetClipBox.
  if (!dc || !r) return -1;
  if (!dc->st.has_clip) return 0;
  r->rgn = dc->st.clip;
  return 1;
}
BOOL RectVisible(HDC hdc, const RECT* rc) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rc) return FALSE;
  Target t;
  if (!target_of(dc, &t)) return FALSE;
  // The mapped rectangle is cut with the effective clip; one shared pixel is enough to count as
  // visible.
  Region a(lrect_to_drect(dc, rc->left, rc->top, rc->right, rc->bottom));
  a.intersect(t.clip);
  return !a.empty();
}
BOOL PtVisible(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return FALSE;
  POINT p = lp_to_dp(dc, x, y);
  return t.clip.contains(p.x, p.y);
}

// ---- palettes --------------------------------------------------------------------------------
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  // 0x300 is the version number Win32 defines for logical palettes. An empty palette is refused,
  // which gives resolve_color an entry 0 to fall back on.
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return HPALETTE();
  auto p = std::make_unique<Palette>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return HPALETTE(add_object(std::move(p)));
}
// Moves the selected counts as SelectObject does for other tools, and answers the previous
// palette. The background flag is ignored.
HPALETTE SelectPalette(HDC hdc, HPALETTE h, BOOL) {
  Dc* dc = dc_of(hdc);
  if (!dc || !palette_of(h)) return HPALETTE();
  HGDIOBJ slot = dc->st.palette;
  HGDIOBJ old = swap_selected(slot, h);
  dc->st.palette = HPALETTE(slot);
  return HPALETTE(old);
}
// No entries are ever remapped, so a valid DC gets 0.
UINT RealizePalette(HDC hdc) { return dc_of(hdc) ? 0 : GDI_ERROR; }
UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, PALETTEENTRY* out) {
  Palette* p = palette_of(h);
  if (!p) return 0;
  UINT n = UINT(p->entries.size());
  // A null buffer asks for the number of entries, whatever range was given.
  if (!out) return n;
  // This test has to come before the subtraction, which is unsigned and would wrap. With 20
  // entries, start 18 and count 5, two entries are copied.
  if (start >= n) return 0;
  count = std::min(count, n - start);
  std::copy_n(p->entries.begin() + start, count, out);
  return count;
}
UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  Palette* p = palette_of(h);
  // Stock palettes stay as they are, because DCs share the default one.
  if (!p || !in || p->stock) return 0;
  UINT n = UINT(p->entries.size());
  if (start >= n) return 0;
  count = std::min(count, n - start);
  std::copy_n(in, count, p->entries.begin() + start);
  return count;
}
// Amounts to setting the entries: pixels already drawn hold colours, not indexes, and are not
// altered here.
BOOL AnimatePalette(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  return SetPaletteEntries(h, start, count, in) > 0;
}
BOOL ResizePalette(HPALETTE h, UINT count) {
  Palette* p = palette_of(h);
  if (!p || p->stock || count == 0 || count > 1024) return FALSE;
  // New entries are black. After shrinking, an index that is now too high resolves to entry 0.
  p->entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
  return TRUE;
}
UINT GetNearestPaletteIndex(HPALETTE h, COLORREF c) {
  Palette* p = palette_of(h);
  if (!p || p->entries.empty()) return CLR_INVALID;
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  UINT best = 0;
  long best_d = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const auto& e = p->entries[i];
    long d = long(e.peRed - r) * (e.peRed - r) + long(e.peGreen - g) * (e.peGreen - g) + long(e.peBlue - b) * (e.peBlue - b);
    // Compares squared distances in RGB, with -1 marking that nothing has been measured yet. For
    // RGB(200, 0, 0) in the default palette, {255,0,0} is at 3025 and {128,0,0} at 5184, so index
    // 13 wins. The strict comparison keeps the lowest index on a tie.
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}
UINT GetSystemPaletteEntries(HDC hdc, UINT, UINT, PALETTEENTRY*) {
  // A true-colour screen has no system palette.
  (void)hdc;
  return 0;
}
UINT GetSystemPaletteUse(HDC hdc) { return dc_of(hdc) ? SYSPAL_STATIC : SYSPAL_ERROR; }
UINT SetSystemPaletteUse(HDC hdc, UINT use) {
  if (!dc_of(hdc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return SYSPAL_ERROR;
  // The request is checked but not stored, so the previous use reported is SYSPAL_STATIC each
  // time.
  return SYSPAL_STATIC;
}
