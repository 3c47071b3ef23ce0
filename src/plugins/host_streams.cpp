// Host streams: the handle stream, a stream over one movable memory block (growable or fixed),
// which plug-ins read and write and which the host saves and restores plug-in objects through.
#include <algorithm>
#include <cstring>

#include "plugins/host.h"

namespace plux {

struct HandleStreamData {
  uint8_t has_buffer, borrowed, delete_at_end, open, growable;
  int32_t allowed;
  int32_t access, positioning;
  uint32_t position, size, capacity, growth;
  MemHandle buffer;
};

MemHandle handle_of(VuxHandle h) { return MemHandle(static_cast<uint32_t>(h)); }
VuxHandle handle_value(MemHandle h) { return h.id; }

namespace {

bool resize(MemHandle h, uint64_t n) {
  return n <= 0x7FFFFFF0u && GlobalReAlloc(h, static_cast<SIZE_T>(n), GMEM_MOVEABLE | GMEM_ZEROINIT) == h;
}

HandleStreamData* data_of(void* iface) { return host_class_data<HandleStreamData>(host_object_of(iface)->owner); }

// ---- the stream interface ----------------------------------------------------------------------

VuxResult hs_open(VuxStream* self, int32_t access, int32_t positioning) {
  HandleStreamData* d = data_of(self);
  if (d->open) return VUX_E_STREAM_OPEN;
  if (!d->has_buffer) return VUX_E_BAD_STATE;
  if (access < 0 || access > 2 || positioning < 0 || positioning > 2) return VUX_E_STREAM_PARAM;
  if ((access == 0 && d->allowed == 2) || (access == 1 && d->allowed != 1) || (access == 2 && d->allowed == 0))
    return VUX_E_ACCESS;
  d->open = 1;
  d->access = access;
  d->positioning = positioning;
  d->position = 0;
  return VUX_OK;
}

VuxResult hs_close(VuxStream* self) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  d->open = 0;
  return VUX_OK;
}

VuxResult hs_peek(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->access == 2) return VUX_E_ACCESS;
  uint32_t avail = d->position < d->size ? d->size - d->position : 0;
  uint32_t n = std::min(count, avail);
  if (n) {
    if (!buffer) return VUX_E_NOT_FOUND;
    const auto* src = static_cast<const uint8_t*>(mem_addr(d->buffer));
    if (!src) return VUX_E_IO;
    std::memcpy(buffer, src + d->position, n);
  }
  if (done) *done = n;
  return n < count ? VUX_E_END_OF_FILE : VUX_OK;
}

VuxResult hs_read(VuxStream* self, void* buffer, uint32_t count, uint32_t* done) {
  uint32_t got = 0;
  VuxResult r = hs_peek(self, buffer, count, &got);
  data_of(self)->position += got;
  if (done) *done = got;
  return r;
}

VuxResult hs_write(VuxStream* self, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->access == 0) return VUX_E_ACCESS;
  uint64_t end = static_cast<uint64_t>(d->position) + count;
  if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
  VuxResult r = VUX_OK;
  if (end > d->capacity) {
    if (d->growable) {
      uint64_t want = end + d->growth;
      if (resize(d->buffer, want))
        d->capacity = static_cast<uint32_t>(want);
      else
        r = VUX_E_NO_MEMORY;
    } else {
      r = VUX_E_BUFFER_FULL;
    }
    if (end > d->capacity) end = d->capacity;
  }
  uint32_t n = d->position < end ? static_cast<uint32_t>(end - d->position) : 0;
  if (n) {
    if (!buffer) return VUX_E_NOT_FOUND;
    auto* dst = static_cast<uint8_t*>(mem_addr(d->buffer));
    if (!dst) return VUX_E_IO;
    std::memcpy(dst + d->position, buffer, n);
    d->position += n;
    d->size = std::max(d->size, d->position);
  }
  if (done) *done = n;
  return r;
}

VuxResult hs_get_position(VuxStream* self, uint32_t* out) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (out) *out = d->position;
  return VUX_OK;
}
VuxResult hs_set_position(VuxStream* self, uint32_t p) {
  HandleStreamData* d = data_of(self);
  if (!d->open) return VUX_E_STREAM_CLOSED;
  if (d->positioning == 0) return VUX_E_SEEK_RANGE;
  d->position = p;
  return VUX_OK;
}
VuxResult hs_get_size(VuxStream* self, uint32_t* out) {
  if (out) *out = data_of(self)->size;
  return VUX_OK;
}
VuxResult hs_flush(VuxStream* self) { return data_of(self)->open ? VUX_OK : VUX_E_STREAM_CLOSED; }
VuxResult hs_params(VuxStream* self, int32_t* access, int32_t* positioning) {
  HandleStreamData* d = data_of(self);
  if (access) *access = d->access;
  if (positioning) *positioning = d->positioning;
  return VUX_OK;
}

constexpr VuxStreamOps kStreamOps = {HOST_COMMON_OPS(VuxStream), hs_open, hs_close, hs_read, hs_peek, hs_write,
                                     hs_get_position, hs_set_position, hs_get_size, hs_flush, hs_params};

// ---- the second stream interface: the same operations through the stream interface --------------

struct AdapterOps {
  VuxResult (*query)(VuxUnknown*, const VuxGuid*, void**);
  uint32_t (*addref)(VuxUnknown*);
  uint32_t (*release)(VuxUnknown*);
  void* slots[18];
};
VuxResult not_offered() { return VUX_E_NO_PROC; }
VuxResult ad_open(VuxStream* s, int32_t a, int32_t p) { return hs_open(s, a, p); }
VuxResult ad_close1(VuxStream* s, int32_t) { return hs_close(s); }
AdapterOps make_adapter() {
  AdapterOps t{hio_query, hio_addref, hio_release, {}};
  // Slots 3-12 are those of the stream interface; 16 is close with one argument; the rest are
  // not offered.
  for (auto& s : t.slots) s = reinterpret_cast<void*>(not_offered);
  const void* const* st = reinterpret_cast<const void* const*>(&kStreamOps);
  for (int i = 3; i <= 12; ++i) t.slots[i - 3] = const_cast<void*>(st[i]);
  t.slots[16 - 3] = reinterpret_cast<void*>(ad_close1);
  (void)ad_open;
  return t;
}
const AdapterOps kAdapterOps = make_adapter();

// ---- the control interface ------------------------------------------------------------------------

HandleStreamData* cdata(VuxHandleStreamControl* c) { return data_of(c); }

VuxResult hc_set_buffer(VuxHandleStreamControl* self, uint32_t capacity, int32_t allowed, VuxHandle handle,
                        uint32_t length, uint32_t growth) {
  HandleStreamData* d = cdata(self);
  if (d->has_buffer) return VUX_E_STREAM_OPEN;
  bool growable = capacity == 0;
  if (growable) capacity = length ? length : growth;
  MemHandle h = handle_of(handle);
  if (!h) {
    h = mem_alloc_handle(capacity, kMemMoveZero);
    if (!h) return VUX_E_NO_MEMORY;
  } else {
    uint32_t have = mem_handle_size(h);
    if (have < capacity) {
      if (!resize(h, capacity)) return VUX_E_NO_MEMORY;
    } else {
      capacity = std::max(length, std::min(have, capacity));
    }
  }
  d->buffer = h;
  d->has_buffer = 1;
  d->growable = growable ? 1 : 0;
  d->allowed = allowed;
  d->capacity = capacity;
  d->size = std::min(length, capacity);
  d->growth = growth;
  d->position = 0;
  d->open = 0;
  return VUX_OK;
}

VuxResult hc_take_buffer(VuxHandleStreamControl* self, VuxHandle* handle, uint32_t* size) {
  HandleStreamData* d = cdata(self);
  if (handle) *handle = 0;
  if (size) *size = 0;
  if (!d->has_buffer || d->borrowed) return VUX_E_STREAM_CLOSED;
  if (d->growable && d->size && mem_handle_size(d->buffer) != d->size) (void)resize(d->buffer, d->size);
  if (handle) *handle = handle_value(d->buffer);
  else mem_free_handle(d->buffer);
  if (size) *size = d->size;
  *d = HandleStreamData{};
  return VUX_OK;
}

VuxResult hc_attach_record(VuxHandleStreamControl*, const void*) { return VUX_E_UNSUPPORTED; }
VuxResult hc_lock(VuxHandleStreamControl* self, void** address) {
  HandleStreamData* d = cdata(self);
  if (address) *address = d->has_buffer ? GlobalLock(d->buffer) : nullptr;
  return d->has_buffer ? VUX_OK : VUX_E_STREAM_CLOSED;
}
VuxResult hc_unlock(VuxHandleStreamControl* self) {
  HandleStreamData* d = cdata(self);
  if (d->has_buffer) GlobalUnlock(d->buffer);
  return VUX_OK;
}
VuxResult hc_delete_at_end(VuxHandleStreamControl* self) {
  cdata(self)->delete_at_end = 1;
  return VUX_OK;
}
constexpr VuxHandleStreamControlOps kControlOps = {HOST_COMMON_OPS(VuxHandleStreamControl),
                                                   hc_set_buffer,
                                                   hc_take_buffer,
                                                   hc_attach_record,
                                                   hc_lock,
                                                   hc_unlock,
                                                   hc_delete_at_end};

}  // namespace

uint32_t handle_stream_data_size() { return sizeof(HandleStreamData); }
VuxResult handle_stream_init(VuxClassInstance* inst) {
  *host_class_data<HandleStreamData>(inst) = HandleStreamData{};
  return VUX_OK;
}
void handle_stream_term(VuxClassInstance* inst) {
  HandleStreamData* d = host_class_data<HandleStreamData>(inst);
  if (d->has_buffer && !d->borrowed) mem_free_handle(d->buffer);
  *d = HandleStreamData{};
}
const void* handle_stream_ops() { return &kStreamOps; }
const void* handle_stream_adapter_ops() { return &kAdapterOps; }
const void* handle_stream_control_ops() { return &kControlOps; }

}  // namespace plux
