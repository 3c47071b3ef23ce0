// Imported media drawn through their assets (see media_display.h).
#include "services/media_display.h"

#include <q5w/plux.h>

#include <cstdio>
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
#include "script/vars/track.h"
#include "services/asset_display.h"
#include "services/sprite.h"
#include "services/viewer.h"
#include "services/viewer_asset.h"
#include "services/viewer_image.h"

namespace {

// A live asset: its asset media object, and what its display record keeps of it (the asset's
// interface, the record's callback link, the capability bits, the layer hints).
struct LiveAsset {
  plux::MediaAssetObject* object = nullptr;
  AssetDisplayBinding bind;
};
std::map<uint32_t, LiveAsset> g_assets;
uint32_t g_next = 1;

plux::MediaAssetObject* asset_of(uint32_t n) {
  auto it = g_assets.find(n);
  return it == g_assets.end() ? nullptr : it->second.object;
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
void free_media(uint32_t n);

VuxResult set_int_property(plux::MediaAssetObject* o, const char* name, int32_t n) {
  ExprValue v;
  value_init(&v);
  value_set_int(n, &v);
  const VuxResult r = plux::asset_set_property(o, symbol_from_name(name, 0), &v);
  value_free(&v);
  return r;
}

// A holder's display building: its element's media made into the viewer's asset, held by an asset
// media object that is prepared and given the icon's preroll (open_bytes), told the holder's play
// rate and count when they are not 1 and 1 (a refusal is 8008), and bound to the record, which
// goes into the list when one is given. The asset's number is left in out->asset. Any failure
// after the element is described destroys the asset object and lets the holder's fallback answer.
// A linked file whose name is one variable is then watched when the holder follows its path.
int make_display(MediaHolder& h, DisplayMemberList* list, uint8_t* record, ImportedImage* out) {
  out->mode = h.mode;
  out->align = h.align;
  out->version = h.stored_version();
  if (!h.has_element) return kMediaErrFailed;
  out->kind = h.element.kind;
  out->path_property = h.element.path_property;
  MediaAsset a;
  if (const int r = media_element_make_asset(h.element, &a)) return h.fallback(record, list, r);
  const bool picture = dynamic_cast<SoundMediaHolder*>(&h) == nullptr;
  if (const int r = open_bytes(h.owner, a.bytes.data(), uint32_t(a.bytes.size()), a.format.c_str(), picture, out,
                               &h.element))
    return h.fallback(record, list, r);
  LiveAsset& live = g_assets[out->asset];
  auto fail = [&](int code) {
    free_media(out->asset);
    out->asset = 0;
    out->width = out->height = 0;
    return h.fallback(record, list, code);
  };
  if ((h.play_rate() != 0x10000 && set_int_property(live.object, "playRate", h.play_rate()) != VUX_OK) ||
      (h.play_count() != 1 && set_int_property(live.object, "playCount", h.play_count()) != VUX_OK))
    return fail(8008);
  if (record) {
    live.bind.object = live.object;
    if (const VuxResult r = asset_bind_display(list, record, &live.bind)) return fail(plux::vux_error_to_code(r));
  }
  if (list && live.bind.member && media_holder_watches_path(h))
    (void)track_watch_property(kWatchMediaPath, h.owner, h.element.path_property, 0, int32_t(live.bind.member));
  return 0;
}

// The media of a stored holder record opened into a live asset for a display icon's picture (or a
// stored picture): the record read by the picture's holder, its display built without a list
// (the picture's display object appends the record and then tells media_asset_shown its id).
int open_media(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out, uint8_t* record) {
  *out = ImportedImage{};
  DisplayIconMedia h;
  if (const int r = media_holder_read(&h, owner, holder, size)) return r;
  return make_display(h, nullptr, record, out);
}

void asset_shown(uint32_t n, uint32_t member) {
  auto it = g_assets.find(n);
  if (it != g_assets.end()) asset_bind_member(&it->second.bind, member);
}

// MediaHolder::make_display: the asset made into the imported-media record (which takes it).
int holder_make_display(MediaHolder* h, DisplayMemberList* list, uint8_t* record) {
  if (!h) return kMediaErrBadArg;
  ImportedImage media;
  const int r = make_display(*h, list, record, &media);
  if (media.asset && record) media_obj_take_asset(record, media);
  return r;
}

// An empty imported-media record appended to a list (a holder's fallback).
int record_empty(uint8_t* record, DisplayMemberList* list, int shown) {
  if (!record || !list) return kMediaErrBadArg;
  (void)dispobj_send(record, DMSG_INVALIDATE, nullptr);
  if (shown) dm_set_flags(record, uint16_t((dm_flags(record) & ~kDmLayerMask) | kDmShown | kDmMiddle));
  media_obj_mark_empty(record);
  const uint32_t id = dmlist_append(list, record);
  if (!id) return kMediaErrNoMemory;
  dm_set_id(record, id);
  return 0;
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
  g_assets[out->asset].object = object;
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

// ---- the sound's private display list ----------------------------------------------------------------
DisplayMemberList g_sounds{};
std::map<uint32_t, uint32_t> g_sound_assets;  // record id -> asset number

// The sound's display object built from its holder into the private list.
int sound_display_holder(MediaHolder* h, uint32_t* id) {
  *id = 0;
  if (!h) return kMediaErrBadArg;
  std::vector<uint8_t> rec;
  if (media_obj_for_asset(ImportedImage{}, h->owner, &rec) != 0) return kMediaErrNoMemory;
  if (const int r = h->make_display(&g_sounds, rec.data())) {
    dispobj_send(rec.data(), DMSG_DESTROY, nullptr);
    return r;
  }
  *id = dm_id(rec.data());
  if (const uint32_t asset = media_obj_asset(rec.data())) g_sound_assets[*id] = asset;
  return 0;
}

// The playing sound's display object: a sound holder on the sound's bytes (under the internal
// format's name, or none: known by its contents) with the play rate and count, its display built
// into the private list.
int make_sound_display(int32_t icon, const uint8_t* bytes, uint32_t size, const char* format, int32_t rate,
                       int32_t count, uint32_t* id) {
  *id = 0;
  SoundMediaHolder h;
  (void)h.set_owner(icon);
  MediaElement e;
  if (const int r = media_element_open(&e, kMediaVux, icon)) return r;
  if (bytes && size) e.data.assign(bytes, bytes + size);
  media_element_set_format(&e, format ? format : "");
  media_holder_set_element(&h, &e, true);
  h.rate = rate;
  h.count = count;
  return sound_display_holder(&h, id);
}

// A sound described by its asset's properties, in this order; the asset goes afterwards.
int sound_asset_describe(int32_t owner, const uint8_t* bytes, uint32_t size, const char* format,
                         SoundDescription* out) {
  *out = SoundDescription{};
  ImportedImage media;
  // Bytes the viewer makes no sound of (a damaged or foreign sound) have nothing to describe.
  if (const int r = open_bytes(owner, bytes, size, format ? format : "", false, &media))
    return r == kMediaErrNotFound || r == kMediaErrNoMemory || r == kMediaErrNoViewer ? r : kMediaErrFailed;
  plux::MediaAssetObject* o = asset_of(media.asset);
  struct Field {
    const char* name;
    int32_t* slot;
  } fields[] = {{"size", &out->samples},     {"channelCount", &out->channels}, {"sampleSize", &out->bits},
                {"sampleRate", &out->rate},  {"dataRate", &out->data_rate},     {"format", nullptr}};
  int r = 0;
  for (const Field& f : fields) {
    ExprValue v;
    value_init(&v);
    if (plux::asset_get_property(o, symbol_from_name(f.name, 0), &v) != VUX_OK) {
      r = kMediaErrFailed;
    } else if (f.slot) {
      value_convert(&v, VT_INT);
      *f.slot = value_int(&v);
    } else {
      TextLock text(&v);
      std::snprintf(out->format, sizeof out->format, "%s", text.get() ? text.get() : "");
    }
    value_free(&v);
    if (r) break;
  }
  free_media(media.asset);
  return r;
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
  LiveAsset live = it->second;
  g_assets.erase(it);
  asset_unbind_display(&live.bind);
  live.object->destroy();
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
  sprite_callback_serve();  // the binding gives every asset a sprite callback
  PluginServices p = plugin_services();
  p.media_asset_open = open_media;
  p.media_asset_shown = asset_shown;
  p.holder_make_display = holder_make_display;
  p.media_record_empty = record_empty;
  p.media_asset_draw = draw_media;
  p.media_asset_hit = hit_media;
  p.media_asset_free = free_media;
  p.sound_display_make = make_sound_display;
  p.sound_display_holder = sound_display_holder;
  p.sound_asset_describe = sound_asset_describe;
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
