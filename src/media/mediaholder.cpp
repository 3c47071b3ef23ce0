// Media holders (see mediaholder.h).
#include "media/mediaholder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "media/sound.h"
#include "script/lang/expr.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"

namespace {

// The name takes bytes 4 to 35 of the header: at most 31 characters and a closing zero, with the
// element kind following at 36.
constexpr uint32_t kNameField = 32;

void put32(uint8_t* p, uint32_t v) { le::put32(p, v); }

}  // namespace

// Adds the element length (38), the element's offset (42), which stands for the header length, and
// the additional length (46). With 11, 56 and 0 this gives 67, while write_size rounds the same
// record up to 68. The words are taken as they stand; checking them against `length` is left to
// read.
int32_t MediaHolder::stored_size(const uint8_t* p, uint32_t length) const {
  if (!p || length < kHolderHeader) return 0;
  return le::i32(p + 38) + le::i32(p + 42) + le::i32(p + 46);
}

int MediaHolder::set_owner(int32_t icon) {
  owner = icon;
  return 0;
}

// Assigning an empty element drops the old one's references to its plug-in objects. The owner,
// name, placement and version stay, so read clears all of these but the owner itself.
void MediaHolder::destroy() {
  element = MediaElement{};
  has_element = false;
  extra.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  extra.shrink_to_fit();
}

// Empties the holder first, so each early return leaves has_element false. The owner must already
// be set, because the element is opened for it.
int MediaHolder::read(const uint8_t* p, uint32_t length) {
  destroy();
  name.clear();
  mode = align = 0;
  version = 0;
  if (!p || length < kHolderHeader) return kMediaErrDamaged;
  const int16_t kind = le::i16(p + 36);
  const int32_t elen = le::i32(p + 38), eoff = le::i32(p + 42), alen = le::i32(p + 46), aoff = le::i32(p + 50);
  // Every part must lie inside the record.
  auto fits = [&](int32_t off, int32_t len) {
    // The sign tests come before the casts, which would turn a negative value into a huge one, and
    // the sum is made in 64 bits because it can exceed an int32. In a record of 100 bytes, offset
    // 56 with length 44 fits and length 45 does not. An offset below 56 would reach into the
    // header.
    return len >= 0 && off >= int32_t(kHolderHeader) && uint64_t(off) + uint64_t(len) <= length;
  };
  // The element's offset is checked even when its length is 0, but the additional data's offset
  // counts only when there are such data.
  if (!fits(eoff, elen) || (alen && !fits(aoff, alen)) || alen < 0) return kMediaErrDamaged;
  version = le::i32(p);
  if (kind != kMediaNone) {
    // An unknown kind is refused here with 5000, before any of the element's bytes are read.
    const int r = media_element_open(&element, kind, owner);
    if (r) return r;
    if (const int e = media_element_read(&element, p + eoff, uint32_t(elen))) {
      // A half-read element is dropped along with whatever it opened; has_element is still false.
      element = MediaElement{};
      return e;
    }
    has_element = true;
  }
  // The search stops after 31 bytes, so a name without a closing zero is cut there and never runs
  // into the kind word.
  const void* nul = std::memchr(p + 4, 0, kNameField - 1);
  name.assign(reinterpret_cast<const char*>(p + 4),
              nul ? size_t(static_cast<const uint8_t*>(nul) - (p + 4)) : size_t(kNameField - 1));
  if (alen) extra.assign(p + aoff, p + aoff + alen);
  mode = p[54];
  align = p[55];
  return 0;
}

// The owner goes in before the read, which hands it to the element.
int media_holder_read(MediaHolder* h, int32_t owner, const uint8_t* p, uint32_t length) {
  (void)h->set_owner(owner);
  return h->read(p, length);
}

uint32_t MediaHolder::write_size(int) const {
  const uint32_t n = kHolderHeader + (has_element ? media_element_write_size(element) : 0) + uint32_t(extra.size());
  // Rounds up to even: 56 + 11 + 0 = 67 becomes 68, and 68 stays 68.
  return (n + 1) & ~1u;
}

// Lays out header, element, additional data and padding. An element that fails to write does not
// stop this: the record is still built from the bytes it gave, and the error is returned at the
// end, so callers must look at the result as well as the bytes.
int MediaHolder::write(std::vector<uint8_t>* out, int mode_) const {
  // The zero fill also supplies the name's closing zero and the unused rest of its field.
  out->assign(kHolderHeader, 0);
  std::vector<uint8_t> elem;
  const int r = has_element ? media_element_write(element, &elem) : 0;
  // Writes the constant, not the `version` that read kept.
  put32(out->data(), uint32_t(kHolderVersion));
  std::memcpy(out->data() + 4, name.data(), std::min(name.size(), size_t(kNameField - 1)));
  le::put16(out->data() + 36, uint16_t(has_element ? element.kind : 0));
  put32(out->data() + 38, uint32_t(elem.size()));
  put32(out->data() + 42, kHolderHeader);
  put32(out->data() + 46, uint32_t(extra.size()));
  // The additional data follow the element directly: an element of 11 bytes puts them at 67, with
  // no padding between.
  put32(out->data() + 50, uint32_t(elem.size() + kHolderHeader));
  (*out)[54] = mode;
  (*out)[55] = align;
  out->insert(out->end(), elem.begin(), elem.end());
  out->insert(out->end(), extra.begin(), extra.end());
  // Adds the zero byte of an odd length. The size comes from media_element_write_size, not from
  // `elem`, so the two must agree; a smaller answer would cut off the end of the additional data.
  out->resize(write_size(mode_), 0);
  return r;
}

uint32_t media_holder_write_size(const MediaHolder& h) { return h.write_size(0); }

std::vector<uint8_t> media_holder_write(const MediaHolder& h, int* error) {
  std::vector<uint8_t> out;
  const int r = h.write(&out, 0);
  if (error) *error = r;
  return out;
}

bool media_holder_of_icon(int32_t icon, std::vector<uint8_t>* out) {
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  if (!source) return false;
  NodePropLock lock(NodeId(source), kHolderProperty);
  const auto* p = static_cast<const uint8_t*>(lock.data());
  if (!p) return false;
  // Copied because the pointer belongs to the lock, which ends with this function.
  out->assign(p, p + lock.length());
  return true;
}

int media_holder_open(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out, MediaHolder* h,
                      MediaAsset* a) {
  *out = ImportedImage{};
  if (const int r = media_holder_read(h, owner, holder, size)) return r;
  // Filled in before the element is tested, so a caller that gets 8006 for a holder without
  // element still has its placement.
  out->mode = h->mode;
  out->align = h->align;
  out->version = h->version;
  if (!h->has_element) return kMediaErrFailed;
  out->kind = h->element.kind;
  out->path_property = h->element.path_property;
  return media_element_make_asset(h->element, a);
}

int media_imported_image(int32_t owner, const uint8_t* holder, uint32_t size, ImportedImage* out) {
  MediaHolder h;
  MediaAsset a;
  if (const int r = media_holder_open(owner, holder, size, out, &h, &a)) return r;
  char why[256] = {};
  // Decoding works on a copy that already carries the placement and kind, so a failed decode
  // leaves *out as media_holder_open filled it.
  ImportedImage img = *out;
  const int r = plugin_services().image_decode(a.bytes.data(), uint32_t(a.bytes.size()), &img, why, sizeof why);
  if (r) return r;
  *out = img;
  return 0;
}

int MediaHolder::preload(bool flag) { return has_element ? media_element_preload(element, flag ? 1 : 0) : 0; }
int MediaHolder::unload() { return has_element ? media_element_unload(element) : 0; }
int MediaHolder::prefetch() { return has_element ? media_element_prefetch(element) : 0; }
int MediaHolder::media_size(int32_t* out) const {
  if (!out) return kMediaErrBadArg;
  *out = 0;
  return has_element ? media_element_media_size(element, out) : 0;
}

// The casts are needed because the virtual functions are not const. MediaHolder's own versions
// change no member; an override that did would alter a holder its caller passed as const.
int media_holder_preload(const MediaHolder& h, bool flag) { return const_cast<MediaHolder&>(h).preload(flag); }
int media_holder_unload(const MediaHolder& h) { return const_cast<MediaHolder&>(h).unload(); }
int media_holder_prefetch(const MediaHolder& h) { return const_cast<MediaHolder&>(h).prefetch(); }
int media_holder_media_size(const MediaHolder& h, int32_t* out) { return h.media_size(out); }

// The old element is moved aside before the new one goes in, and is destroyed on return unless it
// was moved to *old. That also happens when destroy_old is false but `old` is null. *old is left
// untouched when the holder had no element.
void media_holder_set_element(MediaHolder* h, MediaElement* element, bool destroy_old, MediaElement* old) {
  MediaElement previous = std::move(h->element);
  const bool had = h->has_element;
  h->element = element ? std::move(*element) : MediaElement{};
  h->has_element = element != nullptr;
  if (!destroy_old && old && had) *old = std::move(previous);
}

bool media_holder_get_rect(const MediaHolder& h, int32_t out[4]) {
  // Copied whatever the flag says; a cleared rectangle gives four zeros.
  if (out) std::copy(h.rect, h.rect + 4, out);
  return h.has_rect;
}
void media_holder_set_rect(MediaHolder* h, const int32_t* rect) {
  h->has_rect = rect != nullptr;
  if (rect)
    std::copy(rect, rect + 4, h->rect);
  else
    std::fill(h->rect, h->rect + 4, 0);
}

namespace {

// A new run-time element of `kind` for the holder's owner with the format name, in place of the
// current one.
int sound_attach(MediaHolder* h, int16_t kind, MemHandle chunk, const std::string& format) {
  // Built completely before it replaces anything, so a failed open leaves the holder's current
  // element in place.
  MediaElement e;
  if (const int r = media_element_open(&e, kind, h->owner)) return r;
  if (kind == kMediaHandle) (void)media_element_attach_handle(&e, chunk);
  // Must come after the handle is attached, since attaching resets the element and a reset forgets
  // the format name.
  media_element_set_format(&e, format);
  media_holder_set_element(h, &e, true);
  return 0;
}

}  // namespace

int media_sound_attach_chunk(MediaHolder* h, int32_t icon) {
  // Set before the element is opened, because a chunk element takes its data from its owner.
  h->owner = icon;
  return sound_attach(h, kMediaChunk, MemHandle(), kSoundFormatInternal);
}
int media_sound_attach_handle(MediaHolder* h, MemHandle chunk) {
  return sound_attach(h, kMediaHandle, chunk, kSoundFormatInternal);
}
int media_sound_attach_handle_keep_format(MediaHolder* h, MemHandle chunk) {
  // Without a current element the new one gets an empty format name.
  const std::string format = h->has_element ? h->element.format : std::string();
  return sound_attach(h, kMediaHandle, chunk, format);
}
int media_holder_describe_sound(const MediaHolder& h, SoundDescription* out) {
  if (!out) return kMediaErrBadArg;
  *out = SoundDescription{};
  if (!h.has_element) return 0;
  MediaAsset a;
  if (const int r = media_element_make_asset(h.element, &a)) return r;
  if (const int r = plugin_services().sound_asset_describe(h.owner, a.bytes.data(), uint32_t(a.bytes.size()),
                                                          a.format.c_str(), out))
    return r;
  int32_t size = 0;
  // A failed size query is not an error: the description stands and the answer is still 0.
  if (h.media_size(&size) == 0) out->media_size = size;
  return 0;
}

bool MediaHolder::watches_path() const {
  // Only the low 16 bits count, so a value of 0x10000 would not watch.
  return owner && (node_get_prop(NodeId(owner), 0x2030520) & 0xFFFF) != 0;
}
bool SoundMediaHolder::watches_path() const { return owner && node_get_prop(NodeId(owner), 0x20206C0) == 2; }

bool media_holder_path_is_single_name(const MediaHolder& h) {
  return h.has_element && h.element.kind == kMediaFile && h.owner &&
         expr_prop_is_single_name(h.owner, h.element.path_property) != 0;
}

bool media_holder_watches_path(const MediaHolder& h) { return h.watches_path() && media_holder_path_is_single_name(h); }

int MediaHolder::make_display(DisplayMemberList* list, uint8_t* record) {
  // Answers 8006 rather than 2, so the fallback overrides below pass it on and make no empty
  // record for it.
  if (!has_element) return kMediaErrFailed;
  return plugin_services().holder_make_display(this, list, record);
}

int MediaHolder::fallback(uint8_t*, DisplayMemberList*, int status) { return status; }

int DisplayIconMedia::fallback(uint8_t* record, DisplayMemberList* list, int status) {
  if (status != kMediaErrNotFound || !list || !record) return status;
  return plugin_services().media_record_empty(record, list, 1);
}

int SoundMediaHolder::fallback(uint8_t* record, DisplayMemberList* list, int status) {
  // A missing file whose path is not a single name keeps status 2, as no watched name could bring
  // the sound back.
  if (status != kMediaErrNotFound || !list || !record || !media_holder_path_is_single_name(*this)) return status;
  return plugin_services().media_record_empty(record, list, 0);
}

// ---- imported media prepared ahead of use and released ---------------------------------------
namespace {

constexpr int kFullFlag = 1;

// The name a file element or a linked sound names its file by.
int prepare_named(const std::string& name, int flag) {
  if (name.empty()) return 0;
  const bool url = media_name_is_url(name);
  if (url && plugin_services().net_cached(name.c_str())) return 0;
  if (!url && !(flag & kFullFlag)) return 0;
  // Fetched into the downloaded-file list (a Web address), or read to see that it can be.
  std::vector<uint8_t> bytes;
  return media_read_located_file(name, &bytes) ? 0 : kMediaErrNotFound;
}

void release_named(const std::string& name) {
  // Local files need nothing here, as prepare_named keeps none of their bytes.
  if (!name.empty() && media_name_is_url(name)) plugin_services().net_forget(name.c_str());
}

}  // namespace

int media_holder_prepare(int32_t owner, const uint8_t* holder, uint32_t size, int flag, int unload) {
  // The holder is temporary: what a preload gains lies in the downloaded-file list or the record
  // cache and outlasts it.
  MediaHolder h;
  if (const int r = media_holder_read(&h, owner, holder, size)) return r;
  if (!h.has_element) return 0;
  return unload ? media_element_unload(h.element) : media_element_preload(h.element, flag);
}

// A null budget means no limit. The budget covers only the data records; the holder's element or
// the linked file is prepared without being charged.
bool media_icon_preload(int32_t icon, int flag, int64_t* budget) {
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  if (!source) return false;
  // The data records first, each not in memory yet paid for before it is loaded.
  if (RecordChunk c = node_chunk_get(NodeId(source))) {
    bool ok = true;
    // Records are numbered from 1, and those already in memory cost nothing. With a budget of 1000
    // and records of 600 and 500, the first leaves 400, the second is refused and the answer is
    // false, with the 600 still spent.
    for (int32_t i = 1; ok && i <= chunk_count(c); ++i) {
      if (chunk_record_in_memory(c, i)) continue;
      const int64_t size = chunk_record_size(c, i);
      if (budget && size > *budget) {
        ok = false;
        break;
      }
      MemHandle h = chunk_load_record(c, i);
      if (!h) {
        ok = false;
        break;
      }
      chunk_release_record(c, i);
      // Charged only after the load succeeded, so a record that fails to load costs nothing.
      if (budget) *budget -= size;
    }
    // Reached on failure too, since the loop breaks instead of returning; a return inside it would
    // leave the chunk unfreed.
    node_chunk_free(c);
    if (!ok) return false;
  }
  std::vector<uint8_t> stored;
  // The stored holder comes first and the linked file is tried only without one. The owner handed
  // on is the icon asked for, not the source its link resolves to. An icon with neither counts as
  // prepared.
  if (media_holder_of_icon(icon, &stored))
    return media_holder_prepare(icon, stored.data(), uint32_t(stored.size()), flag, 0) == 0;
  std::string name;
  if (sound_linked_file_name(icon, &name)) return prepare_named(name, flag) == 0;
  return true;
}

void media_sound_release(int32_t icon) {
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  if (!source || (sound_is_playing() && sound_current_icon() == icon)) return;
  std::vector<uint8_t> stored;
  std::string name;
  if (media_holder_of_icon(icon, &stored))
    (void)media_holder_prepare(icon, stored.data(), uint32_t(stored.size()), 0, 1);
  else if (sound_linked_file_name(icon, &name))
    release_named(name);
  // The data chunk is looked up on the resolved source, as in the preload, and is discarded
  // whether or not a holder or linked file was found.
  node_chunk_discard(NodeId(source));
}

void media_holder_install() {
  // Starts from the table in force and replaces four entries, so that installing it keeps the
  // entries other modules have set.
  MediaServices m = media_services();
  m.imported_image = media_imported_image;
  m.holder_prepare = media_holder_prepare;
  m.icon_media_preload = media_icon_preload;
  m.icon_media_release = media_sound_release;
  services_install(m);
}
