// Media holders (see mediaholder.h).
#include "media/mediaholder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "media/media_preload.h"
#include "script/lang/expr.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr uint32_t kNameField = 32;

void put32(uint8_t* p, uint32_t v) { le::put32(p, v); }

}  // namespace

int media_holder_read(MediaHolder* h, int32_t owner, const uint8_t* p, uint32_t length) {
  *h = MediaHolder{};
  h->owner = owner;
  if (!p || length < kHolderHeader) return kMediaErrDamaged;
  const int16_t kind = le::i16(p + 36);
  const int32_t elen = le::i32(p + 38), eoff = le::i32(p + 42), alen = le::i32(p + 46), aoff = le::i32(p + 50);
  // Every part must lie inside the record.
  auto fits = [&](int32_t off, int32_t len) {
    return len >= 0 && off >= int32_t(kHolderHeader) && uint64_t(off) + uint64_t(len) <= length;
  };
  if (!fits(eoff, elen) || (alen && !fits(aoff, alen)) || alen < 0) return kMediaErrDamaged;
  h->version = le::i32(p);
  if (kind != kMediaNone) {
    const int r = media_element_open(&h->element, kind, owner);
    if (r) return r;
    if (const int e = media_element_read(&h->element, p + eoff, uint32_t(elen))) {
      h->element = MediaElement{};
      return e;
    }
    h->has_element = true;
  }
  const void* nul = std::memchr(p + 4, 0, kNameField - 1);
  h->name.assign(reinterpret_cast<const char*>(p + 4),
                 nul ? size_t(static_cast<const uint8_t*>(nul) - (p + 4)) : size_t(kNameField - 1));
  if (alen) h->extra.assign(p + aoff, p + aoff + alen);
  h->mode = p[54];
  h->align = p[55];
  return 0;
}

uint32_t media_holder_write_size(const MediaHolder& h) {
  const uint32_t n = kHolderHeader + (h.has_element ? media_element_write_size(h.element) : 0) + uint32_t(h.extra.size());
  return (n + 1) & ~1u;
}

std::vector<uint8_t> media_holder_write(const MediaHolder& h) {
  std::vector<uint8_t> out(kHolderHeader, 0);
  std::vector<uint8_t> elem;
  if (h.has_element) media_element_write(h.element, &elem);
  put32(out.data(), uint32_t(kHolderVersion));
  std::memcpy(out.data() + 4, h.name.data(), std::min(h.name.size(), size_t(kNameField - 1)));
  le::put16(out.data() + 36, uint16_t(h.has_element ? h.element.kind : 0));
  put32(out.data() + 38, uint32_t(elem.size()));
  put32(out.data() + 42, kHolderHeader);
  put32(out.data() + 46, uint32_t(h.extra.size()));
  put32(out.data() + 50, uint32_t(elem.size() + kHolderHeader));
  out[54] = h.mode;
  out[55] = h.align;
  out.insert(out.end(), elem.begin(), elem.end());
  out.insert(out.end(), h.extra.begin(), h.extra.end());
  out.resize(media_holder_write_size(h), 0);
  return out;
}

bool media_holder_of_icon(int32_t icon, std::vector<uint8_t>* out) {
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  if (!source) return false;
  NodePropLock lock(NodeId(source), kHolderProperty);
  const auto* p = static_cast<const uint8_t*>(lock.data());
  if (!p) return false;
  out->assign(p, p + lock.length());
  return true;
}

int media_imported_image(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out) {
  *out = ImportedImage{};
  MediaHolder h;
  if (const int r = media_holder_read(&h, owner, holder, size)) return r;
  out->mode = h.mode;
  out->align = h.align;
  out->version = h.version;
  if (!h.has_element) return kMediaErrFailed;
  out->kind = h.element.kind;
  out->path_property = h.element.path_property;
  MediaAsset a;
  if (const int r = media_element_make_asset(h.element, &a)) return r;
  char why[256] = {};
  ImportedImage img = *out;
  const int r = plugin_services().image_decode(a.bytes.data(), uint32_t(a.bytes.size()), &img, why, sizeof why);
  if (r) return r;
  *out = img;
  return 0;
}

void media_holder_install() {
  MediaServices m = media_services();
  m.imported_image = media_imported_image;
  services_install(m);
}

int media_holder_preload(const MediaHolder& h, bool flag) {
  return h.has_element ? media_element_prepare(h.element, flag ? 1 : 0) : 0;
}
int media_holder_unload(const MediaHolder& h) {
  if (h.has_element) media_element_release(h.element);
  return 0;
}
int media_holder_prefetch(const MediaHolder& h) { return h.has_element ? media_element_prefetch(h.element) : 0; }
int media_holder_media_size(const MediaHolder& h, int32_t* out) {
  if (!out) return kMediaErrBadArg;
  *out = 0;
  return h.has_element ? media_element_media_size(h.element, out) : 0;
}

int media_holder_describe_sound(const MediaHolder& h, SoundDescription* out) {
  if (!out) return kMediaErrBadArg;
  *out = SoundDescription{};
  if (!h.has_element) return 0;
  MediaAsset a;
  if (const int r = media_element_make_asset(h.element, &a)) return r;
  const bool internal = a.format == kSoundFormatInternal;
  if (const int r = plugin_services().sound_describe(a.bytes.data(), uint32_t(a.bytes.size()), internal ? 1 : 0, out))
    return r;
  if (!internal && !a.format.empty()) std::snprintf(out->format, sizeof out->format, "%s", a.format.c_str());
  int32_t size = 0;
  if (media_holder_media_size(h, &size) == 0) out->media_size = size;
  return 0;
}

bool media_holder_watches_path(const MediaHolder& h, bool sound) {
  if (!h.has_element || h.element.kind != kMediaFile || !h.owner) return false;
  const NodeId owner = NodeId(h.owner);
  const bool watches = sound ? node_get_prop(owner, 0x20206C0) == 2 : (node_get_prop(owner, 0x2030520) & 0xFFFF) != 0;
  return watches && expr_prop_is_single_name(h.owner, h.element.path_property) != 0;
}
