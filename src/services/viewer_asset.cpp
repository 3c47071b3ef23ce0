// The viewer service's picture asset (see viewer_asset.h).
#include "services/viewer_asset.h"

#include <algorithm>
#include <new>

#include "foundation/pixscale.h"
#include "platform/win32/gdi.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "plugins/host_values.h"
#include "script/lang/symbols_bridge.h"
#include "script/lang/value.h"

namespace {

// The asset's class: our own id, answering the asset interface only.
constexpr VuxGuid kClsidImageAsset = VUX_GUID_INIT(0x51C0A7E4, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01);
constexpr VuxGuid kIidAsset = VUX_IID_ASSET;
// The ink of an imported picture's transparent display mode.
constexpr int32_t kInkTransparent = 36;

// The picture belongs to the instance, so that every interface object of it sees the same one.
DecodedImage*& image_of(VuxAsset* self) {
  return *plux::host_class_data<DecodedImage*>(plux::host_object_of(self)->owner);
}

VuxResult a_ok_unknown(VuxAsset*, VuxUnknown*) { return VUX_OK; }
VuxResult a_no_property(VuxAsset*, int32_t, VuxValue*) { return VUX_E_NOT_FOUND; }
VuxResult a_no_set(VuxAsset*, int32_t, const VuxValue*) { return VUX_E_NOT_FOUND; }
// ---- the display's callbacks ---------------------------------------------------------------------
// A display that shows the asset keeps a callback link of it (a sprite interface of the same
// instance) and gives the asset the sprite callback through which it could report its changes;
// the asset interface object keeps that callback (one reference) until it is replaced or the
// interface goes. The built-in assets never change on their own, so they never call it.
VuxSpriteCallback*& sprite_callback_of(VuxAsset* self) {
  return *plux::host_object_data<VuxSpriteCallback*>(plux::host_object_of(self));
}
VuxResult a_sprite_callback(VuxAsset* self, VuxSpriteCallback* callback) {
  VuxSpriteCallback*& kept = sprite_callback_of(self);
  if (callback) VUX_ADDREF(callback);
  if (kept) VUX_RELEASE(kept);
  kept = callback;
  return VUX_OK;
}
void asset_teardown(plux::HostObject* o) {
  VuxSpriteCallback*& kept = *plux::host_object_data<VuxSpriteCallback*>(o);
  if (kept) VUX_RELEASE(kept);
  kept = nullptr;
}
VuxResult asset_setup(plux::HostObject* o) {
  *plux::host_object_data<VuxSpriteCallback*>(o) = nullptr;
  return VUX_OK;
}

// The link: it draws nothing of its own (the display draws through the asset), takes no events
// and hears what the asset's callback passes on.
VuxResult l_info(VuxSprite*, uint8_t flags[16]) {
  if (flags) std::fill(flags, flags + 16, uint8_t(0));
  return VUX_OK;
}
VuxResult l_set_callback(VuxSprite*, VuxSpriteCallback*) { return VUX_OK; }
VuxResult l_draw(VuxSprite*, const VuxAssetDrawRecord*, const VuxAssetState, VuxGraphicsContext*) { return VUX_OK; }
VuxResult l_hit(VuxSprite*, const VuxAssetDrawRecord*, int32_t, int32_t, int32_t* hit) {
  if (hit) *hit = 0;
  return VUX_OK;
}
VuxResult l_event(VuxSprite*, const VuxAssetEventRecord*, const VuxAssetState, int32_t* handled) {
  if (handled) *handled = 0;
  return VUX_OK;
}
VuxResult l_move(VuxSprite*, const VuxAssetDrawRecord*, VuxSpriteInvalidate*) { return VUX_OK; }
VuxResult l_forward(VuxSprite*, int32_t, intptr_t) { return VUX_OK; }
VuxResult l_get(VuxSprite*, int32_t, VuxValue*) { return VUX_E_NOT_FOUND; }
VuxResult l_set(VuxSprite*, int32_t, const VuxValue*) { return VUX_E_NOT_FOUND; }
VuxResult l_call(VuxSprite*, int32_t, int32_t, VuxValue*, VuxValue*) { return VUX_E_UNSUPPORTED; }
const VuxSpriteOps kLinkOps = {plux::hio_query, plux::hio_addref, plux::hio_release, l_info, l_set_callback, l_draw,
                               l_hit, l_event, l_move, l_forward, l_get, l_set, l_call};
const void* link_ops() { return &kLinkOps; }

// A new link: the sprite interface of the asset's own instance.
VuxResult link_of(VuxAsset* self, const VuxGuid& clsid, VuxSprite** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  const VuxGuid iid = VUX_IID_SPRITE;
  void* p = nullptr;
  VuxResult r = plux::builtin_get_interface(reinterpret_cast<VuxUnknown*>(plux::host_object_of(self)->owner), &clsid,
                                            &iid, &p);
  if (r == VUX_OK) *out = static_cast<VuxSprite*>(p);
  return r;
}
VuxResult a_notify(VuxAsset*, int32_t, intptr_t) { return VUX_OK; }
VuxResult a_caps(VuxAsset*, int32_t* out) {
  if (out) *out = 0;
  return VUX_OK;
}
VuxResult a_call(VuxAsset*, int32_t, int32_t, VuxValue*, VuxValue*) { return VUX_E_UNSUPPORTED; }
VuxResult a_bounds(VuxAsset* self, int32_t out[4]) {
  const DecodedImage* img = image_of(self);
  if (!out || !img) return VUX_E_NOT_FOUND;
  out[0] = 0;
  out[1] = 0;
  out[2] = img->height;
  out[3] = img->width;
  return VUX_OK;
}
VuxResult a_plain(VuxAsset*) { return VUX_OK; }
VuxResult a_load(VuxAsset*, int32_t) { return VUX_OK; }

VuxResult a_memory(VuxAsset* self, int32_t* out) {
  const DecodedImage* img = image_of(self);
  if (out) *out = img ? int32_t(std::min<size_t>(img->pixels.size() * 4, INT32_MAX)) : 0;
  return VUX_OK;
}

int width(const VuxRect& r) { return r.right - r.left; }
int height(const VuxRect& r) { return r.bottom - r.top; }

uint32_t blend(uint32_t under, uint32_t over) {
  const uint32_t a = over >> 24;
  if (a == 0xFF) return over & 0xFFFFFF;
  if (a == 0) return under & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
    out |= ((o * a + u * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// Draws the source part into dst of a 32-bit DIB, scaled: copied pixels as they are, or, with
// `compose`, the picture's alpha blended over the DIB's pixels and, with the transparent ink, its
// white pixels leaving them.
void into_dib(const DecodedImage& img, const VuxRect& src, const VuxRect& dst, const BITMAPINFO* bi, void* bits,
              bool compose, bool keyed) {
  const int dw = bi->bmiHeader.biWidth, dh = std::abs(bi->bmiHeader.biHeight);
  const bool top_down = bi->bmiHeader.biHeight < 0;
  const int top = std::max(dst.top, 0), bottom = std::min(dst.bottom, dh);
  const int left = std::max(dst.left, 0), right = std::min(dst.right, dw);
  if (left >= right) return;
  auto* out = static_cast<uint32_t*>(bits);
  const PixelScale scale(img.width, img.height, src.left, src.top, width(src), height(src), dst.left, dst.top,
                         width(dst), height(dst), left, right);
  std::vector<uint32_t> line(compose ? size_t(right - left) : 0);
  // An opaque picture composes as its own pixels without alpha: no need to read the DIB's.
  const bool covers = compose && !img.alpha && !keyed;
  for (int y = top; y < bottom; ++y) {
    uint32_t* d = out + size_t(top_down ? y : dh - 1 - y) * dw + left;
    if (!compose) {
      scale.copy_row(img.pixels.data(), y, d);
      continue;
    }
    if (covers) {
      scale.copy_row_rgb(img.pixels.data(), y, d);
      continue;
    }
    scale.copy_row(img.pixels.data(), y, line.data());
    for (size_t x = 0; x < line.size(); ++x) {
      uint32_t p = line[x];
      if (keyed && (p & 0xFFFFFF) == 0xFFFFFF) p &= 0xFFFFFF;
      d[x] = blend(d[x], p);
    }
  }
}

// The transfer mode of a draw record's ink: the context's own modes, else a copy.
int32_t mode_of(int32_t ink) {
  switch (ink) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 36: return ink;
    default: return 0;
  }
}

VuxResult a_draw(VuxAsset* self, const VuxAssetDrawRecord* record, const VuxAssetState, VuxGraphicsContext* gc) {
  const DecodedImage* img = image_of(self);
  if (!record || !gc || !img || img->pixels.empty()) return VUX_E_NOT_FOUND;
  const VuxRect whole{0, 0, img->height, img->width};
  const VuxRect src = record->source ? *record->source : whole;
  const VuxRect& dst = record->dest;
  if (width(src) <= 0 || height(src) <= 0 || width(dst) <= 0 || height(dst) <= 0) return VUX_OK;
  VuxContextDescription d{};
  if (VuxResult r = gc->ops->Description(gc, &d)) return r;
  const int32_t mode = mode_of(record->ink);
  if (d.kind == 2 && d.object && d.bits && reinterpret_cast<const BITMAPINFO*>(d.object)->bmiHeader.biBitCount == 32) {
    const auto* bi = reinterpret_cast<const BITMAPINFO*>(d.object);
    // Ink 0 writes the pixels as they are (alpha kept); an imported picture's inks compose it
    // over what the DIB holds (36, the transparent one, leaving out its white).
    if (record->ink == 0) {
      into_dib(*img, src, dst, bi, reinterpret_cast<void*>(d.bits), false, false);
      return VUX_OK;
    }
    into_dib(*img, src, dst, bi, reinterpret_cast<void*>(d.bits), true, record->ink == kInkTransparent);
    return VUX_OK;
  }
  // Any other context: the picture as a DIB context of its own, drawn by the context's mode.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = img->width;
  bi.bmiHeader.biHeight = -img->height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  const VuxContextDescription sd{2, 0, reinterpret_cast<uintptr_t>(&bi), reinterpret_cast<uintptr_t>(img->pixels.data()), 0};
  void* source = nullptr;
  if (VuxResult r = plux::host_gc_from_description(&sd, &source)) return r;
  auto* s = static_cast<VuxGraphicsContext*>(source);
  VuxColours c{};
  std::copy(record->fore, record->fore + 4, c.fore);
  std::copy(record->back, record->back + 4, c.back);
  const VuxResult r = gc->ops->Draw(gc, &dst, s, &src, mode, &c, 0);
  VUX_RELEASE(s);
  return r;
}

VuxResult a_hit(VuxAsset*, const VuxAssetDrawRecord* record, int32_t x, int32_t y, int32_t* hit) {
  if (!record || !hit) return VUX_E_NOT_FOUND;
  const VuxRect& d = record->dest;
  *hit = x >= d.left && x < d.right && y >= d.top && y < d.bottom ? 1 : 0;
  return VUX_OK;
}
VuxResult a_event(VuxAsset*, const VuxAssetEventRecord*, const VuxAssetState, int32_t* out) {
  if (out) *out = 0;
  return VUX_OK;
}

// An asset class instance holds one pointer to what it serves, made on load and freed with it.
template <typename T>
VuxResult data_init(VuxClassInstance* inst) {
  *plux::host_class_data<T*>(inst) = nullptr;
  return VUX_OK;
}
template <typename T>
void data_term(VuxClassInstance* inst) {
  delete *plux::host_class_data<T*>(inst);
  *plux::host_class_data<T*>(inst) = nullptr;
}

VuxResult a_new_link(VuxAsset* self, VuxSprite** out) { return link_of(self, kClsidImageAsset, out); }

const VuxAssetOps kOps = {
    plux::hio_query, plux::hio_addref, plux::hio_release, a_ok_unknown, a_no_property, a_no_set,
    a_sprite_callback, a_notify, a_caps, a_call, a_bounds, a_load, a_plain, a_plain, a_new_link, a_memory,
    a_draw, a_hit, a_event,
};
const void* ops() { return &kOps; }

const plux::HostInterface kInterfaces[] = {
    {VUX_IID_ASSET, ops, sizeof(VuxSpriteCallback*), asset_setup, asset_teardown},
    {VUX_IID_SPRITE, link_ops}};
const plux::HostClass kClass = {"VuxImageAssetClass", kClsidImageAsset, sizeof(DecodedImage*),
                                data_init<DecodedImage>, data_term<DecodedImage>,
                                kInterfaces, 2};

// ---- the sound asset ----------------------------------------------------------------------------
constexpr VuxGuid kClsidSoundAsset = VUX_GUID_INIT(0x51C0A7E8, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01);
struct SoundAssetData {
  SoundFacts facts;
  int32_t play_rate = 0x10000, play_count = 1;
};
SoundAssetData*& sound_of(VuxAsset* self) {
  return *plux::host_class_data<SoundAssetData*>(plux::host_object_of(self)->owner);
}
std::string property_name(int32_t symbol) {
  char name[64] = {};
  if (!symbol_name(symbol, name, sizeof name)) return "";
  return name[0] == '#' ? name + 1 : name;
}
VuxResult s_get(VuxAsset* self, int32_t symbol, VuxValue* out) {
  const SoundAssetData* d = sound_of(self);
  if (!d || !out) return VUX_E_NOT_FOUND;
  const std::string name = property_name(symbol);
  const SoundFacts& f = d->facts;
  ExprValue v;
  value_init(&v);
  if (name == "format") {
    if (!value_set_text(&v, f.format.substr(0, 39).c_str())) return VUX_E_NO_MEMORY;
  } else {
    int32_t n = 0;
    if (name == "size") n = f.samples;
    else if (name == "channelCount") n = f.channels;
    else if (name == "sampleSize") n = f.bits;
    else if (name == "sampleRate") n = f.rate;
    else if (name == "dataRate") n = f.data_rate;
    else if (name == "playRate") n = d->play_rate;
    else if (name == "playCount") n = d->play_count;
    else return VUX_E_NOT_FOUND;
    value_set_int(n, &v);
  }
  return plux::vux_value_from_internal(&v, out, true);
}
VuxResult s_set(VuxAsset* self, int32_t symbol, const VuxValue* value) {
  SoundAssetData* d = sound_of(self);
  if (!d || !value) return VUX_E_NOT_FOUND;
  const std::string name = property_name(symbol);
  int32_t* slot = name == "playRate" ? &d->play_rate : name == "playCount" ? &d->play_count : nullptr;
  if (!slot) return VUX_E_NOT_FOUND;
  VuxValue copy = *value;
  if (VuxResult r = plux::vux_value_add_ref(&copy)) return r;
  ExprValue v;
  value_init(&v);
  VuxResult r = plux::vux_value_to_internal(&copy, &v, true);
  if (r == VUX_OK) *slot = value_int(&v);
  value_free(&v);
  return r;
}
VuxResult s_bounds(VuxAsset*, int32_t out[4]) {
  if (!out) return VUX_E_NOT_FOUND;
  out[0] = out[1] = out[2] = out[3] = 0;
  return VUX_OK;
}
VuxResult s_memory(VuxAsset* self, int32_t* out) {
  const SoundAssetData* d = sound_of(self);
  if (out) *out = d ? d->facts.bytes : 0;
  return VUX_OK;
}
VuxResult s_draw(VuxAsset*, const VuxAssetDrawRecord*, const VuxAssetState, VuxGraphicsContext*) { return VUX_OK; }
VuxResult s_hit(VuxAsset*, const VuxAssetDrawRecord*, int32_t, int32_t, int32_t* hit) {
  if (hit) *hit = 0;
  return VUX_OK;
}
VuxResult s_new_link(VuxAsset* self, VuxSprite** out) { return link_of(self, kClsidSoundAsset, out); }
const VuxAssetOps kSoundOps = {
    plux::hio_query, plux::hio_addref, plux::hio_release, a_ok_unknown, s_get, s_set,
    a_sprite_callback, a_notify, a_caps, a_call, s_bounds, a_load, a_plain, a_plain, s_new_link, s_memory,
    s_draw, s_hit, a_event,
};
const void* sound_ops() { return &kSoundOps; }
const plux::HostInterface kSoundInterfaces[] = {
    {VUX_IID_ASSET, sound_ops, sizeof(VuxSpriteCallback*), asset_setup, asset_teardown},
    {VUX_IID_SPRITE, link_ops}};
const plux::HostClass kSoundClass = {"VuxSoundAssetClass", kClsidSoundAsset, sizeof(SoundAssetData*),
                                     data_init<SoundAssetData>, data_term<SoundAssetData>, kSoundInterfaces, 2};

}  // namespace

VuxResult sound_asset_new(SoundFacts facts, VuxAsset** out) {
  *out = nullptr;
  void* p = nullptr;
  if (VuxResult r = plux::plugin_create_instance(plux::vux_host_session(), kClsidSoundAsset, kIidAsset, &p)) return r;
  auto* a = static_cast<VuxAsset*>(p);
  auto* d = new (std::nothrow) SoundAssetData();
  if (!d) {
    VUX_RELEASE(a);
    return VUX_E_NO_MEMORY;
  }
  d->facts = std::move(facts);
  sound_of(a) = d;
  *out = a;
  return VUX_OK;
}

bool image_asset_covers(const VuxAsset* asset, int32_t ink) {
  if (!asset || asset->ops != &kOps || ink == kInkTransparent) return false;
  const DecodedImage* img = image_of(const_cast<VuxAsset*>(asset));
  return img && !img->pixels.empty() && (ink == 0 || !img->alpha);
}

VuxResult image_asset_new(DecodedImage image, VuxAsset** out) {
  *out = nullptr;
  void* p = nullptr;
  if (VuxResult r = plux::plugin_create_instance(plux::vux_host_session(), kClsidImageAsset, kIidAsset, &p)) return r;
  auto* a = static_cast<VuxAsset*>(p);
  auto* img = new (std::nothrow) DecodedImage(std::move(image));
  if (!img) {
    VUX_RELEASE(a);
    return VUX_E_NO_MEMORY;
  }
  image_of(a) = img;
  *out = a;
  return VUX_OK;
}

void image_asset_register() {
  plux::builtin_add_class(&kClass);
  plux::builtin_add_class(&kSoundClass);
}
