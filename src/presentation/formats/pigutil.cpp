// Picture utilities: cached composition, the highlight rendition and picture conversions.
#include "presentation/formats/pigutil.h"

#include <algorithm>
#include <cstring>

#include "foundation/services.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/dibutil.h"
#include "presentation/image/shapes.h"
#include "presentation/text/textlayout.h"
#include "storage/records/recmgr.h"

namespace {

constexpr COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF;
// The limit is 16,777,216 pixels, 64 MB at 32 bits per pixel. It is 64-bit so that the width times
// height products compared with it do not overflow in int.
constexpr int64_t kMaxCachedPixels = int64_t(4096) * 4096;

// Every default call rebuilds the record id from slot and number. The table serves from program
// start, and again when pig_set_cache_records is given one without a load function.
PigCacheRecords default_records() {
  PigCacheRecords r;
  r.load = [](int slot, uint16_t n) { return rec_load(rec_id(slot, n)); };
  r.release = [](int slot, uint16_t n) { rec_release(rec_id(slot, n), 0); };
  r.unpacked_size = [](int slot, uint16_t n) { return rec_dir_value(rec_id(slot, n), 1); };
  r.discard = [](int slot, uint16_t n) { rec_discard(rec_id(slot, n)); };
  r.last_error = [] { return int(rec_last_error); };
  return r;
}
PigCacheRecords g_records = default_records();

// An inverted rectangle counts as empty too, so the code after this test can rely on positive
// widths and heights.
bool rect_empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// ---- the composition run ------------------------------------------------------------------------
struct CompState : PigReader {
  GraphicStyle st;
  PigColourTable ct;
  const PigCacheRequest* rq = nullptr;
  // The key is the picture's own record id. Together with the ordinal it names one bitmap op in
  // the cache.
  int32_t key = 0;
  // Bitmap ops are numbered from 1 in picture order; 0 is kept for a picture held whole.
  uint16_t ordinal = 0;
  // Counts bitmaps as well as shapes, texts and objects, so comparing it with ordinal tells
  // whether a single bitmap is all the picture draws.
  int drawing_ops = 0;
  bool account = false;
  // A working copy: pig_draw_cached writes it back to the request once the run has ended.
  uint32_t budget = 0;
  DcPair* dcs = nullptr;
  int screen_bpp = 32;
};
CompState& cs(PigReader* r) { return *static_cast<CompState*>(r); }

// Draws a cached entry at its destination (picture coordinates of the run's DC).
int draw_from_cache(HDC dc, const BitmapCacheEntry& e, DcPair* dcs, PigClipFn clip, void* user) {
  const RECT d = e.owner.dest;
  RECT c = d;
  // The callback may answer with an area larger than the destination. Cutting it back to d keeps
  // the blits inside the cached bitmap: d (10,10,50,50) with c (0,20,30,60) gives (10,20,30,50),
  // read from sx 0, sy 10.
  if (clip && !clip(&d, user, &c)) return 0;
  c.left = std::max(c.left, d.left);
  c.top = std::max(c.top, d.top);
  c.right = std::min(c.right, d.right);
  c.bottom = std::min(c.bottom, d.bottom);
  if (rect_empty(c)) return 0;
  const int w = c.right - c.left, h = c.bottom - c.top, sx = c.left - d.left, sy = c.top - d.top;
  const int ink = e.owner.ink;
  const bool mono = e.owner.mono != 0;
  bool mask_pass = false, image_pass = true, self_mask = false;
  DWORD rop = SRCCOPY;
  if (ink == 2) {
    rop = 0x00990066u;
  } else if (mono && (ink == 1 || ink == 3)) {
    self_mask = mask_pass = true;
    image_pass = ink == 1;
    rop = SRCAND;
  } else if (!mono && ink == 3) {
    rop = MERGEPAINT;
  } else if (e.mask) {
    mask_pass = true;
    rop = SRCAND;
  }
  // A monochrome source takes its colours from the DC's text and background colours, so both are
  // changed for the blits and put back afterwards.
  COLORREF ot = GetTextColor(dc), ob = GetBkColor(dc);
  if (mask_pass) {
    SetTextColor(dc, kBlack);
    SetBkColor(dc, kWhite);
    // Mask bits of 1 turn the destination white and bits of 0 leave it. The SRCAND pass then puts
    // the image's colours on the white part, and elsewhere keeps the destination where the image
    // is white.
    BitBlt(dc, c.left, c.top, w, h, self_mask ? dcs->image.dc : dcs->mask.dc, sx, sy, SRCPAINT);
  }
  if (image_pass) {
    // Index 0 of a monochrome image takes the fill background, index 1 the fill foreground.
    SetTextColor(dc, e.owner.fill_bg);
    SetBkColor(dc, e.owner.fill_fg);
    BitBlt(dc, c.left, c.top, w, h, dcs->image.dc, sx, sy, rop);
  }
  SetTextColor(dc, ot);
  SetBkColor(dc, ob);
  return 0;
}

// An estimate without row padding; 24-bit screens are counted at four bytes. For 5,000 pixels it
// gives 625 bytes at 1 bit and 20,000 at 24 or 32 bits.
uint64_t scaled_bytes(int64_t pixels, int bpp) {
  if (bpp <= 1) return uint64_t(pixels) / 8;
  if (bpp <= 2) return uint64_t(pixels) / 4;
  if (bpp <= 4) return uint64_t(pixels) / 2;
  if (bpp <= 8) return uint64_t(pixels);
  if (bpp <= 16) return uint64_t(pixels) * 2;
  return uint64_t(pixels) * 4;
}

// Renders a bitmap op into discardable bitmaps of its destination size and stores them under
// (key, ordinal). 1 when stored, 0 when the op is to be drawn directly, or a result code.
int build_entry(CompState& s, PigBitmapOp& b) {
  // Returning 0 is no failure: c_bitmap then draws the op directly. Result codes must be above 1
  // so that it can tell them from the two normal answers.
  const RECT src = b.src, dst = b.dst;
  if (rect_empty(src) || rect_empty(dst) || b.image.compression > 2) return 0;
  const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  // A destination beyond any screen is not worth a cached image of its size: drawn directly.
  if (int64_t(dw) * dh > kMaxCachedPixels) return 0;
  if (b.image.bpp > 8 && b.image.colours > 256) return kPigTooManyColours;
  const bool mono = b.image.colours == 2;
  const int ink = s.st.ink;
  // A monochrome image drawn as its own mask depends on which of its colours is white; those are
  // drawn directly.
  if (mono && (ink == 1 || ink == 3)) return 0;
  // Other inks are cached without their mask, and draw_from_cache then takes the image alone.
  const bool use_mask = b.has_mask && (ink == 0 || (ink == 1 && b.image.colours > 2));
  if (s.account) {
    const int64_t px = int64_t(dw) * dh;
    // Checked before any bitmap is made. A 200 x 100 destination on a 32-bit screen with a mask
    // needs 80,000 + 2,500 = 82,500 bytes.
    const uint64_t need = scaled_bytes(px, s.screen_bpp) + (use_mask ? uint64_t(px) / 8 : 0);
    if (need > s.budget) return kPigOverBudget;
  }
  PigColourTable& ct = s.ct;
  // An image of 8 bits or fewer needs the picture's colour table; until an op has loaded one, the
  // direct draw handles it.
  if (!ct.loaded && b.image.bpp <= 8) return 0;
  if (!ct.ensure(256)) return kPigNoMemory;
  // The header is copied in front of the run's colour table, so that the block can be passed to
  // GDI as one BITMAPINFO with the entries at offset 40.
  std::memcpy(ct.block, b.image.header, 40);
  le::put32(ct.block, 40);
  // GDI needs the image size for compressed rows, and above 8 bits the colour count must be 0 so
  // that no table entries are expected.
  if (b.image.compression != 0) le::put32(ct.block + 20, b.image.bits_size);
  if (b.image.bpp > 8) le::put32(ct.block + 32, 0);
  // A COLORREF has red in its low byte, while a bitmap's colour entry is stored blue, green, red,
  // zero: 0x0000FF becomes 0, 0, 255, 0.
  auto put_entry = [](uint8_t* e, COLORREF c) {
    e[0] = uint8_t(c >> 16);
    e[1] = uint8_t(c >> 8);
    e[2] = uint8_t(c);
    e[3] = 0;
  };
  // The part of the source inside a bitmap of w x h (rows bottom-up).
  const int sw = src.right - src.left, sh = src.bottom - src.top;
  // The source row is counted from the bottom, as StretchDIBits expects. With h 100 and src from
  // 10 to 40, y is 60 and 30 rows are taken. A source past the right edge is narrowed; one
  // starting left of the bitmap or below it is refused.
  auto cut = [&](int w, int h, int* x, int* y, int* cw, int* chh) {
    *x = src.left;
    *y = h - src.bottom;
    *cw = std::min(sw, w - *x);
    *chh = std::min(sh, h - *y);
    return *x >= 0 && *y >= 0 && *cw > 0 && *chh > 0;
  };
  int x, y, cw, chh;
  if (!cut(b.image.width, b.image.height, &x, &y, &cw, &chh)) return 0;
  HDC screen = GetDC(HWND{});
  // A two-colour image stays at one bit per pixel, so that the fill colours can be applied when it
  // is drawn from the cache.
  HBITMAP image = mono ? CreateBitmap(dw, dh, 1, 1, nullptr) : CreateDiscardableBitmap(screen, dw, dh);
  ReleaseDC(HWND{}, screen);
  HBITMAP mask{};
  bool ok = image != HBITMAP{};
  if (ok) {
    HGDIOBJ prev = SelectObject(s.dcs->image.dc, image);
    if (mono) {
      // With black and white as its two entries, the stored bits equal the colour indexes,
      // whatever colours the table held.
      put_entry(ct.block + 40, kBlack);
      put_entry(ct.block + 44, kWhite);
    }
    // When shrinking, WHITEONBLACK keeps white pixels that plain row dropping could lose; colour
    // images drop rows so that no mixed colours arise.
    int old = SetStretchBltMode(s.dcs->image.dc, mono ? WHITEONBLACK : COLORONCOLOR);
    // The table may hold palette indexes instead of colours. A monochrome image has just had real
    // colours written to its entries, so it is always read as RGB.
    ok = prev && StretchDIBits(s.dcs->image.dc, 0, 0, dw, dh, x, y, cw, chh, b.image.bits,
                               reinterpret_cast<const BITMAPINFO*>(ct.block),
                               ct.palette_index && !mono ? DIB_PAL_COLORS : DIB_RGB_COLORS, SRCCOPY) != 0;
    SetStretchBltMode(s.dcs->image.dc, old);
    // The bitmap must leave this DC before it can be selected into another or deleted.
    if (prev) SelectObject(s.dcs->image.dc, prev);
    // As a direct draw leaves it: the first two entries hold the fill colours, which the
    // bitmaps after this one see.
    if (mono) {
      put_entry(ct.block + 40, s.st.fill_back);
      put_entry(ct.block + 44, s.st.fill_fore);
    }
  }
  if (ok && use_mask) {
    const PigDib& m = b.mask;
    int mx, my, mw, mh;
    // A mask that is not one bit deep, or that the source rectangle misses, fails the whole entry:
    // the image is deleted below and the op is drawn directly.
    ok = m.bpp == 1 && m.compression <= 2 && cut(m.width, m.height, &mx, &my, &mw, &mh);
    if (ok) {
      mask = CreateBitmap(dw, dh, 1, 1, nullptr);
      HGDIOBJ prev = mask ? SelectObject(s.dcs->mask.dc, mask) : HGDIOBJ{};
      // Room for the 40-byte header and two 4-byte entries. The mask gets its own block because
      // the run's colour table must stay as it is for later bitmaps.
      uint8_t info[48];
      std::memcpy(info, m.header, 40);
      le::put32(info, 40);
      if (m.compression != 0) le::put32(info + 20, m.bits_size);
      le::put32(info + 32, 2);
      put_entry(info + 40, kBlack);
      put_entry(info + 44, kWhite);
      int old = SetStretchBltMode(s.dcs->mask.dc, WHITEONBLACK);
      ok = prev && StretchDIBits(s.dcs->mask.dc, 0, 0, dw, dh, mx, my, mw, mh, m.bits,
                                 reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS, SRCCOPY) != 0;
      SetStretchBltMode(s.dcs->mask.dc, old);
      if (prev) SelectObject(s.dcs->mask.dc, prev);
    }
  }
  BitmapCacheEntry e;
  e.key = s.key;
  e.sub = int16_t(s.ordinal);
  e.image = image;
  e.mask = mask;
  e.owner.ink = ink;
  // The fill colours are stored with the entry, so a later draw uses those in force when it was
  // built without running the picture's style ops.
  e.owner.fill_fg = s.st.fill_fore;
  e.owner.fill_bg = s.st.fill_back;
  e.owner.bitmap_w = b.image.width;
  e.owner.bitmap_h = b.image.height;
  e.owner.dest = dst;
  e.owner.mono = mono;
  // Once stored, the bitmaps belong to the cache. If anything failed they are still owned here and
  // are deleted, and the op falls back to direct drawing.
  if (!ok || !bitmap_cache_put(e)) {
    if (image) DeleteObject(image);
    if (mask) DeleteObject(mask);
    return 0;
  }
  return 1;
}

// Finds the entry of the current bitmap op and draws it; false when it is not cached.
bool draw_cached_op(CompState& s) {
  BitmapCacheEntry e;
  // A hit leaves the entry's bitmaps selected in the DC pair, so each successful get is matched by
  // an unselect. Without a DC a hit still returns true, which lets a preload skip the op.
  if (!bitmap_cache_get(s.key, int16_t(s.ordinal), s.dcs, &e)) return false;
  if (s.dc) draw_from_cache(s.dc, e, s.dcs, s.clip, s.user);
  bitmap_cache_unselect(e, s.dcs);
  return true;
}

int c_bitmap(PigReader* r) {
  CompState& s = cs(r);
  ++s.drawing_ops;
  // Raised before the lookup and for cached ops too, so that the same op gets the same number in
  // every run.
  ++s.ordinal;
  if (draw_cached_op(s)) return 0;
  const bool record_op = pig_u16(r, 0) == kOpBitmapRecord;
  const uint16_t number = record_op ? uint16_t(pig_u32(r, 10) & 0xFFFF) : 0;
  uint32_t record_size = 0;
  if (record_op && s.account) {
    // The record's unpacked size is reserved before it is loaded, so that a record over budget is
    // never brought in.
    record_size = g_records.unpacked_size ? g_records.unpacked_size(r->slot, number) : 0;
    if (s.budget < record_size) return kPigOverBudget;
    s.budget -= record_size;
  }
  const bool keep = (s.rq->flags & kPigCacheKeep) && bitmap_cache_ready();
  // With neither a DC nor a cache to fill, the reservation above was all this op had to do.
  if (!s.dc && !keep) return 0;
  PigBitmapOp b;
  int res = pig_bitmap_op(r, &b, true);
  if (res) return res;
  int built = keep ? build_entry(s, b) : 0;
  if (built > 1) {
    pig_bitmap_op_done(r, &b);
    return built;
  }
  if (built == 1) {
    // The op is finished with before its record is discarded, since b was read from it.
    pig_bitmap_op_done(r, &b);
    // The record is no longer needed in memory: the cache holds what it draws.
    if (record_op) {
      if (g_records.discard) g_records.discard(r->slot, number);
      // The record's charge is exchanged for the entry's. From 1,000,000 with a 300,000 record and
      // an 80,000 entry, the budget goes to 700,000, back to 1,000,000 and ends at 920,000.
      if (s.account) s.budget += record_size;
    }
    if (BitmapCacheEntry e; s.account && bitmap_cache_get(s.key, int16_t(s.ordinal), s.dcs, &e)) {
      // The cache reports the entry's size only on lookup. The minimum keeps the unsigned budget
      // from wrapping below zero.
      s.budget -= std::min(s.budget, e.size);
      bitmap_cache_unselect(e, s.dcs);
    }
    if (s.dc) draw_cached_op(s);
    return 0;
  }
  if (s.dc) res = pig_draw_bitmap(r, b);
  pig_bitmap_op_done(r, &b);
  return res;
}

// Shapes, texts, OLE and media objects: counted, and drawn through the drawing table with a DC.
int c_counted(PigReader* r) {
  CompState& s = cs(r);
  ++s.drawing_ops;
  if (!s.dc) {
    // Without a DC a media op is prepared: its media preloaded or unloaded.
    const uint16_t flags = s.rq->flags;
    // Media are touched only when the request accounts or unloads; a run that merely fills the
    // cache leaves them alone.
    if (pig_u16(r, 0) != kOpMedia || !s.rq->media_prepare || !(flags & (kPigCacheAccount | kPigCacheUnloadMedia)))
      return 0;
    const int code = s.rq->media_prepare(r, (flags & kPigCacheUnloadMedia) ? 1 : 0, (flags & kPigCacheKeep) ? 1 : 0,
                                         s.rq->owner_icon);
    return code ? pig_media_error(code) : 0;
  }
  // Looked up in the live drawing table at each op, because pig_draw_cached puts the request's
  // text, OLE and media handlers there for the run. An op without a handler is counted but not
  // drawn.
  PigHandler h = pig_drawing_table().h[pig_u16(r, 0)];
  return h ? h(r) : 0;
}

const PigHandlerTable& composition_table() {
  static const PigHandlerTable t = [] {
    // Style and colour ops keep their drawing handlers. The copy is made once, possibly while a
    // request's handlers are in the table, so text, OLE and media must be among the entries
    // replaced below.
    PigHandlerTable h = pig_drawing_table();
    for (int op : {kOpRect, kOpLine, kOpOval, kOpRoundRect, kOpPie, kOpArc, kOpPolygon, kOpText, kOpOle, kOpMedia})
      h.h[op] = c_counted;
    h.h[kOpBitmapRecord] = c_bitmap;
    h.h[kOpBitmapInline] = c_bitmap;
    return h;
  }();
  return t;
}

}  // namespace

namespace {
// A media op's stored holder (after its bounds) prepared or released by the media subsystem.
constexpr uint32_t kMediaOpHolder = 46;
int prepare_media_op(PigReader* r, int unload, int full, int32_t owner) {
  if (r->op_len < kMediaOpHolder) return 5000;
  // The holder takes full before unload, the reverse of this function's parameters.
  return media_services().holder_prepare(owner, r->op + kMediaOpHolder, r->op_len - kMediaOpHolder, full, unload);
}
}  // namespace

int pig_preload_picture(int slot, uint16_t number, int mode, int32_t icon, int64_t* budget) {
  PigCacheRequest rq;
  rq.slot = slot;
  rq.number = number;
  rq.owner_icon = icon;
  rq.media_prepare = prepare_media_op;
  // Mode 4 unloads: the run goes over the media ops without a DC or accounting, and the picture's
  // cached bitmaps are removed after it.
  if (mode == 4) {
    rq.flags = kPigCacheUnloadMedia;
    const int r = pig_draw_cached(rq);
    bitmap_cache_remove_key(int32_t(rec_id(slot, number)));
    return r;
  }
  // Mode 1 only loads and accounts, mode 3 also fills the bitmap cache, and other modes do
  // nothing.
  if (mode != 1 && mode != 3) return 0;
  // The caller's budget is 64-bit and the run's 32-bit, so it is clamped and only the amount spent
  // is taken off. From 5,000,000,000 the run sees 4,294,967,295; if it spends 1,000,000, the
  // caller keeps 4,999,000,000. A null budget counts as zero.
  const int64_t had = budget ? std::clamp<int64_t>(*budget, 0, UINT32_MAX) : 0;
  uint32_t left = uint32_t(had);
  rq.budget = &left;
  rq.flags = uint16_t(kPigCacheAccount | (mode == 3 ? kPigCacheKeep : 0));
  const int r = pig_draw_cached(rq);
  if (budget) *budget -= had - int64_t(left);
  return r;
}

namespace {

// ---- the highlight rendition ----------------------------------------------------------------------
void invert_style(GraphicStyle* st, bool keep_pen_on) {
  // Only the default patterns are taken from d; the other fields the highlight needs are set by
  // hand.
  GraphicStyle d;
  graphic_style_init(&d);
  st->ink = 2;
  st->fill_on = 1;
  st->fill_fore = kBlack;
  st->fill_back = kWhite;
  if (!keep_pen_on) st->pen_on = 1;
  st->pen_colour = kBlack;
  st->pen_back = kWhite;
  std::memcpy(st->fill_pattern, d.fill_pattern, 8);
  std::memcpy(st->pen_pattern, d.pen_pattern, 8);
}

int h_shape(PigReader* r) {
  // Restyled before every shape, because the style ops between shapes still run and would bring
  // back the picture's own colours.
  invert_style(r->style, false);
  PigHandler h = pig_drawing_table().h[pig_u16(r, 0)];
  return h ? h(r) : 0;
}

int h_bounds(PigReader* r) {
  const bool ole = pig_u16(r, 0) == kOpOle;
  // Texts and objects are highlighted as a rectangle over their bounds. For an OLE op the pen
  // setting stays as the picture left it.
  invert_style(r->style, ole);
  if (!pig_has(r, 6, 8)) return kPigDamaged;
  RECT rc = pig_op_rect(r, 6), c;
  // The clip callback only decides whether the rectangle is drawn at all; its result in c is not
  // used.
  if (r->clip && !r->clip(&rc, r->user, &c)) return 0;
  shape_draw_rect(r->dc, *r->style, rc, pig_get_tint_colour());
  return 0;
}

int h_bitmap(PigReader* r) {
  PigBitmapOp b;
  int res = pig_bitmap_op(r, &b, true);
  if (res) return res;
  const RECT src = b.src, dst = b.dst;
  // With a mask, the mask's shape is inverted instead of the image's.
  const PigDib& d = b.has_mask ? b.mask : b.image;
  const int sw = src.right - src.left, sh = src.bottom - src.top;
  if (rect_empty(src) || rect_empty(dst) || d.compression > 2) {
    pig_bitmap_op_done(r, &b);
    return 0;
  }
  if (!b.has_mask && d.bpp > 8) {
    // A true-colour image without a mask covers its whole destination.
    PatBlt(r->dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, DSTINVERT);
    pig_bitmap_op_done(r, &b);
    return 0;
  }
  uint8_t info[40 + 256 * 4] = {};
  std::memcpy(info, d.header, 40);
  le::put32(info, 40);
  if (d.compression != 0) le::put32(info + 20, d.bits_size);
  const int n = 1 << std::min(d.bpp, 8);
  le::put32(info + 32, uint32_t(n));
  // SRCINVERT flips the destination under white and keeps it under black, so every pixel whose
  // index is not 0 is highlighted. A 4-bit image gets 16 entries, 15 of them white.
  for (int i = 1; i < n; ++i) std::memset(info + 40 + 4 * i, 0xFF, 3);  // index 0 stays black
  const int x = src.left, y = d.height - src.bottom;
  const int cw = std::min(sw, d.width - x), chh = std::min(sh, d.height - y);
  if (x >= 0 && y >= 0 && cw > 0 && chh > 0) {
    int old = SetStretchBltMode(r->dc, COLORONCOLOR);
    StretchDIBits(r->dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, x, y, cw, chh, d.bits,
                  reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS, SRCINVERT);
    SetStretchBltMode(r->dc, old);
  }
  pig_bitmap_op_done(r, &b);
  return 0;
}

const PigHandlerTable& highlight_table() {
  static const PigHandlerTable t = [] {
    PigHandlerTable h = pig_drawing_table();
    for (int op : {kOpRect, kOpLine, kOpOval, kOpRoundRect, kOpPie, kOpArc, kOpPolygon}) h.h[op] = h_shape;
    h.h[kOpText] = h_bounds;
    h.h[kOpOle] = h_bounds;
    h.h[kOpMedia] = h_bounds;
    h.h[kOpBitmapRecord] = h_bitmap;
    h.h[kOpBitmapInline] = h_bitmap;
    return h;
  }();
  return t;
}

}  // namespace

// A table with a load function is taken as it stands. Its other functions may be null, since each
// is tested before it is called.
void pig_set_cache_records(const PigCacheRecords& r) { g_records = r.load ? r : default_records(); }
const PigCacheRecords& pig_cache_records() { return g_records; }

// Callers must test for 0 first: it falls into the default and would come back as kPigNoMemory.
int pig_media_error(int code) {
  switch (code) {
    case 8: return kPigNoMemory;
    case 8008: return kPigMediaNoMemory;
    case 8009: return kPigMediaMissing;
    case 8011: return kPigMediaDamaged;
    case 2: return kPigMediaNoFile;
    default: return kPigNoMemory;
  }
}

int pig_draw_cached(const PigCacheRequest& rq) {
  DcPair pair;
  if (!dc_pair_open(&pair)) return kPigNoMemory;
  const int32_t key = int32_t(rec_id(rq.slot, rq.number));
  const bool account = (rq.flags & kPigCacheAccount) && rq.budget;
  POINT saved{0, 0};
  if (rq.dc) GetWindowOrgEx(rq.dc, &saved);
  // A picture held whole in the cache: drawn (or paid for) without its record.
  if (BitmapCacheEntry e; bitmap_cache_get(key, 0, &pair, &e)) {
    if (rq.dc) {
      const POINT o = rq.origin ? *rq.origin : POINT{e.owner.frame_tl.x, e.owner.frame_tl.y};
      // Moving the window origin puts the bounds' top-left at o. With bounds.left 100 and o.x 20
      // the origin becomes 80, and x 100 lands on 20.
      SetWindowOrgEx(rq.dc, e.owner.bounds_tl.x - o.x, e.owner.bounds_tl.y - o.y, nullptr);
      draw_from_cache(rq.dc, e, &pair, rq.clip, rq.user);
      SetWindowOrgEx(rq.dc, saved.x, saved.y, nullptr);
    } else if (account) {
      *rq.budget -= std::min(*rq.budget, e.size);
    }
    bitmap_cache_unselect(e, &pair);
    dc_pair_close(&pair);
    return kPigOk;
  }
  CompState s;
  s.rq = &rq;
  s.key = key;
  s.dcs = &pair;
  s.account = account;
  s.budget = account ? *rq.budget : 0;
  {
    HDC screen = GetDC(HWND{});
    s.screen_bpp = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(HWND{}, screen);
  }
  if (account) {
    // The picture's own record is charged before it is loaded. When it does not fit, the caller's
    // budget is left untouched.
    const uint32_t size = g_records.unpacked_size ? g_records.unpacked_size(rq.slot, rq.number) : 0;
    if (s.budget < size) {
      dc_pair_close(&pair);
      return kPigOverBudget;
    }
    s.budget -= size;
  }
  MemHandle picture = g_records.load ? g_records.load(rq.slot, rq.number) : MemHandle{};
  if (!picture) {
    dc_pair_close(&pair);
    const int err = g_records.last_error ? g_records.last_error() : 0;
    // A load that fails without an error code counts as success with nothing drawn.
    return err == 0 ? kPigOk : err == 8 ? kPigNoMemory : kPigMissingBitmap;
  }
  int res = pig_lock(picture, rq.slot, &s);
  RECT bounds{}, frame{};
  if (res == kPigOk) {
    pig_style_init(&s.st);
    s.style = &s.st;
    s.colours = &s.ct;
    s.dc = rq.dc;
    s.user = rq.user;
    s.clip = rq.clip;
    s.end = rq.invalidate;
    s.value = rq.value;
    bounds = pig_rect(s.data + 34);
    frame = s.frame;
    if (rq.dc) {
      const POINT o = rq.origin ? *rq.origin : POINT{frame.left, frame.top};
      SetWindowOrgEx(rq.dc, bounds.left - o.x, bounds.top - o.y, nullptr);
    }
    // The drawing table holds the request's object handlers while the run goes.
    PigHandlerTable& plain = pig_drawing_table();
    PigHandler keep[3] = {plain.h[kOpText], plain.h[kOpOle], plain.h[kOpMedia]};
    plain.h[kOpText] = rq.text;
    plain.h[kOpOle] = rq.ole;
    plain.h[kOpMedia] = rq.media;
    res = pig_run(&s, &composition_table(), kPigHighestOp);
    // The drawing table is shared with the other drawing calls, so the three handlers go back
    // whatever the run returned.
    plain.h[kOpText] = keep[0];
    plain.h[kOpOle] = keep[1];
    plain.h[kOpMedia] = keep[2];
    pig_close(&s);
  } else {
    res = kPigCannotLock;
  }
  if (rq.dc) SetWindowOrgEx(rq.dc, saved.x, saved.y, nullptr);
  // Both counts at 1 mean the only drawing op was a bitmap; a text beside it would make
  // drawing_ops 2.
  if (res == kPigOk && s.drawing_ops == 1 && s.ordinal == 1 && (rq.flags & kPigCacheKeep)) {
    // A picture of one bitmap is held whole: its entry becomes the picture's, placed as the
    // picture places it.
    BitmapCacheEntry e;
    if (bitmap_cache_get(key, 1, &pair, &e)) {
      bitmap_cache_unselect(e, &pair);
      e.sub = 0;
      // A later draw from the cache has no record to read, so the corners it needs for its window
      // origin are kept with the entry.
      e.owner.bounds_tl = POINT{bounds.left, bounds.top};
      e.owner.frame_tl = POINT{frame.left, frame.top};
      bitmap_cache_retire(key);
      bitmap_cache_set_owner(key, 0, e.owner);
    }
  }
  // Written back after a failed run too, so charges made before the failure stand.
  if (account) *rq.budget = s.budget;
  if (g_records.release) g_records.release(rq.slot, rq.number);
  dc_pair_close(&pair);
  return res;
}

int pig_draw_record(MemHandle picture, int slot, HDC dc, int keep_origin, const POINT* origin) {
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = picture;
  rq.slot = slot;
  rq.keep_origin = keep_origin;
  rq.origin = origin;
  // Only texts get a handler here; the request's other object handlers keep their defaults.
  rq.text = text_op_draw;
  return pig_draw(rq);
}

int pig_draw_highlight(HDC dc, MemHandle picture, int slot, intptr_t value, int x_offset, int y_offset) {
  struct HighState : PigReader {
    GraphicStyle st;
    PigColourTable ct;
  } s;
  if (pig_lock(picture, slot, &s) != kPigOk) return kPigCannotLock;
  POINT saved{0, 0};
  GetWindowOrgEx(dc, &saved);
  // Subtracting the offset moves the drawing right and down: from origin 0 an x_offset of 5 gives
  // -5, and x 0 lands on 5.
  SetWindowOrgEx(dc, saved.x - x_offset, saved.y - y_offset, nullptr);
  // h_bounds draws its rectangles with the tint, which is program-wide and therefore put back
  // after the run.
  const COLORREF tint = pig_set_tint_colour(kWhite);
  pig_style_init(&s.st);
  s.style = &s.st;
  s.colours = &s.ct;
  s.dc = dc;
  s.value = value;
  int res = pig_run(&s, &highlight_table(), kPigHighestOp);
  pig_close(&s);
  pig_set_tint_colour(tint);
  SetWindowOrgEx(dc, saved.x, saved.y, nullptr);
  return res;
}

HBITMAP pig_to_bitmap(MemHandle picture, int slot, HPALETTE palette) {
  RECT b{};
  if (!pig_get_bounds(picture, &b) || rect_empty(b)) return HBITMAP{};
  const int w = b.right - b.left, h = b.bottom - b.top;
  if (int64_t(w) * h > kMaxCachedPixels) return HBITMAP{};  // no bitmap of that size is made
  HDC screen = GetDC(HWND{});
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield
  // another one.
  HBITMAP bmp = dc ? CreateCompatibleBitmap(screen, w, h) : HBITMAP{};
  ReleaseDC(HWND{}, screen);
  HGDIOBJ prev = bmp ? SelectObject(dc, bmp) : HGDIOBJ{};
  bool ok = prev != HGDIOBJ{};
  HPALETTE oldpal{};
  if (ok && palette) {
    oldpal = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  if (ok) {
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const POINT at{0, 0};
    ok = pig_draw_record(picture, slot, dc, 0, &at) == kPigOk;
  }
  if (oldpal) SelectPalette(dc, oldpal, FALSE);
  // The bitmap must be out of the DC before the DC is deleted and the bitmap is handed to the
  // caller.
  if (prev) SelectObject(dc, prev);
  if (dc) DeleteDC(dc);
  if (!ok && bmp) {
    DeleteObject(bmp);
    bmp = HBITMAP{};
  }
  return bmp;
}

MemHandle pig_to_dib(MemHandle picture, int slot, HPALETTE palette) {
  HBITMAP bmp = pig_to_bitmap(picture, slot, palette);
  if (!bmp) return MemHandle{};
  MemHandle dib = bitmap_to_dib(bmp, 0, 0, palette);
  DeleteObject(bmp);
  return dib;
}

// ---- metafiles ------------------------------------------------------------------------------------
HDC metafile_begin(MetafileState* state, int width, int height) {
  *state = MetafileState{};
  state->width = width;
  state->height = height;
  // Without a file name the metafile is recorded in memory.
  state->dc = CreateMetaFileA(nullptr);
  return state->dc;
}

MemHandle metafile_end(MetafileState* state) {
  if (!state->dc) return MemHandle{};
  HMETAFILE mf = CloseMetaFile(state->dc);
  // Closing the metafile ends its DC, so the field is cleared and a second call returns an empty
  // handle.
  state->dc = HDC{};
  if (!mf) return MemHandle{};
  MemHandle h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kMetafilePictureSize);
  uint8_t* p = h ? static_cast<uint8_t*>(GlobalLock(h)) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    DeleteMetaFile(mf);
    return MemHandle{};
  }
  // The block holds a marker of 1, then width, height and the metafile handle at offsets 4, 8 and
  // 12. The block now owns the metafile, and metafile_free releases both.
  le::put32(p, 1);
  le::put32(p + 4, uint32_t(state->width));
  le::put32(p + 8, uint32_t(state->height));
  le::put32(p + 12, mf.id);
  GlobalUnlock(h);
  return h;
}

int metafile_free(MemHandle picture) {
  if (!picture) return 1;
  if (const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(picture))) {
    // The size and marker are checked before the handle is used; a block of another kind is freed
    // without touching any metafile.
    if (GlobalSize(picture) >= kMetafilePictureSize && le::u32(p) == 1) DeleteMetaFile(HMETAFILE(le::u32(p + 12)));
    GlobalUnlock(picture);
  }
  GlobalFree(picture);
  return 1;
}

HMETAFILE metafile_handle(MemHandle picture, int* width, int* height) {
  HMETAFILE mf{};
  if (const uint8_t* p = picture ? static_cast<const uint8_t*>(GlobalLock(picture)) : nullptr) {
    if (GlobalSize(picture) >= kMetafilePictureSize && le::u32(p) == 1) {
      // The handle still belongs to the block, so the caller must not delete it. Width and height
      // stay unchanged when the block is not recognised.
      mf = HMETAFILE(le::u32(p + 12));
      if (width) *width = le::i32(p + 4);
      if (height) *height = le::i32(p + 8);
    }
    GlobalUnlock(picture);
  }
  return mf;
}

MemHandle pig_to_metafile(MemHandle picture, int slot) {
  RECT b{};
  if (!pig_get_bounds(picture, &b) || rect_empty(b)) return MemHandle{};
  MetafileState st;
  HDC dc = metafile_begin(&st, b.right - b.left, b.bottom - b.top);
  if (!dc) return MemHandle{};
  const POINT at{0, 0};
  // Drawn keeping the origin: the picture's texts are not recorded.
  const int res = pig_draw_record(picture, slot, dc, 1, &at);
  // Called after a failed draw too, since this is what closes the recording DC.
  MemHandle h = metafile_end(&st);
  if (res != kPigOk && h) {
    metafile_free(h);
    h = MemHandle{};
  }
  return h;
}

// ---- off-screen device contexts ------------------------------------------------------------------
HDC offscreen_open(OffscreenDC* s, int width, int height) {
  *s = OffscreenDC{};
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxCachedPixels) return HDC{};
  HDC screen = GetDC(HWND{});
  s->dc = CreateCompatibleDC(screen);
  s->bmp = s->dc ? CreateCompatibleBitmap(screen, width, height) : HBITMAP{};
  ReleaseDC(HWND{}, screen);
  s->prev = s->bmp ? SelectObject(s->dc, s->bmp) : HGDIOBJ{};
  if (!s->prev) {
    // Closing copes with a half-made state: each handle is released only if it exists.
    offscreen_close(s);
    return HDC{};
  }
  RECT all{0, 0, width, height};
  FillRect(s->dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  return s->dc;
}

void offscreen_close(OffscreenDC* s) {
  // The old bitmap goes back first, because GDI does not delete a bitmap that is selected in a DC.
  if (s->dc && s->prev) SelectObject(s->dc, s->prev);
  if (s->dc) DeleteDC(s->dc);
  if (s->bmp) DeleteObject(s->bmp);
  *s = OffscreenDC{};
}

void offscreen_stretch_to(const OffscreenDC* s, HDC dc, const RECT& src, const RECT& dst) {
  if (!s->dc) return;
  const int old = SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, s->dc, src.left, src.top,
             src.right - src.left, src.bottom - src.top, SRCCOPY);
  SetStretchBltMode(dc, old);
}

void dc_set_mapping(HDC dc, const RECT& device, const RECT& logical) {
  // The mode comes first, as MM_TEXT ignores extents. With logical (0,0,100,50) and device
  // (10,10,210,110), x 50 maps to 10 + 50 * 200 / 100 = 110.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, logical.left, logical.top, nullptr);
  SetWindowExtEx(dc, logical.right - logical.left, logical.bottom - logical.top, nullptr);
  SetViewportOrgEx(dc, device.left, device.top, nullptr);
  SetViewportExtEx(dc, device.right - device.left, device.bottom - device.top, nullptr);
}

void dc_reset_mapping(HDC dc) {
  SetMapMode(dc, MM_TEXT);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

// ---- button faces ---------------------------------------------------------------------------------
namespace {
// The face rectangle, as the face's own coordinates (its top-left at the DC's origin), becomes
// part of the DC's clip for one draw.
int clip_to_face(HDC dc, const RECT& face) {
  const int saved = SaveDC(dc);
  POINT p[2] = {{0, 0}, {face.right - face.left, face.bottom - face.top}};
  // Clip regions are in device units, so the corners are converted with the DC's current mapping.
  LPtoDP(dc, p, 2);
  HRGN r = CreateRectRgn(p[0].x, p[0].y, p[1].x, p[1].y);
  ExtSelectClipRgn(dc, r, RGN_AND);
  // The DC keeps its own copy of the region. The saved state's number goes back to the caller, who
  // must pass it to RestoreDC to lift the clip.
  DeleteObject(r);
  return saved;
}
}  // namespace

int pig_draw_in_face(HDC dc, MemHandle picture, int slot, const RECT& face, const RECT& pic,
                     const PigDrawRequest* request) {
  PigDrawRequest rq = request ? *request : PigDrawRequest{};
  if (!request) rq.text = text_op_draw;
  // The picture's place is given relative to the face, whose top-left is the DC's origin: pic at
  // (35,42) in a face at (30,40) is drawn at (5,2).
  const POINT at{pic.left - face.left, pic.top - face.top};
  rq.dc = dc;
  rq.picture = picture;
  rq.slot = slot;
  rq.origin = &at;
  // A request with its own clip callback does its own clipping, so the DC's clip is left alone and
  // there is nothing to restore.
  const int saved = rq.clip ? 0 : clip_to_face(dc, face);
  const int res = pig_draw(rq);
  if (saved) RestoreDC(dc, saved);
  return res;
}

int pig_draw_cached_in_face(HDC dc, const RECT& face, const RECT& pic, PigCacheRequest rq) {
  const POINT at{pic.left - face.left, pic.top - face.top};
  // The request was passed by value, so setting its DC and origin does not change the caller's.
  rq.dc = dc;
  rq.origin = &at;
  const int saved = rq.clip ? 0 : clip_to_face(dc, face);
  const int res = pig_draw_cached(rq);
  if (saved) RestoreDC(dc, saved);
  return res;
}

int pig_draw_scaled_in_face(HDC dc, MemHandle picture, int slot, const RECT& face, const RECT& src) {
  RECT b{};
  if (!pig_get_bounds(picture, &b) || rect_empty(b)) return kPigCannotLock;
  OffscreenDC off;
  if (!offscreen_open(&off, b.right - b.left, b.bottom - b.top)) return kPigNoMemory;
  const POINT at{0, 0};
  const int res = pig_draw_record(picture, slot, off.dc, 0, &at);
  // Here src is measured from the top-left of the picture's bounds, and face is used in the DC's
  // own coordinates, not moved to the origin as in the two functions above. A failed draw leaves
  // the target untouched.
  if (res == kPigOk) offscreen_stretch_to(&off, dc, src, face);
  offscreen_close(&off);
  return res;
}
