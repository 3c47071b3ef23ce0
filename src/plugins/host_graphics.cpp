// Graphics contexts: where a plug-in draws (a window's device context, a DIB, or a device context
// with a bitmap), with the copying and inverting transfer modes of the drawing layer.
#include <cstdlib>
#include <cstring>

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

VuxResult gc_draw(VuxGraphicsContext* self, const VuxRect* dst, VuxGraphicsContext* source, const VuxRect* src,
                  int32_t mode, const VuxColours* colours, uintptr_t clip) {
  if (!dst || !source || !src) return VUX_E_NOT_FOUND;
  GcData* g = gc_of(self);
  VuxContextDescription sd{};
  if (VuxResult r = source->ops->Description(source, &sd)) return r;
  COLORREF fore = 0, back = 0;
  if (colours && (!colour_of(colours->fore, &fore) || !colour_of(colours->back, &back))) return VUX_E_NOT_FOUND;
  DWORD rop;
  switch (mode) {
    case 0: rop = SRCCOPY; break;
    case 2: rop = SRCERASE; break;
    case 3: rop = MERGEPAINT; break;
    case 4: rop = NOTSRCCOPY; break;
    case 6: rop = NOTSRCERASE; break;
    default: return VUX_E_UNSUPPORTED;  // the transparent modes need masks this host does not make
  }
  HDC d = dc_of(g);
  const int saved = SaveDC(d);
  if (clip) SelectClipRgn(d, HRGN(static_cast<uint32_t>(clip)));
  if (colours) {
    SetTextColor(d, fore);
    SetBkColor(d, back);
  }
  const int dw = dst->right - dst->left, dh = dst->bottom - dst->top;
  const int sw = src->right - src->left, sh = src->bottom - src->top;
  VuxResult r = VUX_OK;
  if (sd.kind == 2) {
    const auto* bi = reinterpret_cast<const BITMAPINFO*>(sd.object);
    if (!bi || !sd.bits) {
      r = VUX_E_NOT_FOUND;
    } else {
      SetStretchBltMode(d, bi->bmiHeader.biBitCount == 1 ? BLACKONWHITE : COLORONCOLOR);
      const int height = std::abs(bi->bmiHeader.biHeight);
      StretchDIBits(d, dst->left, dst->top, dw, dh, src->left, height - src->bottom, sw, sh,
                    reinterpret_cast<const void*>(sd.bits), bi, DIB_RGB_COLORS, rop);
    }
  } else {
    SetStretchBltMode(d, COLORONCOLOR);
    if (!StretchBlt(d, dst->left, dst->top, dw, dh, HDC(sd.dc), src->left, src->top, sw, sh, rop)) r = VUX_E_IO;
  }
  RestoreDC(d, saved);
  return r;
}

constexpr VuxGraphicsContextOps kGcOps = {HOST_COMMON_OPS(VuxGraphicsContext), gc_bounds, gc_depth,
                                          gc_description, gc_set_description, gc_draw};

}  // namespace

uint32_t gc_data_size() { return sizeof(GcData); }
VuxResult gc_init(VuxClassInstance* inst) {
  *host_class_data<GcData>(inst) = GcData{};
  return VUX_OK;
}
void gc_term(VuxClassInstance* inst) { release_dc(host_class_data<GcData>(inst)); }
const void* host_gc_ops() { return &kGcOps; }
const void* host_gc_setup_ops() { return &kSetupOps; }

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
