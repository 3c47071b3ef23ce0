// Media elements (see mediaelem.h).
#include "media/mediaelem.h"

#include <q5w/plux.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "platform/win32/file.h"
#include "script/lang/expr.h"
#include "storage/files/fspops.h"
#include "storage/files/url.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recmgr.h"

namespace {

// Turns a media element (a file or Web address, a record, an icon's chunk, a chunk handle or
// embedded bytes) into streams, bytes, format names and viewer assets. media_element_open sets the
// kind, and reading, writing and opening then branch on it. Data is reached through open_stream,
// which builds a plug-in stream and keeps some of them in the element, so even calls on a const
// element can change what it holds. Without a plug-in host, direct_bytes reads the same data
// straight from its source. Copies of an element share its streams and its download through
// reference counts.
constexpr int32_t kPathTag = 2, kPlaceholderTag = 3;
// A path item is a 4-byte tag and a 2-byte property number, 6 bytes in all; a name field takes 256
// bytes including its closing NUL.
constexpr uint32_t kPathSize = 6, kNameSize = 256;

// The stored path item at the start of an element: its length, or 0 when it does not fit.
uint32_t read_path_item(const uint8_t* p, uint32_t length, uint16_t* property) {
  // The tag and the property are read without further checks, so fewer than 6 bytes must be
  // refused first.
  if (length < kPathSize) return 0;
  const int32_t tag = le::i32(p);
  if (tag == kPathTag) {
    *property = le::u16(p + 4);
    return kPathSize;
  }
  // A placeholder gives its own total length in bytes 4 to 7, counting its 8-byte head: with 20
  // bytes at hand a stored 12 is accepted, while 7 or 21 gives 0. The property is left as the
  // caller set it.
  if (tag == kPlaceholderTag && length >= 8) {
    const uint32_t n = le::u32(p + 4);
    return n >= 8 && n <= length ? n : 0;
  }
  return 0;
}

// A NUL-ended name of a char[256] field: at most 255 characters.
std::string read_name(const uint8_t* p) {
  // Only the first 255 bytes are searched, so a field with no NUL still gives a bounded name. The
  // caller must have checked that the whole field lies within the record.
  const void* nul = std::memchr(p, 0, kNameSize - 1);
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : kNameSize - 1;
  return std::string(reinterpret_cast<const char*>(p), n);
}
void put_name(std::vector<uint8_t>* out, const std::string& name) {
  const size_t at = out->size();
  // The field is zero-filled before the copy, and at most 255 bytes are copied, so the name always
  // ends in a NUL and the unused tail is zero.
  out->resize(at + kNameSize, 0);
  std::memcpy(out->data() + at, name.data(), std::min(name.size(), size_t(kNameSize - 1)));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  // Low byte first, whatever the machine's own order: 0x00030007 is appended as 07 00 03 00.
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// Records and chunks belong to the icon a link resolves to, not to the link itself, so the owner
// is resolved each time. An element without an owner gives 0.
int32_t source_icon(const MediaElement& e) { return e.owner ? resolve_linked_icon(e.owner) : 0; }

// ---- plug-in objects ---------------------------------------------------------------------------
// Results of the plug-in services: 0, a plug-in result, or kPluxNotBuilt where the program has no
// plug-in host (the tools and the media layer's own tests read the data directly then).
int32_t create(const VuxGuid& clsid, const VuxGuid& iid, void** out) {
  return plugin_services().plux_create(&clsid, &iid, out);
}
int32_t query(void* object, const VuxGuid& iid, void** out) {
  *out = nullptr;
  if (!object) return static_cast<int32_t>(VUX_E_NO_INTERFACE);
  return VUX_QUERY(static_cast<VuxUnknown*>(object), &iid, out);
}
// The program's error code of a plug-in result.
int code_of(int32_t r) {
  if (r == 0) return 0;
  // The missing host is this program's own signal, not a plug-in result, so it is mapped here and
  // not passed to the service's error table.
  if (r == kPluxNotBuilt) return kMediaErrNoViewer;
  return plugin_services().plux_error_code(r);
}
VuxStream* stream_of(const PluxRef& r) { return r.as<VuxStream>(); }

// A memory stream (its control object and stream interface) over `n` bytes: read-only over the
// handle given (taken, also on failure), or, without one, a growing stream opened for writing.
int32_t memory_stream(MemHandle data, uint32_t n, PluxRef* object, PluxRef* stream) {
  void* c = nullptr;
  int32_t r = create(VuxGuid(VUX_CLSID_HANDLE_STREAM), VuxGuid(VUX_IID_HANDLE_STREAM_CONTROL), &c);
  if (r != 0) {
    // The handle was given over by the caller, who will not free it, so each failure before the
    // stream has taken it must free it here.
    if (data) mem_free_handle(data);
    return r;
  }
  PluxRef control(c);
  auto* ctl = control.as<VuxHandleStreamControl>();
  r = data ? ctl->ops->SetBuffer(ctl, n, 0, data.id, n, 1024) : ctl->ops->SetBuffer(ctl, 0, 1, 0, n, 1024);
  if (r != 0) {
    if (data) mem_free_handle(data);
    return r;
  }
  void* st = nullptr;
  // SetBuffer has succeeded by now, so the data handle belongs to the control object and is not
  // freed on this path; letting go of control is enough.
  if ((r = query(c, VuxGuid(VUX_IID_STREAM), &st)) != 0) return r;
  *object = std::move(control);
  stream->reset(st);
  return 0;
}

// The stream's bytes from its start (opened for it when closed, and closed again): 0; 2 when it
// gives fewer than its size; 8 beyond kMediaFileLimit; else the mapped error.
int stream_bytes(VuxStream* s, std::vector<uint8_t>* out) {
  out->clear();
  int32_t r = s->ops->Open(s, 0, 1);
  const bool opened = r == 0;
  // A stream that somebody else has open is still read. It is only remembered that it was not
  // opened here, so that it is not closed at the end.
  if (r != 0 && r != static_cast<int32_t>(VUX_E_STREAM_OPEN)) return code_of(r);
  uint32_t size = 0;
  r = s->ops->SetPosition(s, 0);
  if (r == 0) r = s->ops->GetSize(s, &size);
  int code = code_of(r);
  // The limit is checked before the buffer is sized, so a stream that reports a huge size cannot
  // cause a huge allocation.
  if (r == 0 && size > kMediaFileLimit) code = kMediaErrNoMemory;
  if (!code) {
    out->resize(size);
    uint32_t got = 0;
    if (size) (void)s->ops->Read(s, out->data(), size, &got);
    // The count decides, not Read's own result: a short read empties the buffer, so a caller never
    // takes part of the data for the whole.
    if (got < size) {
      out->clear();
      code = kMediaErrNotFound;
    }
  }
  if (opened) (void)s->ops->Close(s);
  return code;
}

}  // namespace

PluxRef::PluxRef(const PluxRef& o) : p_(o.p_) {
  // A copy takes a reference of its own, so the original and the copy can be destroyed in either
  // order.
  if (p_) VUX_ADDREF(static_cast<VuxUnknown*>(p_));
}
PluxRef::~PluxRef() {
  if (p_) VUX_RELEASE(static_cast<VuxUnknown*>(p_));
}
void* PluxRef::share() const {
  // Adds a reference for the receiver, who must release it; the one held here stays. This is how
  // open_stream hands out a stream that the element keeps.
  if (p_) VUX_ADDREF(static_cast<VuxUnknown*>(p_));
  return p_;
}

// A download through the internet stream, shared by the copies of one element: when the last
// lets it go, a download that completed is kept in the downloaded-file list under its URL
// (unless the URL is listed already).
struct MediaDownload {
  std::string url;
  PluxRef setup, stream;
  ~MediaDownload() {
    auto* su = setup.as<VuxInternetStreamSetup>();
    // A transfer that was cut short must not be listed as if it were whole, and an entry already
    // listed under this URL is left alone. The references in setup and stream are still held here,
    // because members are destroyed after this body has run.
    if (!su || su->ops->Complete(su) != 1 || plugin_services().net_cached(url.c_str())) return;
    int32_t bytes = 0;
    (void)su->ops->Status(su, &bytes);
    void* at = nullptr;
    if (su->ops->LockData(su, &at) == 0 && at && bytes >= 0)
      (void)plugin_services().net_cache_store(url.c_str(), nullptr, at, uint32_t(bytes));
    (void)su->ops->UnlockData(su);
  }
};

bool media_chunk_bytes(RecordChunk c, std::vector<uint8_t>* out) {
  out->clear();
  // Records are numbered from 1 and joined in that order. When a later record fails, out still
  // holds the earlier ones, so its contents count only when the result is true.
  for (int32_t i = 1; i <= chunk_count(c); ++i) {
    MemHandle h = chunk_load_record(c, i);
    const uint8_t* p = h ? mem_addr_as<const uint8_t>(h) : nullptr;
    if (!p) return false;
    const uint32_t n = mem_handle_size(h);
    // Checked before the record is appended, so the joined data never grows past the limit. The
    // record is released on this path too, to balance its load.
    if (out->size() + n > kMediaFileLimit) {
      chunk_release_record(c, i);
      return false;
    }
    out->insert(out->end(), p, p + n);
    chunk_release_record(c, i);
  }
  return true;
}

bool media_name_is_url(const std::string& name) {
  // The file scheme counts as a URL as well, so such a name goes through the internet service and
  // not through CreateFileA.
  return inet_url_has_scheme(name.c_str(), kUrlHttp | kUrlHttps | kUrlFile);
}

namespace {

// A file named by a Web address: taken from the downloaded-file list, else fetched through the
// internet service (and then kept in the list), within kMediaFileLimit.
bool read_url(const std::string& url, std::vector<uint8_t>* out) {
  MemHandle data;
  int32_t size = 0, cancelled = 0;
  if (plugin_services().net_fetch(url.c_str(), 1, &data, &size, &cancelled) != 0 || !data) return false;
  const auto* p = mem_addr_as<const uint8_t>(data);
  // The size comes from the service as a signed number, so it is tested for being negative before
  // it is cast, and then against what the handle really holds, so that the copy cannot run past
  // the data.
  const bool ok = p && size >= 0 && uint32_t(size) <= kMediaFileLimit && uint32_t(size) <= mem_handle_size(data);
  if (ok) out->assign(p, p + size);
  mem_free_handle(data);
  return ok;
}

}  // namespace

bool media_read_file(const std::string& name, std::vector<uint8_t>* out) {
  if (media_name_is_url(name)) return read_url(name, out);
  HANDLE f = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(f, nullptr);
  // GetFileSize reports failure as INVALID_FILE_SIZE, which must not be taken for a length. A file
  // above kMediaFileLimit is refused before any memory is set aside.
  bool ok = size != INVALID_FILE_SIZE && size <= kMediaFileLimit;
  if (ok) {
    out->resize(size);
    DWORD got = 0;
    // An empty file is a success with no bytes and needs no ReadFile. For the others a short read
    // is a failure, in which case out may already have been resized.
    ok = size == 0 || (ReadFile(f, out->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(f);
  return ok;
}

// The path of a file of that name (its folder and file name both kept) found along the piece's
// search path; empty when none is.
static std::string media_search_path_lookup(const std::string& name) {
  std::string found;
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(name.c_str(), &spec) == 0 && spec) {
    // The search returns a second file specification, separate from the one made from the name;
    // both are disposed of here.
    if (FileSpec* at = engine_services().locate_on_search_path(spec)) {
      char path[1024] = {};
      if (fsp_get_path(at, path, sizeof path) == 0) found = path;
      fsp_dispose(at);
    }
  }
  if (spec) fsp_dispose(spec);
  return found;
}

bool media_read_located_file(const std::string& name, std::vector<uint8_t>* out) {
  if (media_read_file(name, out)) return true;
  // The search path is for local names only; a URL that could not be fetched has no second place
  // to look.
  if (media_name_is_url(name)) return false;
  const std::string path = media_search_path_lookup(name);
  return !path.empty() && media_read_file(path, out);
}

namespace {
// Numbers the elements as they are opened, the first being 1. media_element_describe shows the
// number for embedded data, which has no name or record to show.
uint32_t g_serial = 0;
}  // namespace

int media_element_open(MediaElement* e, int16_t kind, int32_t owner) {
  // An unknown kind is refused before the element is touched, so *e keeps its old contents on
  // failure. After this check everything in it is replaced, and streams or downloads it held are
  // let go.
  if (kind != kMediaFile && kind != kMediaFileRef && kind != kMediaChunk && kind != kMediaHandle && kind != kMediaVux)
    return kMediaErrDamaged;
  *e = MediaElement{};
  e->kind = kind;
  e->owner = owner;
  e->has_path = true;
  e->serial = ++g_serial;
  return 0;
}

void media_element_set_format(MediaElement* e, const std::string& name) {
  // Cut at the first NUL, then at 255 characters, so that the name fits its stored field. Without
  // a NUL, find gives npos and the minimum keeps the whole name.
  e->format = name.substr(0, std::min(name.size(), name.find('\0')));
  if (e->format.size() > kNameSize - 1) e->format.resize(kNameSize - 1);
}

int media_element_reset(MediaElement* e) {
  // A file element keeps its format, streams and download through a reset; open_stream replaces
  // those itself when the name calls for it.
  if (e->kind == kMediaFile || e->kind == kMediaNone) return 0;
  e->format.clear();
  // The streams go before owned_chunk, since a piece stream reads from that chunk and the last
  // reference to owned_chunk frees it. The handle in chunk is left in place, which
  // media_element_attach_handle relies on.
  e->stream.reset();
  e->object.reset();
  e->owned_chunk.reset();
  if (e->kind == kMediaVux) e->data.clear();
  return 0;
}

int media_element_attach_handle(MediaElement* e, MemHandle chunk) {
  if (e->kind != kMediaHandle) return 0;
  // The new chunk is stored first, and the reset then drops the stream that was built over the old
  // one; otherwise open_stream would go on handing out the old data. The handle is only borrowed:
  // nothing here frees it.
  e->chunk = chunk;
  return media_element_reset(e);
}

int media_element_reattach(MediaElement* e, int32_t icon, uint16_t property) {
  if (e->kind != kMediaHandle) return 0;
  (void)media_element_reset(e);
  // The kind and the chunk stay as they are. The owner and the property are what
  // media_element_set_file_spec needs, and it asks only for has_path, not for a file element.
  e->owner = icon;
  e->has_path = true;
  e->path_property = property;
  return 0;
}

namespace {

// Kind 6: the stored bytes into a new memory stream, which then holds them.
int vux_take_bytes(MediaElement* e, const uint8_t* p, uint32_t n) {
  PluxRef object, stream;
  int32_t r = memory_stream(MemHandle(), n, &object, &stream);
  // Without a host the bytes are kept in the element itself, and an empty stream is the sign for
  // the other methods to look in data.
  if (r == kPluxNotBuilt) {
    e->data.assign(p, p + n);
    return 0;
  }
  if (r != 0) return code_of(r);
  VuxStream* s = stream_of(stream);
  if ((r = s->ops->Open(s, 2, 0)) == 0) {
    uint32_t done = 0;
    r = n ? s->ops->Write(s, p, n, &done) : 0;
    // A write that reports success but took fewer bytes counts as out of memory, so a truncated
    // stream is never kept.
    if (r == 0 && done < n) r = static_cast<int32_t>(VUX_E_NO_MEMORY);
    (void)s->ops->Close(s);
  }
  if (r != 0) return code_of(r);
  // The element is changed only once all the bytes are in. From here on the stream is the one
  // holder, and data is emptied so that the two cannot disagree.
  e->object = std::move(object);
  e->stream = std::move(stream);
  e->data.clear();
  return 0;
}

}  // namespace

int media_element_read(MediaElement* e, const uint8_t* p, uint32_t length) {
  // A chunk handle is given by media_element_attach_handle and has no stored form, so there is
  // nothing to read for it.
  if (e->kind == kMediaHandle) return kMediaErrNotFound;
  if (!p) return kMediaErrDamaged;
  uint16_t property = 0;
  const uint32_t path = read_path_item(p, length, &property);
  if (!path) return kMediaErrDamaged;
  e->path_size = path;
  switch (e->kind) {
    case kMediaFile:
      // A stored file element is its path item and nothing more; extra bytes mean a damaged
      // record. A placeholder leaves property at the 0 it was set to above.
      if (path != length) return kMediaErrDamaged;
      e->path_property = property;
      return 0;
    case kMediaFileRef:
      // After the path come a 256-byte name and a 4-byte record id: 266 bytes in all with the
      // 6-byte path item. The length is checked before the reset, so a damaged record does not
      // clear what the element held.
      if (length != path + 260) return kMediaErrDamaged;
      (void)media_element_reset(e);
      e->format = read_name(p + path);
      // Only the low word is kept: 0x00030007 gives record 7. The high word, the file slot, is
      // worked out again from the owner when the record is wanted, so a stored slot that no longer
      // holds does no harm.
      e->record_number = uint16_t(le::u32(p + path + kNameSize) & 0xFFFF);
      return 0;
    case kMediaChunk:
      if (length != path + kNameSize) return kMediaErrDamaged;
      (void)media_element_reset(e);
      e->format = read_name(p + path);
      // The short name is replaced on reading, so the rest of the code, and a later write, see the
      // long one only.
      if (e->format == "VOX") e->format = "kVuxCfFormat_VOX";
      return 0;
    case kMediaVux: {
      // The fixed part is 4 bytes that are not used here, a 256-byte name and a 4-byte count, 264
      // in all; it must be there before the count can be read.
      if (length < path + 264) return kMediaErrDamaged;
      const uint32_t n = le::u32(p + path + 260);
      // The sum is made in 64 bits, since a damaged count near the 32-bit limit would wrap round
      // and could seem to fit. With a 6-byte path and 10 data bytes, the length must be exactly
      // 280.
      if (uint64_t(path) + n + 264 != length) return kMediaErrDamaged;
      (void)media_element_reset(e);
      e->format = read_name(p + path + 4);
      return vux_take_bytes(e, p + path + 264, n);
    }
    default: return kMediaErrDamaged;
  }
}

// Works out an element's length from its first bytes, so that a caller can find where it ends. The
// result may be larger than length, because only the bytes needed for the sum are checked; 0 means
// that no length could be found.
uint32_t media_element_stored_size(int16_t kind, const uint8_t* p, uint32_t length) {
  uint16_t property = 0;
  const uint32_t path = p ? read_path_item(p, length, &property) : 0;
  if (!path) return 0;
  switch (kind) {
    case kMediaFile: return path;
    case kMediaFileRef: return path + 260;
    case kMediaChunk: return path + kNameSize;
    case kMediaVux: {
      // The data count lies in the last 4 bytes of this fixed part, so all of it must be present
      // before the count is read.
      if (uint64_t(path) + 264 > length) return 0;
      const uint64_t n = uint64_t(path) + 264 + le::u32(p + path + 260);
      return n <= UINT32_MAX ? uint32_t(n) : 0;
    }
    default: return 0;
  }
}

// Counts what media_element_write will append. The path item is always the 6-byte form, so an
// element read with a longer placeholder can come out shorter than it was stored.
uint32_t media_element_write_size(const MediaElement& e) {
  switch (e.kind) {
    case kMediaFile: return kPathSize;
    case kMediaFileRef: return kPathSize + 260;
    case kMediaChunk: return kPathSize + kNameSize;
    case kMediaVux: {
      int32_t n = 0;
      // A size that cannot be had counts as 0. media_element_write does the same, so the two still
      // agree on the length.
      if (media_element_media_size(e, &n) != 0) n = 0;
      return kPathSize + 264 + uint32_t(n);
    }
    default: return 0;
  }
}

int media_element_write(const MediaElement& e, std::vector<uint8_t>* out) {
  // These kinds have no stored form: nothing is appended and the call still succeeds.
  if (e.kind == kMediaHandle || e.kind == kMediaNone) return 0;
  put32(out, uint32_t(kPathTag));
  // Only a file element has a property to store; the other kinds write 0 in its place to keep the
  // layout the same.
  out->push_back(uint8_t(e.kind == kMediaFile ? e.path_property : 0));
  out->push_back(uint8_t((e.kind == kMediaFile ? e.path_property : 0) >> 8));
  int code = 0;
  switch (e.kind) {
    case kMediaFileRef:
      put_name(out, e.format);
      // The slot goes in the high word and the record number in the low one, so slot 3 with record
      // 7 is 0x00030007. The slot is the one the owner has now, not the one that was read.
      put32(out, uint32_t(e.owner ? node_slot(NodeId(source_icon(e))) : 0) << 16 | e.record_number);
      break;
    case kMediaChunk: put_name(out, e.format); break;
    case kMediaVux: {
      put32(out, 0);
      put_name(out, e.format);
      if (!e.stream) {
        put32(out, uint32_t(e.data.size()));
        out->insert(out->end(), e.data.begin(), e.data.end());
        break;
      }
      // The bytes come back from the memory stream that holds them.
      int32_t n = 0;
      if (media_element_media_size(e, &n) != 0) n = 0;
      put32(out, uint32_t(n));
      const size_t at = out->size();
      // Room for the data is made and zeroed first, so the stream can be read straight into place
      // behind the count already written.
      out->resize(at + uint32_t(n), 0);
      VuxStream* s = stream_of(e.stream);
      int32_t r = s->ops->Open(s, 0, 1);
      const bool opened = r == 0;
      // A stream that was open already may stand anywhere, so it is moved back to its start; it is
      // also left open afterwards.
      if (r == static_cast<int32_t>(VUX_E_STREAM_OPEN)) r = s->ops->SetPosition(s, 0);
      uint32_t got = 0;
      if (r == 0 && n) (void)s->ops->Read(s, out->data() + at, uint32_t(n), &got);
      if (r != 0 || got < uint32_t(n)) {
        // A failed or short read leaves zeros where the data should be. The record keeps its
        // announced length and can still be parsed, and the error code tells the caller that its
        // contents are lost.
        std::fill(out->begin() + ptrdiff_t(at), out->end(), 0);
        code = kMediaErrFailed;
      }
      if (opened) (void)s->ops->Close(s);
      break;
    }
    default: break;
  }
  return code;
}

std::string media_element_file_name(const MediaElement& e) {
  // The name is not stored in the element: it is the text of a property of the owner icon, asked
  // for anew at each call. An element without owner or path, or a text that cannot be had, gives
  // an empty name.
  if (e.kind != kMediaFile || !e.owner || !e.has_path) return std::string();
  char buf[512] = {};
  if (engine_services().icon_expr_text(e.owner, e.path_property, buf, sizeof buf) != 0) return std::string();
  return buf;
}

namespace {

// A local file as named, else along the piece's search path; empty when neither opens.
std::string locate_local(const std::string& name) {
  // The file is opened only to learn that it can be read, and closed at once; callers open it
  // again by the path returned.
  HANDLE f = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    CloseHandle(f);
    return name;
  }
  return media_search_path_lookup(name);
}

RecordId record_of(const MediaElement& e) {
  const int32_t src = source_icon(e);
  // Record number 0 means no record, so the id is built only from a resolved icon and a number
  // above 0; callers test the result before use.
  return src && e.record_number ? rec_id(node_slot(NodeId(src)), e.record_number) : RecordId{};
}

// The piece stream over a chunk: its object (the set-up interface) and stream interface.
int32_t piece_stream(MemHandle chunk, PluxRef* object, PluxRef* stream) {
  void* o = nullptr;
  int32_t r = create(VuxGuid(VUX_CLSID_PIECE_STREAM), VuxGuid(VUX_IID_PIECE_STREAM_SETUP), &o);
  if (r != 0) return r;
  PluxRef setup(o);
  auto* su = setup.as<VuxPieceStreamSetup>();
  // The two outputs are set only after every step has worked, so a failure leaves the caller's
  // references as they were.
  if ((r = su->ops->SetChunk(su, chunk.id)) != 0) return r;
  void* st = nullptr;
  if ((r = query(o, VuxGuid(VUX_IID_STREAM), &st)) != 0) return r;
  *object = std::move(setup);
  stream->reset(st);
  return 0;
}

// The internet stream over a URL, kept by the element (a new one when the URL changed).
int32_t internet_stream(const MediaElement& e, const std::string& url) {
  // Asking again for the same URL must go on with the running transfer and not begin a second one,
  // so the stream is replaced only when the URL differs.
  if (e.download && e.download->url == url) return 0;
  // Lets go of the old download first; if this was its last holder, a completed transfer is put in
  // the downloaded-file list at this point.
  e.download.reset();
  void* o = nullptr;
  int32_t r = create(VuxGuid(VUX_CLSID_INTERNET_STREAM), VuxGuid(VUX_IID_INTERNET_STREAM_SETUP), &o);
  if (r != 0) return r;
  auto d = std::make_shared<MediaDownload>();
  d->url = url;
  d->setup.reset(o);
  auto* su = d->setup.as<VuxInternetStreamSetup>();
  if ((r = su->ops->SetUrl(su, url.c_str())) != 0) return r;
  void* st = nullptr;
  if ((r = query(o, VuxGuid(VUX_IID_STREAM), &st)) != 0) return r;
  d->stream.reset(st);
  // Stored only after the whole set-up has worked, so a failure leaves the element with no
  // download and the next call starts afresh.
  e.download = std::move(d);
  return 0;
}

// The file stream over a located local file (1024-byte buffer), one reference.
int32_t file_stream(const std::string& path, VuxStream** out) {
  void* o = nullptr;
  int32_t r = create(VuxGuid(VUX_CLSID_FILE_STREAM), VuxGuid(VUX_IID_FILE_STREAM), &o);
  if (r != 0) return r;
  PluxRef file(o);
  auto* fs = file.as<VuxFileStream>();
  if ((r = fs->ops->SetFile(fs, path.c_str(), 1024)) != 0) return r;
  void* st = nullptr;
  if ((r = query(o, VuxGuid(VUX_IID_STREAM), &st)) != 0) return r;
  *out = static_cast<VuxStream*>(st);
  // The local reference to the file object ends here, and the stream interface got from query
  // keeps the object alive for the caller.
  return 0;
}

// The element's stream, one reference: 0, a plug-in result, kPluxNotBuilt, or (as a negative
// program code) -2 when the data cannot be had, -8006 a chunk element without owner.
constexpr int32_t kNoData = -2, kNoOwner = -8006;
// The caller gets one reference and must release it. Record, chunk and handle streams are built
// once and kept in the element, so later calls share one stream and its position; a local file
// gets a new stream on each call.
int32_t open_stream(const MediaElement& e, VuxStream** out) {
  *out = nullptr;
  int32_t r = 0;
  switch (e.kind) {
    case kMediaFileRef:
      // A stream kept from an earlier call is handed out again without looking the record up.
      if (!e.stream) {
        const RecordId id = record_of(e);
        if (!id) return kNoData;
        void* c = nullptr;
        if ((r = create(VuxGuid(VUX_CLSID_HANDLE_STREAM), VuxGuid(VUX_IID_HANDLE_STREAM_CONTROL), &c)) != 0) return r;
        PluxRef control(c);
        RecordRef ref;
        recref_set(&ref, id, 62);
        auto* ctl = control.as<VuxHandleStreamControl>();
        if ((r = ctl->ops->AttachRecord(ctl, &ref)) != 0) return r;
        void* st = nullptr;
        if ((r = query(c, VuxGuid(VUX_IID_STREAM), &st)) != 0) return r;
        e.object = std::move(control);
        e.stream.reset(st);
      }
      break;
    case kMediaChunk:
      if (!e.stream) {
        const int32_t src = source_icon(e);
        if (!src) return kNoOwner;
        MemHandle c = node_chunk_get(NodeId(src));
        if (!c) return kNoData;
        // Copies of the element share the chunk through this pointer, and its deleter frees the
        // chunk when the last copy lets go, not when the first one is destroyed.
        e.owned_chunk = std::shared_ptr<MemHandle>(new MemHandle(c), [](MemHandle* h) {
          node_chunk_free(*h);
          delete h;
        });
        if ((r = piece_stream(c, &e.object, &e.stream)) != 0) {
          // With no stream built over it the chunk has no user, so it is given back at once and
          // the next call begins again.
          e.owned_chunk.reset();
          return r;
        }
      }
      break;
    case kMediaHandle:
      if (!e.chunk) return kNoData;
      if (!e.stream && (r = piece_stream(e.chunk, &e.object, &e.stream)) != 0) return r;
      break;
    case kMediaVux:
      if (!e.stream) {
        // Bytes set in code rather than read: a memory stream over a copy of them, not kept.
        MemHandle h = mem_handle_from_bytes(e.data.data(), uint32_t(e.data.size()));
        // No free is needed after this point: memory_stream takes the handle over, even when it
        // fails.
        if (!h) return static_cast<int32_t>(VUX_E_NO_MEMORY);
        PluxRef object, stream;
        if ((r = memory_stream(h, uint32_t(e.data.size()), &object, &stream)) != 0) return r;
        *out = static_cast<VuxStream*>(stream.share());
        return 0;
      }
      break;
    case kMediaFile: {
      const std::string name = media_element_file_name(e);
      if (name.empty()) return kNoData;
      if (media_name_is_url(name)) {
        if ((r = internet_stream(e, name)) != 0) return r;
        *out = static_cast<VuxStream*>(e.download->stream.share());
        return 0;
      }
      // The name may have been a URL at an earlier call, so whatever was kept for it is dropped
      // before the local file is opened.
      e.download.reset();
      e.stream.reset();
      e.object.reset();
      const std::string path = locate_local(name);
      if (path.empty()) return kNoData;
      VuxStream* s = nullptr;
      if ((r = file_stream(path, &s)) != 0) return r;
      *out = s;
      return 0;
    }
    default: return kNoData;
  }
  *out = static_cast<VuxStream*>(e.stream.share());
  return 0;
}

// The two negative codes are made in this file and unknown to the plug-in service, so they are
// sorted out before code_of sees the rest.
int stream_code(int32_t r) { return r == kNoData ? kMediaErrNotFound : r == kNoOwner ? kMediaErrFailed : code_of(r); }

// The bytes without a plug-in host: read directly from the file, record or chunk.
int direct_bytes(const MediaElement& e, std::vector<uint8_t>* out) {
  switch (e.kind) {
    case kMediaFile: {
      const std::string file = media_element_file_name(e);
      return !file.empty() && media_read_located_file(file, out) ? 0 : kMediaErrNotFound;
    }
    case kMediaFileRef: {
      const RecordId id = record_of(e);
      if (!id) return kMediaErrNotFound;
      MemHandle h = rec_load(id);
      const uint8_t* p = h ? mem_addr_as<const uint8_t>(h) : nullptr;
      // The bytes are copied while the record is held. It is released right after, since a loaded
      // record's address must not be used past its release.
      if (p) out->assign(p, p + mem_handle_size(h));
      if (h) rec_release(id, 0);
      return p ? 0 : kMediaErrNotFound;
    }
    case kMediaChunk: {
      const int32_t src = source_icon(e);
      if (!src) return kMediaErrFailed;
      RecordChunk c = node_chunk_get(NodeId(src));
      if (!c) return kMediaErrNotFound;
      // The chunk is freed whether or not its records could be read, so the result is kept and
      // returned afterwards.
      const bool ok = media_chunk_bytes(c, out);
      node_chunk_free(c);
      return ok ? 0 : kMediaErrNotFound;
    }
    case kMediaHandle: return e.chunk && media_chunk_bytes(e.chunk, out) ? 0 : kMediaErrNotFound;
    case kMediaVux: *out = e.data; return 0;
    default: return kMediaErrFailed;
  }
}

// The entry of a URL or path in the downloaded-file list: true with its bytes and local name.
bool listed_bytes(const std::string& name, std::vector<uint8_t>* out, std::string* local) {
  MemHandle data;
  int32_t size = 0;
  char local_name[513] = {};
  if (plugin_services().net_cache_data(name.c_str(), &data, &size, local_name, sizeof local_name) != 0 || !data)
    return false;
  const auto* p = mem_addr_as<const uint8_t>(data);
  // The reported size must fit within the handle before anything is copied. The handle is the
  // caller's copy to free, and it is freed on both outcomes.
  const bool ok = p && size >= 0 && uint32_t(size) <= mem_handle_size(data);
  if (ok) out->assign(p, p + size);
  mem_free_handle(data);
  if (local) *local = local_name;
  return ok;
}

}  // namespace

int media_element_stream(const MediaElement& e, VuxStream** out) {
  if (!out) return kMediaErrBadArg;
  // On success the caller owns one reference to the stream; on failure *out is null and the code
  // is one of the program's own.
  return stream_code(open_stream(e, out));
}

int media_element_bytes(const MediaElement& e, std::vector<uint8_t>* out, std::string* name) {
  out->clear();
  if (name) *name = e.kind == kMediaFile ? media_element_file_name(e) : std::string();
  // Bytes that have no stream yet are returned directly, which saves building a memory stream just
  // to copy them out again.
  if (e.kind == kMediaVux && !e.stream) {
    *out = e.data;
    return 0;
  }
  if (e.kind == kMediaFile) {
    const std::string file = media_element_file_name(e);
    if (file.empty()) return kMediaErrNotFound;
    // The downloaded-file list is asked before any stream is opened, so a URL that is listed is
    // not fetched again.
    if (listed_bytes(file, out, nullptr)) return 0;
  }
  VuxStream* s = nullptr;
  const int32_t r = open_stream(e, &s);
  // Only a missing host leads to the direct reading; any other failure is reported, since the data
  // was looked for and could not be had.
  if (r == kPluxNotBuilt) return direct_bytes(e, out);
  if (r != 0) return stream_code(r);
  const int code = stream_bytes(s, out);
  VUX_RELEASE(s);
  return code;
}

std::string media_element_describe(const MediaElement& e) {
  char buf[320];
  switch (e.kind) {
    case kMediaFile: return media_element_file_name(e);
    case kMediaFileRef:
      // The record id: the owner's file slot in the high word, the record number in the low one.
      std::snprintf(buf, sizeof buf, "%ld [%s]",
                    long(uint32_t(e.owner ? node_slot(NodeId(source_icon(e))) : 0) << 16 | e.record_number),
                    e.format.c_str());
      return buf;
    case kMediaChunk: std::snprintf(buf, sizeof buf, "NODE_CHUNKS: %ld", long(e.owner)); return buf;
    case kMediaHandle: std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(e.chunk.id)); return buf;
    case kMediaVux:
      std::snprintf(buf, sizeof buf, "%ld [%s]", long(e.serial), e.format.c_str());
      return buf;
    default: return std::string();
  }
}

// ---- what the holders ask of an element ------------------------------------------------------
namespace {

// An extension is cut to 261 characters. The format limit is a buffer size with the NUL counted,
// so a format name has at most 255.
constexpr size_t kExtLimit = 261, kFormatLimit = 256;

// The last part of a path or URL (after the last '/', '\' or ':'), without a query or fragment.
std::string last_component(const std::string& path) {
  // The query is cut off before the separator is looked for, as it may hold slashes of its own:
  // clips/intro.mov?from=a/b gives intro.mov.
  std::string p = path.substr(0, path.find_first_of("?#"));
  const size_t slash = p.find_last_of("\\/:");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

int reader_of(const char* ext, const uint8_t* data, uint32_t size, std::string* format) {
  char name[kFormatLimit] = {};
  // With an extension the service is asked by name, and with a null one by the contents; a failure
  // leaves the format empty.
  const int r = plugin_services().reader_format(ext, data, size, name, int(sizeof name));
  *format = r == 0 ? name : "";
  return r;
}

// The format of a listed download: by its local name, else by the URL's last part.
int listed_format(const std::string& url, const std::string& local, std::string* format) {
  if (!local.empty() && media_import_lookup(local, format) == 0) return 0;
  return media_import_lookup(last_component(url), format);
}

}  // namespace

int media_import_lookup(const std::string& file, std::string* format) {
  format->clear();
  if (file.empty()) return kMediaErrBadArg;
  // The folders are taken off first, so that a dot in a folder name is not taken for the start of
  // an extension: set.1/clip has none, while clip.old.wav gives wav.
  const std::string last = last_component(file);
  const size_t dot = last.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : last.substr(dot + 1);
  if (ext.size() > kExtLimit) ext.resize(kExtLimit);
  const int r = reader_of(ext.c_str(), nullptr, 0, format);
  // A missing viewer keeps its own code, since callers treat it apart from a format that is merely
  // unknown; every other failure becomes one code.
  return r == kMediaErrNoViewer ? r : r ? kMediaErrFailed : 0;
}

bool media_element_is_internet(const MediaElement& e) {
  const std::string name = media_element_file_name(e);
  return !name.empty() && media_name_is_url(name);
}

int media_element_make_asset(const MediaElement& e, MediaAsset* out) {
  *out = MediaAsset{};
  // The other kinds carry their format with them; only a file's has to be found from its name.
  if (e.kind != kMediaFile) {
    out->format = e.format;
    return media_element_bytes(e, &out->bytes);
  }
  out->name = media_element_file_name(e);
  if (out->name.empty()) return kMediaErrNotFound;
  // A download kept in the list, else the internet stream read as the data arrives, else the
  // local file.
  std::string local;
  if (listed_bytes(out->name, &out->bytes, &local)) {
    // For a listed download an unknown format is no failure: the bytes are returned with an empty
    // format. Only a missing viewer stops it.
    if (listed_format(out->name, local, &out->format) == kMediaErrNoViewer) return kMediaErrNoViewer;
    return 0;
  }
  if (media_name_is_url(out->name)) {
    // For a URL the format is settled before the transfer begins, so an address with an unknown
    // ending is refused without fetching anything.
    if (media_import_lookup(last_component(out->name), &out->format) != 0) return kMediaErrNotFound;
  } else if (media_import_lookup(out->name, &out->format) == kMediaErrNoViewer) {
    return kMediaErrNoViewer;  // a local file's reader comes from the viewer service
  }
  const int r = media_element_bytes(e, &out->bytes);
  // Too large or out of memory stays visible to the caller; any other trouble in reading is
  // reported as media not found.
  return r == kMediaErrNoMemory || r == 0 ? r : kMediaErrNotFound;
}

namespace {

// The viewer's asset of a bound reader and its type name (at most 32 characters): 0 or the
// mapped plug-in error.
int asset_of_reader(VuxViewer* viewer, VuxMediaReader* reader, VuxAsset** out, char* type, int size) {
  char name[33] = {};
  VuxAsset* asset = nullptr;
  const int32_t r = viewer->ops->OpenWithReader(viewer, reader, &asset, name, sizeof name);
  // Success without an asset is also a failure, and an asset that came along with an error is
  // released here, since the caller will not see it.
  if (r != 0 || !asset) {
    if (asset) VUX_RELEASE(asset);
    return r ? code_of(r) : kMediaErrFailed;
  }
  if (type && size > 0) std::snprintf(type, size_t(size), "%s", name);
  *out = asset;
  return 0;
}

}  // namespace

int media_make_asset_from_stream(VuxStream* stream, const char* format, VuxAsset** out, char* type, int size) {
  if (!out) return kMediaErrBadArg;
  *out = nullptr;
  // The type text is emptied before anything can fail, so a caller that shows it after an error
  // does not read an old one.
  if (type && size > 0) *type = 0;
  if (!stream) return kMediaErrNotFound;
  void *m = nullptr, *f = nullptr;
  int32_t r = create(VuxGuid(VUX_CLSID_MEDIA_READER), VuxGuid(VUX_IID_MEDIA_READER_MAKER), &m);
  if (r != 0) return code_of(r);
  PluxRef maker_ref(m);
  if ((r = query(m, VuxGuid(VUX_IID_MEDIA_READER_FORMAT), &f)) != 0) return code_of(r);
  PluxRef format_ref(f);
  auto* maker = maker_ref.as<VuxMediaReaderMaker>();
  auto* fmt = format_ref.as<VuxMediaReaderFormat>();
  static const int32_t kWhole[5] = {0, 0, 1, -1, 2147483647};
  VuxMediaReader* reader = nullptr;
  r = maker->ops->NewReader(maker, &reader);
  // The reader is put in a reference before the result is looked at, so it is released on every
  // way out of the method.
  PluxRef reader_ref(reader);
  if (r == 0) r = fmt->ops->SetFormat(fmt, format ? format : "", kWhole);
  // The format is set before the reader is bound to the stream. Each step runs only if the one
  // before it worked, so r holds the first error.
  if (r == 0) r = maker->ops->Bind(maker, reader, stream, kWhole);
  if (r != 0) return code_of(r);
  auto* viewer = static_cast<VuxViewer*>(plugin_services().plux_viewer());
  if (!viewer || !viewer->ops->OpenWithReader) return code_of(static_cast<int32_t>(VUX_E_NO_CLASS));
  return asset_of_reader(viewer, reader, out, type, size);
}

int media_element_plux_asset(const MediaElement& e, VuxAsset** out, char* type, int size) {
  if (!out) return kMediaErrBadArg;
  *out = nullptr;
  if (type && size > 0) *type = 0;
  // These kinds hold their format and have one way to their data, so they need none of the three
  // cases that follow for files.
  if (e.kind != kMediaFile) {
    VuxStream* s = nullptr;
    const int32_t r = open_stream(e, &s);
    if (r != 0) return stream_code(r);
    const int code = media_make_asset_from_stream(s, e.format.c_str(), out, type, size);
    VUX_RELEASE(s);
    return code;
  }
  const std::string name = media_element_file_name(e);
  if (name.empty()) return kMediaErrNotFound;
  std::string format, local;
  std::vector<uint8_t> bytes;
  // 1. A download kept in the list: its data in a memory stream.
  if (listed_bytes(name, &bytes, &local)) {
    // Unlike media_element_make_asset, this needs a known format even for a listed download,
    // because the reader is set up from it.
    if (listed_format(name, local, &format) != 0) return kMediaErrNotFound;
    MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
    if (!h) return kMediaErrNoMemory;
    PluxRef object, stream;
    // The handle is not freed on failure, as memory_stream has already taken it over.
    if (memory_stream(h, uint32_t(bytes.size()), &object, &stream) != 0) return kMediaErrNotFound;
    return media_make_asset_from_stream(stream_of(stream), format.c_str(), out, type, size);
  }
  // 2. A URL: the internet stream, read as the data arrives.
  if (media_name_is_url(name)) {
    if (media_import_lookup(last_component(name), &format) != 0) return kMediaErrNotFound;
    VuxStream* s = nullptr;
    if (open_stream(e, &s) != 0) return kMediaErrNotFound;
    const int code = media_make_asset_from_stream(s, format.c_str(), out, type, size);
    // Gives back the reference from open_stream; the element's own download keeps the transfer
    // alive after this.
    VUX_RELEASE(s);
    return code;
  }
  // 3. A local file through the viewer's reader of its extension.
  auto* viewer = static_cast<VuxViewer*>(plugin_services().plux_viewer());
  // Both entries are needed below, the first to find the reader and the second to open the asset,
  // so they are checked together before the file is looked for.
  if (!viewer || !viewer->ops->ReaderForFile || !viewer->ops->OpenWithReader) return kMediaErrNoViewer;
  const std::string path = locate_local(name);
  if (path.empty()) return kMediaErrNotFound;
  VuxMediaReader* reader = nullptr;
  int32_t r = viewer->ops->ReaderForFile(viewer, path.c_str(), &reader);
  PluxRef reader_ref(reader);
  if (r != 0) return code_of(r);
  return asset_of_reader(viewer, reader, out, type, size);
}

int media_element_format_name(const MediaElement& e, std::string* out) {
  out->clear();
  if (e.kind != kMediaFile) {
    *out = e.format;
    return 0;
  }
  // For a Web address the ending of the name decides, which answers without starting a transfer.
  if (media_element_is_internet(e)) return media_import_lookup(last_component(media_element_file_name(e)), out);
  // A local file: the reader class names the format of its contents.
  VuxStream* s = nullptr;
  const int32_t opened = open_stream(e, &s);
  if (opened == 0) {
    // Takes over the reference from open_stream, so each of the returns below releases the stream.
    PluxRef stream(s);
    void* m = nullptr;
    const int32_t r = create(VuxGuid(VUX_CLSID_MEDIA_READER), VuxGuid(VUX_IID_MEDIA_READER_MAKER), &m);
    if (r != 0) return code_of(r);
    PluxRef maker_ref(m);
    auto* maker = maker_ref.as<VuxMediaReaderMaker>();
    char name[kFormatLimit] = {};
    if (s->ops->Open(s, 0, 1) != 0) return kMediaErrNotFound;
    const int32_t id = maker->ops->Identify(maker, s, name, sizeof name);
    (void)s->ops->Close(s);
    if (id != 0) return kMediaErrFailed;
    *out = name;
    return 0;
  }
  if (opened != kPluxNotBuilt) return stream_code(opened);
  MediaAsset a;
  // With no host the whole file is read and its contents are shown to the reader service, with a
  // null extension so that the name plays no part.
  if (const int r = media_element_make_asset(e, &a)) return r;
  const int r = reader_of(nullptr, a.bytes.data(), uint32_t(a.bytes.size()), out);
  return r == kMediaErrNoViewer ? r : r ? kMediaErrFailed : 0;
}

int media_element_download_status(const MediaElement& e) {
  if (e.kind != kMediaFile || !e.download) return 0;
  auto* su = e.download->setup.as<VuxInternetStreamSetup>();
  int32_t bytes = 0;
  const int32_t status = su->ops->Status(su, &bytes);
  if (status == 0) return 0;
  // The service's own transfer and HTTP statuses say the download failed: the media is not found.
  if ((uint32_t(status) & 0xFFFF0000u) != 0x80040000u) return kMediaErrNotFound;
  // Only statuses with 0x8004 in the high word get here: 0x80040154 is mapped by the service,
  // while 0x80070005 was already reported as not found.
  return code_of(status);
}

int media_element_set_stream_option(const MediaElement& e, int32_t a) {
  if (e.kind == kMediaFile && e.download) {
    auto* su = e.download->setup.as<VuxInternetStreamSetup>();
    return code_of(su->ops->SetLookAhead(su, a));
  }
  // The kind test matters because object holds a different interface for records and embedded
  // data. Only piece_stream stores the set-up interface this cast expects. An option set before
  // the stream is opened has no effect and is not remembered.
  if ((e.kind == kMediaChunk || e.kind == kMediaHandle) && e.object) {
    auto* su = e.object.as<VuxPieceStreamSetup>();
    return code_of(su->ops->SetLookAhead(su, a));
  }
  return 0;
}

int media_element_prefetch(const MediaElement& e) {
  if (e.kind != kMediaFileRef) return 0;
  const RecordId id = record_of(e);
  // An element without a record has nothing to fetch early, and that is not an error.
  if (!id) return 0;
  return rec_prefetch(id) ? 0 : kMediaErrFailed;
}

int media_element_media_size(const MediaElement& e, int32_t* out) {
  if (!out) return kMediaErrBadArg;
  *out = 0;
  if (e.kind == kMediaFileRef) {
    const RecordId id = record_of(e);
    // A record's size is asked of the record directory, so the record is not loaded for it. Sizes
    // above INT32_MAX are capped, as the result is signed; a missing record gives 0 and success.
    if (id) *out = int32_t(std::min<uint32_t>(rec_dir_value(id, 1), INT32_MAX));
    return 0;
  }
  if (e.kind == kMediaVux && !e.stream) {
    *out = int32_t(std::min<size_t>(e.data.size(), INT32_MAX));
    return 0;
  }
  VuxStream* s = nullptr;
  const int32_t opened = open_stream(e, &s);
  if (opened == kPluxNotBuilt) {
    // With no stream to ask, the data must be read whole just to be counted.
    std::vector<uint8_t> bytes;
    if (const int r = direct_bytes(e, &bytes)) return r;
    *out = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
    return 0;
  }
  if (opened != 0) return stream_code(opened);
  // Opened to be asked, and closed again; a stream already open is asked as it is, and left so.
  int32_t r = s->ops->Open(s, 0, 1);
  const bool was_open = r == static_cast<int32_t>(VUX_E_STREAM_OPEN);
  uint32_t size = 0;
  if (r == 0 || was_open) {
    const int32_t g = s->ops->GetSize(s, &size);
    // Closed only when this call opened it. The result of GetSize then replaces that of Open, so
    // the already-open code is not mistaken for an error below.
    if (r == 0) (void)s->ops->Close(s);
    r = g;
  }
  VUX_RELEASE(s);
  if (r != 0) return code_of(r);
  *out = int32_t(std::min<uint32_t>(size, INT32_MAX));
  return 0;
}

int media_element_preload(const MediaElement& e, int flag) {
  constexpr int kFull = 1;
  switch (e.kind) {
    case kMediaFile: {
      const std::string name = media_element_file_name(e);
      // An element without a name and a file already listed both count as prepared.
      if (name.empty() || plugin_services().net_cached(name.c_str())) return 0;
      if (media_name_is_url(name)) {
        // Fetched whole into the downloaded-file list.
        MemHandle data;
        int32_t size = 0, cancelled = 0;
        const int32_t r = plugin_services().net_fetch(name.c_str(), 1, &data, &size, &cancelled);
        if (data) mem_free_handle(data);
        // Out of memory is passed on as it is; every other failed fetch is reported as media not
        // found.
        return r == 0 ? 0 : r == kMediaErrNoMemory ? r : kMediaErrNotFound;
      }
      // A Web address is fetched with any flag, but a local file is tried only with the full flag.
      if (!(flag & kFull)) return 0;
      // Read whole to see that it can be; nothing of it is kept.
      std::vector<uint8_t> bytes;
      const int r = media_element_bytes(e, &bytes);
      return r == 0 || r == kMediaErrNoMemory ? r : kMediaErrNotFound;
    }
    case kMediaFileRef: {
      if (!(flag & kFull)) return 0;
      const RecordId id = record_of(e);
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

int media_element_unload(const MediaElement& e) {
  if (e.kind == kMediaFile) {
    // A download the element holds goes to the list as it is let go, so it goes first.
    e.download.reset();
    const std::string name = media_element_file_name(e);
    if (!name.empty()) plugin_services().net_forget(name.c_str());
  } else if (e.kind == kMediaFileRef) {
    // The element's stream is attached to the record, so it is let go before the record is dropped
    // from the cache.
    e.stream.reset();
    e.object.reset();
    if (const RecordId id = record_of(e)) (void)rec_discard(id);
  }
  return 0;
}

FileSpec* media_element_file_spec(const MediaElement& e) {
  const std::string name = media_element_file_name(e);
  if (name.empty()) return nullptr;
  FileSpec* spec = nullptr;
  // A specification may come back together with an error; it is disposed of, so the caller gets
  // either a usable one, which it must dispose of, or null.
  if (fsp_new_from_path(name.c_str(), &spec) != 0 && spec) {
    fsp_dispose(spec);
    spec = nullptr;
  }
  return spec;
}

// Writes text as a string literal that expr_compile reads back as the same text: a\b becomes
// "a\\b". Without the doubling, a backslash in a path would be read as the start of an escape.
std::string media_quoted_literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

int media_element_set_file_spec(const MediaElement& e, const char* path) {
  if (!e.has_path) return 0;
  const int32_t icon = source_icon(e);
  if (!icon) return kMediaErrFailed;
  std::string text = path ? path : "";
  // The limit applies to the path itself, before quoting, so the literal made from it can be
  // longer.
  if (text.size() > kMediaSpecPathLimit) text.resize(kMediaSpecPathLimit);
  MemHandle code;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  const std::string literal = media_quoted_literal(text);
  // The property holds compiled expression code, not plain text, so the path is compiled as a
  // quoted constant before it is stored. Positions of a compile error are received but not used.
  if (expr_compile(icon, literal.c_str(), &code, &size, kModeExpression, 0, 0, 0, &pos, &len) != 0 || !code) {
    if (code) mem_free_handle(code);
    return kMediaErrFailed;
  }
  const auto* p = mem_addr_as<const uint8_t>(code);
  // Stored on the icon the link resolves to. The code must stay allocated until this call is done,
  // so it is freed only on the next line.
  int32_t r = p ? node_prop_set_data(NodeId(icon), e.path_property, p, size) : kMediaErrFailed;
  mem_free_handle(code);
  if (r != 0) return kMediaErrFailed;
  // The watched copy of the old value goes with it.
  MemHandle list = node_prop_copy(NodeId(icon));
  if (list) {
    // The entry sits 2000 above the property's own number, so property 12 has it at 2012. The list
    // is a copy, so the deletion takes effect only when it is stored back; the copy is freed
    // either way.
    taglist_delete(list, uint16_t(e.path_property + 2000));
    r = node_prop_store(NodeId(icon), list);
    taglist_free(list);
  }
  return r == 0 ? 0 : kMediaErrFailed;
}
