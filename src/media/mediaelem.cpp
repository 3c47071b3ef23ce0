// Media elements (see mediaelem.h).
#include "media/mediaelem.h"

#include <algorithm>
#include <climits>
#include <cstring>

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

constexpr int32_t kPathTag = 2, kPlaceholderTag = 3;
constexpr uint32_t kPathSize = 6, kNameSize = 256;

// The stored path item at the start of an element: its length, or 0 when it does not fit.
uint32_t read_path_item(const uint8_t* p, uint32_t length, uint16_t* property) {
  if (length < kPathSize) return 0;
  const int32_t tag = le::i32(p);
  if (tag == kPathTag) {
    *property = le::u16(p + 4);
    return kPathSize;
  }
  if (tag == kPlaceholderTag && length >= 8) {
    const uint32_t n = le::u32(p + 4);
    return n >= 8 && n <= length ? n : 0;
  }
  return 0;
}

// A NUL-ended name of a char[256] field: at most 255 characters.
std::string read_name(const uint8_t* p) {
  const void* nul = std::memchr(p, 0, kNameSize - 1);
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : kNameSize - 1;
  return std::string(reinterpret_cast<const char*>(p), n);
}
void put_name(std::vector<uint8_t>* out, const std::string& name) {
  const size_t at = out->size();
  out->resize(at + kNameSize, 0);
  std::memcpy(out->data() + at, name.data(), std::min(name.size(), size_t(kNameSize - 1)));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

int32_t source_icon(const MediaElement& e) { return e.owner ? resolve_linked_icon(e.owner) : 0; }

}  // namespace

bool media_chunk_bytes(RecordChunk c, std::vector<uint8_t>* out) {
  out->clear();
  for (int32_t i = 1; i <= chunk_count(c); ++i) {
    MemHandle h = chunk_load_record(c, i);
    const uint8_t* p = h ? mem_addr_as<const uint8_t>(h) : nullptr;
    if (!p) return false;
    const uint32_t n = mem_handle_size(h);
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
  bool ok = size != INVALID_FILE_SIZE && size <= kMediaFileLimit;
  if (ok) {
    out->resize(size);
    DWORD got = 0;
    ok = size == 0 || (ReadFile(f, out->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(f);
  return ok;
}

bool media_read_located_file(const std::string& name, std::vector<uint8_t>* out) {
  if (media_read_file(name, out)) return true;
  if (media_name_is_url(name)) return false;
  FileSpec* spec = fsp_new();
  if (!spec) return false;
  bool ok = false;
  if (fsp_set_path(spec, name.c_str()) == 0) {
    if (FileSpec* found = engine_services().locate_on_search_path(spec)) {
      char path[1024] = {};
      ok = fsp_get_path(found, path, sizeof path) == 0 && media_read_file(path, out);
      fsp_dispose(found);
    }
  }
  fsp_dispose(spec);
  return ok;
}

int media_element_open(MediaElement* e, int16_t kind, int32_t owner) {
  if (kind != kMediaFile && kind != kMediaFileRef && kind != kMediaChunk && kind != kMediaHandle && kind != kMediaVux)
    return kMediaErrDamaged;
  *e = MediaElement{};
  e->kind = kind;
  e->owner = owner;
  e->has_path = true;
  return 0;
}

void media_element_set_format(MediaElement* e, const std::string& name) {
  e->format = name.substr(0, std::min(name.size(), name.find('\0')));
  if (e->format.size() > kNameSize - 1) e->format.resize(kNameSize - 1);
}

int media_element_read(MediaElement* e, const uint8_t* p, uint32_t length) {
  if (e->kind == kMediaHandle) return kMediaErrNotFound;
  if (!p) return kMediaErrDamaged;
  uint16_t property = 0;
  const uint32_t path = read_path_item(p, length, &property);
  if (!path) return kMediaErrDamaged;
  e->path_size = path;
  switch (e->kind) {
    case kMediaFile:
      if (path != length) return kMediaErrDamaged;
      e->path_property = property;
      return 0;
    case kMediaFileRef:
      if (length != path + 260) return kMediaErrDamaged;
      e->format = read_name(p + path);
      e->record_number = uint16_t(le::u32(p + path + kNameSize) & 0xFFFF);
      return 0;
    case kMediaChunk:
      if (length != path + kNameSize) return kMediaErrDamaged;
      e->format = read_name(p + path);
      if (e->format == "VOX") e->format = "kVuxCfFormat_VOX";
      return 0;
    case kMediaVux: {
      if (length < path + 264) return kMediaErrDamaged;
      const uint32_t n = le::u32(p + path + 260);
      if (uint64_t(path) + n + 264 != length) return kMediaErrDamaged;
      e->format = read_name(p + path + 4);
      e->data.assign(p + path + 264, p + path + 264 + n);
      return 0;
    }
    default: return kMediaErrDamaged;
  }
}

uint32_t media_element_write_size(const MediaElement& e) {
  switch (e.kind) {
    case kMediaFile: return kPathSize;
    case kMediaFileRef: return kPathSize + 260;
    case kMediaChunk: return kPathSize + kNameSize;
    case kMediaVux: return kPathSize + 264 + uint32_t(e.data.size());
    default: return 0;
  }
}

void media_element_write(const MediaElement& e, std::vector<uint8_t>* out) {
  if (e.kind == kMediaHandle || e.kind == kMediaNone) return;
  put32(out, uint32_t(kPathTag));
  out->push_back(uint8_t(e.kind == kMediaFile ? e.path_property : 0));
  out->push_back(uint8_t((e.kind == kMediaFile ? e.path_property : 0) >> 8));
  switch (e.kind) {
    case kMediaFileRef:
      put_name(out, e.format);
      put32(out, uint32_t(e.owner ? node_slot(NodeId(source_icon(e))) : 0) << 16 | e.record_number);
      break;
    case kMediaChunk: put_name(out, e.format); break;
    case kMediaVux:
      put32(out, 0);
      put_name(out, e.format);
      put32(out, uint32_t(e.data.size()));
      out->insert(out->end(), e.data.begin(), e.data.end());
      break;
    default: break;
  }
}

std::string media_element_file_name(const MediaElement& e) {
  if (e.kind != kMediaFile || !e.owner || !e.has_path) return std::string();
  char buf[512] = {};
  if (engine_services().icon_expr_text(e.owner, e.path_property, buf, sizeof buf) != 0) return std::string();
  return buf;
}

int media_element_bytes(const MediaElement& e, std::vector<uint8_t>* out, std::string* name) {
  out->clear();
  if (name) name->clear();
  switch (e.kind) {
    case kMediaFile: {
      const std::string file = media_element_file_name(e);
      if (name) *name = file;
      return !file.empty() && media_read_located_file(file, out) ? 0 : kMediaErrNotFound;
    }
    case kMediaFileRef: {
      const int32_t src = source_icon(e);
      if (!src || !e.record_number) return kMediaErrNotFound;
      const RecordId id = rec_id(node_slot(NodeId(src)), e.record_number);
      MemHandle h = rec_load(id);
      const uint8_t* p = h ? mem_addr_as<const uint8_t>(h) : nullptr;
      if (p) out->assign(p, p + mem_handle_size(h));
      if (h) rec_release(id, 0);
      return p ? 0 : kMediaErrNotFound;
    }
    case kMediaChunk: {
      const int32_t src = source_icon(e);
      if (!src) return kMediaErrFailed;
      RecordChunk c = node_chunk_get(NodeId(src));
      if (!c) return kMediaErrNotFound;
      const bool ok = media_chunk_bytes(c, out);
      node_chunk_free(c);
      return ok ? 0 : kMediaErrNotFound;
    }
    case kMediaHandle: return e.chunk && media_chunk_bytes(e.chunk, out) ? 0 : kMediaErrNotFound;
    case kMediaVux: *out = e.data; return 0;
    default: return kMediaErrFailed;
  }
}

std::string media_element_describe(const MediaElement& e) {
  char buf[320];
  switch (e.kind) {
    case kMediaFile: return media_element_file_name(e);
    case kMediaFileRef:
      std::snprintf(buf, sizeof buf, "%ld [%s]", long(e.record_number), e.format.c_str());
      return buf;
    case kMediaChunk: std::snprintf(buf, sizeof buf, "NODE_CHUNKS: %ld", long(e.owner)); return buf;
    case kMediaHandle: std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(e.chunk.id)); return buf;
    case kMediaVux:
      std::snprintf(buf, sizeof buf, "%ld [%s]", long(e.data.size()), e.format.c_str());
      return buf;
    default: return std::string();
  }
}

// ---- what the holders ask of an element ------------------------------------------------------
namespace {

constexpr size_t kExtLimit = 261, kFormatLimit = 256;

// The last part of a path or URL (after the last '/', '\' or ':'), without a query or fragment.
std::string last_component(const std::string& path) {
  std::string p = path.substr(0, path.find_first_of("?#"));
  const size_t slash = p.find_last_of("\\/:");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

int reader_of(const char* ext, const uint8_t* data, uint32_t size, std::string* format) {
  char name[kFormatLimit] = {};
  const int r = plugin_services().reader_format(ext, data, size, name, int(sizeof name));
  *format = r == 0 ? name : "";
  return r;
}

RecordId record_of(const MediaElement& e) {
  const int32_t src = source_icon(e);
  return src && e.record_number ? rec_id(node_slot(NodeId(src)), e.record_number) : RecordId{};
}

}  // namespace

int media_import_lookup(const std::string& file, std::string* format) {
  format->clear();
  if (file.empty()) return kMediaErrBadArg;
  const std::string last = last_component(file);
  const size_t dot = last.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : last.substr(dot + 1);
  if (ext.size() > kExtLimit) ext.resize(kExtLimit);
  const int r = reader_of(ext.c_str(), nullptr, 0, format);
  return r == kMediaErrNoViewer ? r : r ? kMediaErrFailed : 0;
}

bool media_element_is_internet(const MediaElement& e) {
  const std::string name = media_element_file_name(e);
  return !name.empty() && media_name_is_url(name);
}

int media_element_make_asset(const MediaElement& e, MediaAsset* out) {
  *out = MediaAsset{};
  if (e.kind != kMediaFile) {
    out->format = e.format;
    return media_element_bytes(e, &out->bytes);
  }
  out->name = media_element_file_name(e);
  if (out->name.empty()) return kMediaErrNotFound;
  if (media_name_is_url(out->name)) {
    // The reader of the address's last part; the bytes from the downloaded-file list, else
    // fetched (and kept there).
    if (media_import_lookup(last_component(out->name), &out->format) != 0) return kMediaErrNotFound;
  } else if (media_import_lookup(out->name, &out->format) == kMediaErrNoViewer) {
    return kMediaErrNoViewer;  // a local file's reader comes from the viewer service
  }
  return media_read_located_file(out->name, &out->bytes) ? 0 : kMediaErrNotFound;
}

int media_element_format_name(const MediaElement& e, std::string* out) {
  out->clear();
  if (e.kind != kMediaFile) {
    *out = e.format;
    return 0;
  }
  if (media_element_is_internet(e)) return media_import_lookup(last_component(media_element_file_name(e)), out);
  MediaAsset a;
  if (const int r = media_element_make_asset(e, &a)) return r;
  const int r = reader_of(nullptr, a.bytes.data(), uint32_t(a.bytes.size()), out);
  return r == kMediaErrNoViewer ? r : r ? kMediaErrFailed : 0;
}

int media_element_prefetch(const MediaElement& e) {
  if (e.kind != kMediaFileRef) return 0;
  const RecordId id = record_of(e);
  if (!id) return 0;
  return rec_prefetch(id) ? 0 : kMediaErrFailed;
}

int media_element_media_size(const MediaElement& e, int32_t* out) {
  if (!out) return kMediaErrBadArg;
  *out = 0;
  if (e.kind == kMediaFileRef) {
    const RecordId id = record_of(e);
    if (id) *out = int32_t(std::min<uint32_t>(rec_dir_value(id, 1), INT32_MAX));
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (const int r = media_element_bytes(e, &bytes)) return r;
  *out = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
  return 0;
}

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
  if (text.size() > kMediaSpecPathLimit) text.resize(kMediaSpecPathLimit);
  MemHandle code;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  const std::string literal = media_quoted_literal(text);
  if (expr_compile(icon, literal.c_str(), &code, &size, kModeExpression, 0, 0, 0, &pos, &len) != 0 || !code) {
    if (code) mem_free_handle(code);
    return kMediaErrFailed;
  }
  const auto* p = mem_addr_as<const uint8_t>(code);
  int32_t r = p ? node_prop_set_data(NodeId(icon), e.path_property, p, size) : kMediaErrFailed;
  mem_free_handle(code);
  if (r != 0) return kMediaErrFailed;
  // The watched copy of the old value goes with it.
  MemHandle list = node_prop_copy(NodeId(icon));
  if (list) {
    taglist_delete(list, uint16_t(e.path_property + 2000));
    r = node_prop_store(NodeId(icon), list);
    taglist_free(list);
  }
  return r == 0 ? 0 : kMediaErrFailed;
}
