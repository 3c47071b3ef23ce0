// Graphics contexts: where a plug-in draws (a window's device context, a DIB, or a device context
// with a bitmap), with the copying, inverting and transparent transfer modes of the drawing layer;
// the mask service, which makes a one-bit transparency mask of a context or a DIB as a new context.
#include <cstdlib>
#include <cstring>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "plugins/host.h"
#include "plugins/host_graphics.h"
#include "plugins/host_utils.h"

namespace plux {

namespace {

struct GcData {
  VuxContextDescription d;
  uint8_t owns_dc, fixed, owns_memdc;
  uint32_t select_back;
};

constexpr VuxGuid kClsidGc = VUX_CLSID_GRAPHICS_CONTEXT;
constexpr VuxGuid kIidGc = VUX_IID_GRAPHICS_CONTEXT;
constexpr VuxGuid kIidGcSetup = VUX_IID_GRAPHICS_CONTEXT_SETUP;

GcData* gc_of(void* iface) { return host_class_data<GcData>(host_object_of(iface)->owner); }
HDC dc_of(const GcData* g) { return HDC(g->d.dc); }

void release_dc(GcData* g) {
  if (g->owns_dc) {
    if (g->d.kind == 1) ReleaseDC(HWND(static_cast<uint32_t>(g->d.object)), dc_of(g));
    else DeleteDC(dc_of(g));
  } else if (g->owns_memdc) {
    HGDIOBJ out = SelectObject(dc_of(g), HGDIOBJ(g->select_back));
    if (out) DeleteObject(out);
    DeleteDC(dc_of(g));
  }
  g->owns_dc = g->owns_memdc = 0;
}

VuxResult set_description(GcData* g, const VuxContextDescription* d, int32_t owns, int32_t fixed) {
  if (!d || d->kind < 1 || d->kind > 3) return VUX_E_NOT_FOUND;
  release_dc(g);
  g->d = *d;
  g->owns_dc = owns ? 1 : 0;
  g->fixed = fixed ? 1 : 0;
  return VUX_OK;
}

VuxResult su_set(VuxGraphicsContextSetup* self, const VuxContextDescription* d, int32_t owns, int32_t fixed) {
  return set_description(gc_of(self), d, owns, fixed);
}
VuxResult su_adopt(VuxGraphicsContextSetup* self, uintptr_t select_back) {
  GcData* g = gc_of(self);
  g->owns_memdc = 1;
  g->select_back = static_cast<uint32_t>(select_back);
  return VUX_OK;
}
constexpr VuxGraphicsContextSetupOps kSetupOps = {HOST_COMMON_OPS(VuxGraphicsContextSetup), su_set, su_adopt};

VuxResult gc_bounds(VuxGraphicsContext* self, VuxRect* out) {
  if (!out) return VUX_E_NOT_FOUND;
  GcData* g = gc_of(self);
  POINT o{};
  SIZE e{};
  GetViewportOrgEx(dc_of(g), &o);
  GetViewportExtEx(dc_of(g), &e);
  *out = VuxRect{o.y, o.x, o.y + e.cy, o.x + e.cx};
  return VUX_OK;
}

// The DIB header of a kind-2 context, when its address is one the plug-in may hand over.
const BITMAPINFO* dib_of(const GcData* g) {
  return g->d.kind == 2 ? reinterpret_cast<const BITMAPINFO*>(g->d.object) : nullptr;
}

VuxResult gc_depth(VuxGraphicsContext* self, int32_t* bits) {
  if (!bits) return VUX_E_NOT_FOUND;
  GcData* g = gc_of(self);
  *bits = 0;
  switch (g->d.kind) {
    case 1:
      *bits = GetDeviceCaps(dc_of(g), BITSPIXEL) * GetDeviceCaps(dc_of(g), PLANES);
      return VUX_OK;
    case 2: {
      const BITMAPINFO* bi = dib_of(g);
      if (!bi) return VUX_E_NOT_FOUND;
      *bits = bi->bmiHeader.biPlanes * bi->bmiHeader.biBitCount;
      return VUX_OK;
    }
    case 3: {
      BITMAP bm{};
      if (!GetObjectA(HGDIOBJ(static_cast<uint32_t>(g->d.object)), sizeof bm, &bm)) return VUX_E_NOT_FOUND;
      *bits = bm.bmPlanes * bm.bmBitsPixel;
      return VUX_OK;
    }
    default:
      return static_cast<VuxResult>(0x800407D4u);
  }
}

VuxResult gc_description(VuxGraphicsContext* self, VuxContextDescription* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = gc_of(self)->d;
  return VUX_OK;
}

VuxResult gc_set_description(VuxGraphicsContext* self, const VuxContextDescription* d) {
  GcData* g = gc_of(self);
  if (g->fixed) return -1;
  return set_description(g, d, 0, 0);
}

bool colour_of(const uint8_t c[4], COLORREF* out) {
  if (c[3] == 1) *out = RGB(c[0], c[1], c[2]);
  else if (c[3] == 0) *out = 0x01000000u | c[0];  // an index into the current palette
  else return false;
  return true;
}

// The pixels of a source: a DIB's header and bits as the plug-in holds them, or the bitmap
// selected in its device context packed into one block (bits then null).
struct SourceDib {
  const void* info = nullptr;
  const void* bits = nullptr;
  MemHandle packed{};
  ~SourceDib() {
    if (packed) mem_free_handle(packed);
  }
};
VuxResult source_dib(const VuxContextDescription& d, SourceDib* out) {
  if (d.kind == 2) {
    if (!d.object || !d.bits) return VUX_E_NOT_FOUND;
    out->info = reinterpret_cast<const void*>(d.object);
    out->bits = reinterpret_cast<const void*>(d.bits);
    return VUX_OK;
  }
  if (!d.dc) return VUX_E_NOT_LOADED;
  out->packed = presentation_services().dc_bitmap_dib(d.dc);
  if (!out->packed) return VUX_E_NO_MEMORY;
  out->info = mem_addr(out->packed);
  return VUX_OK;
}

// A one-bit mask of the source (flood: white areas connected to the edges transparent, else every
// white pixel); none when nothing is transparent. 0, or the mask routine's failure as a result.
VuxResult make_mask(const SourceDib& src, bool flood, bool transparent_white, MemHandle* out) {
  const uint32_t size = src.packed ? mem_handle_size(src.packed) : 0;
  if (int e = presentation_services().dib_mask(src.info, src.bits, size, flood ? 1 : 0, transparent_white ? 1 : 0, out))
    return vux_code_from_error(e);
  return VUX_OK;
}

// A mask block: its header, its colour table {black, white} and its rows.
const BITMAPINFO* mask_info(MemHandle m) { return mem_addr_as<const BITMAPINFO>(m); }
const void* mask_bits(MemHandle m) { return mem_addr_as<const uint8_t>(m) + mask_info(m)->bmiHeader.biSize + 8; }

bool monochrome(const VuxContextDescription& d) {
  if (d.kind == 2) return reinterpret_cast<const BITMAPINFO*>(d.object)->bmiHeader.biBitCount == 1;
  BITMAP bm{};
  HGDIOBJ b = GetCurrentObject(HDC(d.dc), OBJ_BITMAP);
  return b && GetObjectA(b, sizeof bm, &bm) && bm.bmBitsPixel * bm.bmPlanes == 1;
}

// Transfer modes: the raster operation, or (transparent) a mask drawn first.
enum class Transparent { kNone, kKeyColour, kFloodFill };
bool rop_of(int32_t mode, DWORD* rop, Transparent* t) {
  *t = Transparent::kNone;
  switch (mode) {
    case 0: *rop = SRCCOPY; return true;
    case 1: case 36: *t = Transparent::kKeyColour; *rop = SRCAND; return true;
    case 8: *t = Transparent::kFloodFill; *rop = SRCAND; return true;
    case 2: *rop = SRCERASE; return true;
    case 3: *rop = MERGEPAINT; return true;
    case 4: *rop = NOTSRCCOPY; return true;
    case 6: *rop = NOTSRCERASE; return true;
    default: return false;
  }
}

// Draws part of the source into the destination: in a transparent mode the source's white pixels
// (or its white areas connected to the edges) leave the destination as it was. The destination's
// state (clip region, colours, stretch mode) is as before when it returns, drawn or not.
VuxResult gc_draw(VuxGraphicsContext* self, const VuxRect* dst, VuxGraphicsContext* source, const VuxRect* src,
                  int32_t mode, const VuxColours* colours, uintptr_t clip) {
  if (!dst || !source || !src) return VUX_E_NOT_FOUND;
  GcData* g = gc_of(self);
  VuxContextDescription sd{};
  if (VuxResult r = source->ops->Description(source, &sd)) return r;
  COLORREF fore = 0, back = 0;
  if (colours && (!colour_of(colours->fore, &fore) || !colour_of(colours->back, &back))) return VUX_E_NOT_FOUND;
  DWORD rop = SRCCOPY;
  Transparent t;
  if (!rop_of(mode, &rop, &t)) return VUX_E_UNSUPPORTED;
  if (sd.kind == 2 && (!sd.object || !sd.bits)) return VUX_E_NOT_FOUND;
  if (sd.kind != 2 && !sd.dc) return VUX_E_NOT_LOADED;
  MemHandle mask{};
  if (t != Transparent::kNone) {
    SourceDib pixels;
    if (VuxResult r = source_dib(sd, &pixels)) return r;
    if (VuxResult r = make_mask(pixels, t == Transparent::kFloodFill, true, &mask)) return r;
    if (!mask) rop = SRCCOPY;  // nothing of the source is transparent
  }
  HDC d = dc_of(g);
  const int saved = SaveDC(d);
  if (clip) SelectClipRgn(d, HRGN(static_cast<uint32_t>(clip)));
  const int dw = dst->right - dst->left, dh = dst->bottom - dst->top;
  const int sw = src->right - src->left, sh = src->bottom - src->top;
  if (mask) {
    // The mask whitens the opaque part of the destination; the source is then ANDed onto it.
    const BITMAPINFO* mi = mask_info(mask);
    SetStretchBltMode(d, BLACKONWHITE);
    StretchDIBits(d, dst->left, dst->top, dw, dh, src->left, std::abs(mi->bmiHeader.biHeight) - src->bottom, sw, sh,
                  mask_bits(mask), mi, DIB_RGB_COLORS, MERGEPAINT);
    mem_free_handle(mask);
  }
  if (colours) {
    SetTextColor(d, fore);
    SetBkColor(d, back);
  }
  SetStretchBltMode(d, monochrome(sd) ? BLACKONWHITE : COLORONCOLOR);
  VuxResult r = VUX_OK;
  if (sd.kind == 2) {
    const auto* bi = reinterpret_cast<const BITMAPINFO*>(sd.object);
    const int height = std::abs(bi->bmiHeader.biHeight);
    StretchDIBits(d, dst->left, dst->top, dw, dh, src->left, height - src->bottom, sw, sh,
                  reinterpret_cast<const void*>(sd.bits), bi, DIB_RGB_COLORS, rop);
  } else if (!StretchBlt(d, dst->left, dst->top, dw, dh, HDC(sd.dc), src->left, src->top, sw, sh, rop)) {
    r = VUX_E_IO;
  }
  RestoreDC(d, saved);
  return r;
}

constexpr VuxGraphicsContextOps kGcOps = {HOST_COMMON_OPS(VuxGraphicsContext), gc_bounds, gc_depth,
                                          gc_description, gc_set_description, gc_draw};

// ---- the mask service ----------------------------------------------------------------------------

// A mask block as a new context of kind 3 (fixed): the mask as a bitmap compatible with the
// screen, selected into a memory device context that the context owns and deletes with it.
VuxResult mask_context(MemHandle mask, VuxGraphicsContext** out) {
  const BITMAPINFO* mi = mask_info(mask);
  const int w = mi->bmiHeader.biWidth, h = std::abs(mi->bmiHeader.biHeight);
  HDC screen = GetDC(HWND{});
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HDC mem = bmp ? CreateCompatibleDC(screen) : HDC{};
  const bool filled = mem && SetDIBits(screen, bmp, 0, UINT(h), mask_bits(mask), mi, DIB_RGB_COLORS) == h;
  ReleaseDC(HWND{}, screen);
  HGDIOBJ first = filled ? SelectObject(mem, bmp) : HGDIOBJ{};
  void *gc = nullptr, *setup = nullptr;
  if (!first || vux_create_with(kClsidGc, kIidGc, &gc, kIidGcSetup, &setup) != VUX_OK) {
    if (first) SelectObject(mem, first);
    if (mem) DeleteDC(mem);
    if (bmp) DeleteObject(bmp);
    return VUX_E_NO_MEMORY;
  }
  auto* su = static_cast<VuxGraphicsContextSetup*>(setup);
  const VuxContextDescription d{3, mem.id, bmp.id, 0, 0};
  su->ops->SetDescription(su, &d, 0, 1);
  su->ops->AdoptMemoryContext(su, first.id);
  VUX_RELEASE(su);
  *out = static_cast<VuxGraphicsContext*>(gc);
  return VUX_OK;
}

VuxResult mask_of(const SourceDib& pixels, bool flood, int32_t white, VuxGraphicsContext** out) {
  MemHandle mask{};
  if (make_mask(pixels, flood, white != 0, &mask) != VUX_OK) return VUX_E_NO_MEMORY;
  if (!mask) return VUX_OK;  // nothing is transparent
  VuxResult r = mask_context(mask, out);
  mem_free_handle(mask);
  return r;
}

VuxResult mask_of_dib(const void* info, const void* bits, bool flood, VuxGraphicsContext** out, int32_t white) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!info || !bits) return VUX_E_NOT_FOUND;
  SourceDib pixels;
  pixels.info = info;
  pixels.bits = bits;
  return mask_of(pixels, flood, white, out);
}

VuxResult mask_of_context(VuxGraphicsContext* source, bool flood, VuxGraphicsContext** out, int32_t white) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!source) return VUX_E_NOT_FOUND;
  VuxContextDescription d{};
  if (VuxResult r = source->ops->Description(source, &d)) return r;
  if (d.kind == 2) return mask_of_dib(reinterpret_cast<const void*>(d.object), reinterpret_cast<const void*>(d.bits),
                                      flood, out, white);
  SourceDib pixels;
  if (VuxResult r = source_dib(d, &pixels)) return r;
  return mask_of(pixels, flood, white, out);
}

VuxResult mk_flood(VuxHostMasks*, VuxGraphicsContext* source, VuxGraphicsContext** out, int32_t white) {
  return mask_of_context(source, true, out, white);
}
VuxResult mk_flood_dib(VuxHostMasks*, const void* info, const void* bits, VuxGraphicsContext** out, int32_t white) {
  return mask_of_dib(info, bits, true, out, white);
}
VuxResult mk_key(VuxHostMasks*, VuxGraphicsContext* source, VuxGraphicsContext** out, int32_t white) {
  return mask_of_context(source, false, out, white);
}
VuxResult mk_key_dib(VuxHostMasks*, const void* info, const void* bits, VuxGraphicsContext** out, int32_t white) {
  return mask_of_dib(info, bits, false, out, white);
}
constexpr VuxHostMasksOps kMaskOps = {HOST_COMMON_OPS(VuxHostMasks), mk_flood, mk_flood_dib, mk_key, mk_key_dib};

}  // namespace

uint32_t gc_data_size() { return sizeof(GcData); }
VuxResult gc_init(VuxClassInstance* inst) {
  *host_class_data<GcData>(inst) = GcData{};
  return VUX_OK;
}
void gc_term(VuxClassInstance* inst) { release_dc(host_class_data<GcData>(inst)); }
const void* host_gc_ops() { return &kGcOps; }
const void* host_gc_setup_ops() { return &kSetupOps; }
const void* host_masks_ops() { return &kMaskOps; }

VuxResult vux_gc_create(uint32_t dc, uint32_t window, void** out) {
  void *gc = nullptr, *setup = nullptr;
  if (VuxResult r = vux_create_with(kClsidGc, kIidGc, &gc, kIidGcSetup, &setup)) return r;
  auto* s = static_cast<VuxGraphicsContextSetup*>(setup);
  VuxContextDescription d{window ? 1u : 3u, dc, window, 0, 0};
  VuxResult r = s->ops->SetDescription(s, &d, 0, 1);
  VUX_RELEASE(s);
  if (r != VUX_OK) {
    VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
    return r;
  }
  *out = gc;
  return VUX_OK;
}

VuxResult gc_for_window_dc(uint32_t window, VuxGraphicsContext** out) {
  *out = nullptr;
  HDC dc = GetDC(HWND(window));
  if (!dc) return VUX_E_NOT_FOUND;
  void *gc = nullptr, *setup = nullptr;
  if (VuxResult r = vux_create_with(kClsidGc, kIidGc, &gc, kIidGcSetup, &setup)) {
    ReleaseDC(HWND(window), dc);
    return r;
  }
  auto* s = static_cast<VuxGraphicsContextSetup*>(setup);
  const VuxContextDescription d{1, dc.id, window, 0, 0};
  VuxResult r = s->ops->SetDescription(s, &d, 1, 1);  // owned from here: released with the context
  VUX_RELEASE(s);
  *out = static_cast<VuxGraphicsContext*>(gc);
  return r;
}

VuxResult host_gc_from_description(const void* description, void** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  const auto* d = static_cast<const VuxContextDescription*>(description);
  if (!d || d->kind < 1 || d->kind > 3) return VUX_E_NOT_FOUND;
  void* gc = nullptr;
  if (VuxResult r = plugin_create_instance(vux_host_session(), kClsidGc, kIidGc, &gc)) return r;
  auto* c = static_cast<VuxGraphicsContext*>(gc);
  if (VuxResult r = c->ops->SetDescription(c, d)) {
    VUX_RELEASE(c);
    return r;
  }
  *out = gc;
  return VUX_OK;
}

}  // namespace plux
