// Imported media drawn through their assets (see media_display.h).
#include "services/media_display.h"

#include <q5w/plux.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "media/mediaelem.h"
#include "media/mediaholder.h"
#include "media/sound.h"
#include "platform/win32/gdi.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/mediaobj.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"
#include "services/viewer.h"
#include "services/viewer_asset.h"
#include "services/viewer_image.h"

namespace {

std::map<uint32_t, plux::MediaAssetObject*> g_assets;
uint32_t g_next = 1;

plux::MediaAssetObject* asset_of(uint32_t n) {
  auto it = g_assets.find(n);
  return it == g_assets.end() ? nullptr : it->second;
}

VuxRect vux_rect(const int32_t r[4]) {
  VuxRect v{};
  v.left = r[0], v.top = r[1], v.right = r[2], v.bottom = r[3];
  return v;
}

void colour_bytes(uint32_t colour, uint8_t out[4]) {
  out[0] = uint8_t(colour), out[1] = uint8_t(colour >> 8), out[2] = uint8_t(colour >> 16), out[3] = 1;
}

// The draw record of a paint; `source` must outlive it.
VuxAssetDrawRecord draw_record(const MediaAssetPaint& p, const VuxRect& dest, const VuxRect* source) {
  VuxAssetDrawRecord rec{};
  rec.dest = dest;
  rec.ink = media_display_ink(p.display_mode);
  colour_bytes(p.fore, rec.fore);
  colour_bytes(p.back, rec.back);
  rec.source = source;
  return rec;
}

int open_bytes(int32_t owner, const uint8_t* bytes, uint32_t size, const char* format, bool picture,
               ImportedImage* out, const MediaElement* element = nullptr);

// The media of a stored holder record opened into a live asset: the holder read, its element's
// media made into the viewer's asset (open_bytes).
int open_media(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out) {
  MediaHolder h;
  MediaAsset a;
  if (const int r = media_holder_open(owner, holder, size, out, &h, &a)) return r;
  return open_bytes(owner, a.bytes.data(), uint32_t(a.bytes.size()), a.format.c_str(), true, out, &h.element);
}

// Media bytes opened into the viewer's asset, an asset media object attached to it and prepared,
// the icon's preroll handed to it, and a picture's natural bounds taken (a sound has none). Media
// whose asset will not prepare while the element's download failed (`element`, when given) are
// not found.
int open_bytes(int32_t owner, const uint8_t* bytes, uint32_t size, const char* format, bool picture,
               ImportedImage* out, const MediaElement* element) {
  VuxAsset* asset = nullptr;
  std::string why;
  if (const int r = viewer_open_media(bytes, size, format, &asset, &why)) return r;
  auto* object = new (std::nothrow) plux::MediaAssetObject();
  if (!object) {
    VUX_RELEASE(asset);
    return kMediaErrNoMemory;
  }
  VuxResult r = plux::asset_attach(object, asset, 0);
  VUX_RELEASE(asset);  // the object holds its own reference
  if (r == VUX_OK) {
    r = plux::asset_object_prepare(object);
    if (r != VUX_OK && element && media_element_download_status(*element) == kMediaErrNotFound) {
      object->destroy();
      return kMediaErrNotFound;
    }
  }
  int code = r == VUX_OK ? 0 : plux::vux_error_to_code(r);
  if (!code) {
    // A preroll of at least 1 is the asset's; an asset that takes none still shows.
    if (const int32_t preroll = media_preroll(owner); preroll >= 1) {
      ExprValue v;
      value_init(&v);
      value_set_int(preroll, &v);
      (void)plux::asset_set_property(object, symbol_from_name("preroll", 0), &v);
      value_free(&v);
    }
    int32_t b[4] = {};
    r = picture ? plux::asset_get_bounds(object, b) : VUX_OK;
    const int w = b[3] - b[1], hgt = b[2] - b[0];
    if (r != VUX_OK) code = plux::vux_error_to_code(r);
    else if (picture && (w <= 0 || hgt <= 0)) code = kMediaErrDamaged;
    else if (w > kImageMaxSide || hgt > kImageMaxSide || int64_t(w) * hgt > kImageMaxPixels) code = kMediaErrNoMemory;
    out->width = w;
    out->height = hgt;
  }
  if (code) {
    object->destroy();
    out->width = out->height = 0;
    return code;
  }
  out->asset = g_next++;
  g_assets[out->asset] = object;
  return 0;
}

// Reads the pixels under `r` of the device context into `out`, a top-down 32-bit picture.
bool read_back(HDC dc, const RECT& r, uint32_t* out) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
  bool ok = mem && bmp;
  if (ok) {
    HGDIOBJ old = SelectObject(mem, bmp);
    ok = BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    ok = ok && GetDIBits(mem, bmp, 0, UINT(h), out, &bi, DIB_RGB_COLORS) == h;
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
  return ok;
}

// A paint: the asset draws into a 32-bit context of the part drawn, holding what the screen
// shows there, which then goes back to the screen.
void draw_media(uint32_t n, const MediaAssetPaint* p) {
  plux::MediaAssetObject* o = asset_of(n);
  if (!o || !o->asset || !p) return;
  const RECT area{p->area[0], p->area[1], p->area[2], p->area[3]};
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  HDC dc{p->dc};
  const VuxRect source = vux_rect(p->source);
  VuxRect dest = vux_rect(p->dest);
  dest.left -= area.left, dest.right -= area.left, dest.top -= area.top, dest.bottom -= area.top;
  const VuxAssetDrawRecord rec = draw_record(*p, dest, &source);
  // The pixels go through one buffer kept between paints: every pixel of it is written (read
  // back from the screen, or by a picture that covers its part) before it is read.
  static std::vector<uint32_t> bits;
  if (bits.size() < size_t(w) * size_t(h)) bits.resize(size_t(w) * size_t(h));
  if (!image_asset_covers(o->asset, rec.ink) && !read_back(dc, area, bits.data())) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  const VuxContextDescription d{2, 0, reinterpret_cast<uintptr_t>(&bi), reinterpret_cast<uintptr_t>(bits.data()), 0};
  void* gc = nullptr;
  if (plux::host_gc_from_description(&d, &gc) != VUX_OK || !gc) return;
  VuxAssetState state;
  plux::asset_state_pair(state);
  const VuxResult r = o->asset->ops->Draw(o->asset, &rec, state, static_cast<VuxGraphicsContext*>(gc));
  VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
  if (r == VUX_OK)
    StretchDIBits(dc, area.left, area.top, w, h, 0, 0, w, h, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

int hit_media(uint32_t n, const MediaAssetPaint* p, int32_t x, int32_t y) {
  plux::MediaAssetObject* o = asset_of(n);
  if (!o || !o->asset || !p || !o->asset->ops->HitTest) return 0;
  const VuxRect source = vux_rect(p->source);
  const VuxAssetDrawRecord rec = draw_record(*p, vux_rect(p->dest), &source);
  int32_t hit = 0;
  if (o->asset->ops->HitTest(o->asset, &rec, x, y, &hit) != VUX_OK) return 0;
  return hit ? 1 : 0;
}

void free_media(uint32_t n);

// ---- the sound's private display list ----------------------------------------------------------------
DisplayMemberList g_sounds{};
std::map<uint32_t, uint32_t> g_sound_assets;  // record id -> asset number

VuxResult set_int_property(plux::MediaAssetObject* o, const char* name, int32_t n) {
  ExprValue v;
  value_init(&v);
  value_set_int(n, &v);
  const VuxResult r = plux::asset_set_property(o, symbol_from_name(name, 0), &v);
  value_free(&v);
  return r;
}

int make_sound_display(int32_t icon, const uint8_t* bytes, uint32_t size, const char* format, int32_t rate,
                       int32_t count, uint32_t* id) {
  *id = 0;
  ImportedImage media;
  if (const int r = open_bytes(icon, bytes, size, format, false, &media)) return r;
  plux::MediaAssetObject* o = asset_of(media.asset);
  if ((rate != 0x10000 && set_int_property(o, "playRate", rate) != VUX_OK) ||
      (count != 1 && set_int_property(o, "playCount", count) != VUX_OK)) {
    free_media(media.asset);
    return 8008;
  }
  std::vector<uint8_t> rec;
  if (media_obj_for_asset(media, icon, &rec) != 0) {
    free_media(media.asset);
    return kMediaErrNoMemory;
  }
  const uint32_t n = dmlist_append(&g_sounds, rec.data());
  if (!n) {
    dispobj_send(rec.data(), DMSG_DESTROY, nullptr);
    return kMediaErrNoMemory;
  }
  g_sound_assets[n] = media.asset;
  *id = n;
  return 0;
}

// Erased (message 27), then dropped with the list's other erased records (which destroys them).
void remove_sound_display(uint32_t id) {
  if (!id || !g_sounds.h) return;
  dmlist_lock(&g_sounds);
  for (uint8_t* m = dmlist_first(&g_sounds); m; m = dmlist_next(&g_sounds, m))
    if (dm_id(m) == id) {
      dispobj_send(m, DMSG_ERASE, nullptr);
      break;
    }
  dmlist_unlock(&g_sounds);
  g_sound_assets.erase(id);
  (void)dmlist_purge_erased(&g_sounds, 1);
}

void sound_display_rate(uint32_t id, int32_t rate) {
  auto it = g_sound_assets.find(id);
  if (it == g_sound_assets.end()) return;
  if (plux::MediaAssetObject* o = asset_of(it->second)) (void)set_int_property(o, "playRate", rate);
}

void free_media(uint32_t n) {
  auto it = g_assets.find(n);
  if (it == g_assets.end()) return;
  plux::MediaAssetObject* o = it->second;
  g_assets.erase(it);
  o->destroy();
}

}  // namespace

int32_t media_display_ink(int32_t display_mode) {
  switch (display_mode) {
    case 0: return 8;
    case 1: return 36;
    case 2: return 1000;
    case 3: return 3;
    case 7: return 9;
    case 100: return 1001;
    case 101: return 1002;
    default: return 0;
  }
}

void media_display_install() {
  PluginServices p = plugin_services();
  p.media_asset_open = open_media;
  p.media_asset_draw = draw_media;
  p.media_asset_hit = hit_media;
  p.media_asset_free = free_media;
  p.sound_display_make = make_sound_display;
  p.sound_display_remove = remove_sound_display;
  p.sound_display_rate = sound_display_rate;
  services_install(p);
}

int media_display_live_count() { return int(g_assets.size()); }

int media_display_sound_count() {
  if (!g_sounds.h) return 0;
  int n = 0;
  dmlist_lock(&g_sounds);
  for (uint8_t* m = dmlist_first(&g_sounds); m; m = dmlist_next(&g_sounds, m))
    if (!(dm_flags(m) & kDmErased)) ++n;
  dmlist_unlock(&g_sounds);
  return n;
}
