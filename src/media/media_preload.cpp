// Imported media prepared ahead of use and released (see media_preload.h).
#include "media/media_preload.h"

#include <string>
#include <vector>

#include "foundation/services.h"
#include "media/mediaholder.h"
#include "media/sound.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kFullFlag = 1;

// The record a record element names in its owner's (library icon's) file; 0 when none.
RecordId element_record(const MediaElement& e) {
  const int32_t src = e.owner ? resolve_linked_icon(e.owner) : 0;
  return src && e.record_number ? rec_id(node_slot(NodeId(src)), e.record_number) : 0;
}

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
  if (!name.empty() && media_name_is_url(name)) plugin_services().net_forget(name.c_str());
}

}  // namespace

int media_element_prepare(const MediaElement& e, int flag) {
  switch (e.kind) {
    case kMediaFile: return prepare_named(media_element_file_name(e), flag);
    case kMediaFileRef: {
      if (!(flag & kFullFlag)) return 0;
      const RecordId id = element_record(e);
      if (!id) return kMediaErrNotFound;
      // Loaded and released again, so that it stays in the record cache.
      MemHandle h = rec_load(id);
      if (!h) return kMediaErrNotFound;
      rec_release(id, 0);
      return 0;
    }
    default: return 0;
  }
}

void media_element_release(const MediaElement& e) {
  if (e.kind == kMediaFile) {
    release_named(media_element_file_name(e));
  } else if (e.kind == kMediaFileRef) {
    if (const RecordId id = element_record(e)) (void)rec_discard(id);
  }
}

int media_holder_prepare(int32_t owner, const uint8_t* holder, uint32_t size, int flag, int unload) {
  MediaHolder h;
  if (const int r = media_holder_read(&h, owner, holder, size)) return r;
  if (!h.has_element) return 0;
  if (unload) {
    media_element_release(h.element);
    return 0;
  }
  return media_element_prepare(h.element, flag);
}

bool media_icon_preload(int32_t icon, int flag, int64_t* budget) {
  const int32_t source = icon ? resolve_linked_icon(icon) : 0;
  if (!source) return false;
  // The data records first, each not in memory yet paid for before it is loaded.
  if (RecordChunk c = node_chunk_get(NodeId(source))) {
    bool ok = true;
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
      if (budget) *budget -= size;
    }
    node_chunk_free(c);
    if (!ok) return false;
  }
  std::vector<uint8_t> stored;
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
  node_chunk_discard(NodeId(source));
}

void media_preload_install() {
  MediaServices m = media_services();
  m.holder_prepare = media_holder_prepare;
  m.icon_media_preload = media_icon_preload;
  m.icon_media_release = media_sound_release;
  services_install(m);
}
