// Stored file references (see fileref.h).
#include "storage/files/fileref.h"

#include <cstring>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp_inet.h"
#include "storage/files/fsp_w.h"
#include "storage/files/fspops.h"
#include "storage/files/url.h"

namespace {

constexpr int32_t kErrBadArg = 8004;
// The name field of a colon-path item is this wide in storage, its closing zero included, so a
// name has at most 63 characters.
constexpr int kNameBytes = 64;

// The top byte is widened to unsigned before the shift, because shifting it as an int could run
// into the sign bit. Little-endian numbers frame the items and the texts of a path pair.
int32_t rd_i32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24); }
void wr_i32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
// Big-endian numbers occur just inside colon-path items; the sizes around those items are
// little-endian. Swapping the two families would make stored references unreadable.
uint32_t rd_be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t rd_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void wr_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void wr_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A text stored with its zero inside n bytes: the bytes up to the zero (or all n).
std::string text_in(const uint8_t* p, uint32_t n) {
  // The search stops at n, so a text whose zero is missing yields its n bytes instead of running
  // on into the next item.
  const void* z = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p), z ? static_cast<const uint8_t*>(z) - p : n);
}


// Fills an item whose kind is already set from its n stored bytes, the counterpart of item_write.
// The caller has checked that n bytes are there; sizes found inside the item are checked here
// against n. Returns 0 or an error code.
int32_t item_read(FileRefItem* it, const uint8_t* p, uint32_t n, bool old_layout) {
  switch (it->kind) {
    case kRefPath:
    case kRefInternet:
      return path_text_set(&it->text, text_in(p, n).c_str()) ? kErrBadArg : 0;
    case kRefPathPair: {
      // In the old layout a pair is one plain text without size numbers in front, so the second
      // text stays unset.
      if (old_layout) return path_text_set(&it->text, text_in(p, n).c_str()) ? kErrBadArg : 0;
      if (n < 4) return err_damaged();
      const int32_t first = rd_i32(p);
      // n is at least 4 here, so n - 4 cannot wrap. The check also keeps `at` below within n,
      // which the later subtractions rely on.
      if (first < 0 || static_cast<uint32_t>(first) > n - 4) return err_damaged();
      if (path_text_set(&it->text, text_in(p + 4, static_cast<uint32_t>(first)).c_str())) return kErrBadArg;
      const uint32_t at = 4 + static_cast<uint32_t>(first);
      // The second text is optional: an item that ends after the first text, or gives a second
      // size of 0 or less, is complete. For "C:\a" the first size is 5, so the second size is
      // looked for at byte 9.
      if (n - at < 4) return 0;
      const int32_t second = rd_i32(p + at);
      if (second <= 0) return 0;
      if (static_cast<uint32_t>(second) > n - at - 4) return err_damaged();
      return path_text_set(&it->second, text_in(p + at + 4, static_cast<uint32_t>(second)).c_str()) ? kErrBadArg : 0;
    }
    case kRefColonPath: {
      // Six bytes hold the value and the flag. With flag 1 a text follows at byte 6; otherwise the
      // volume is at 6, the folder at 8 and the name at 12, so 12 bytes are needed before the
      // name.
      if (n < 6) return kErrBadArg;
      it->value = rd_be32(p);
      it->has_text = rd_be16(p + 4) == 1;
      if (it->has_text) return path_text_set(&it->text, text_in(p + 6, n - 6).c_str()) ? kErrBadArg : 0;
      if (n < 12) return kErrBadArg;
      it->volume = rd_be16(p + 6);
      it->folder = rd_be32(p + 8);
      it->name = text_in(p + 12, n - 12 < kNameBytes ? n - 12 : kNameBytes);
      // A field filled to its last byte gives 64 characters; one is dropped so that the name still
      // fits with its zero when written again.
      if (it->name.size() >= kNameBytes) it->name.resize(kNameBytes - 1);
      return 0;
    }
    default:
      // The bytes of a kind not handled here are kept unchanged, so that reading and writing a
      // reference preserves them.
      it->raw.assign(p, p + n);
      return 0;
  }
}

// Writes exactly the bytes ref_item_stored_size counts for the item; the two must change together,
// since fsp_ref_write moves on by that size. The buffer is not checked here.
void item_write(const FileRefItem& it, uint8_t* p) {
  switch (it.kind) {
    case kRefPath:
    case kRefInternet: {
      const int32_t n = path_text_length(it.text);
      if (n) std::memcpy(p, path_text_chars(it.text), static_cast<size_t>(n) + 1);
      return;
    }
    case kRefPathPair: {
      const int32_t n = path_text_length(it.text);
      // A pair without a first text takes no bytes, even if its second text is set;
      // ref_item_stored_size gives 0 for the same case.
      if (!n) return;
      wr_i32(p, n + 1);
      std::memcpy(p + 4, path_text_chars(it.text), static_cast<size_t>(n) + 1);
      uint8_t* q = p + 4 + n + 1;
      const int32_t m = path_text_length(it.second);
      // The size counts the closing zero, so an absent text is stored as 0 and a one-letter text
      // as 2.
      wr_i32(q, m ? m + 1 : 0);
      if (m) std::memcpy(q + 4, path_text_chars(it.second), static_cast<size_t>(m) + 1);
      return;
    }
    case kRefColonPath:
      wr_be32(p, it.value);
      wr_be16(p + 4, it.has_text ? 1 : 0);
      if (it.has_text) {
        std::memcpy(p + 6, path_text_chars(it.text), static_cast<size_t>(path_text_length(it.text)) + 1);
      } else {
        wr_be16(p + 6, it.volume);
        wr_be32(p + 8, it.folder);
        // The whole field is cleared first, so the bytes after a short name are zeros and the name
        // is closed even at 63 characters.
        std::memset(p + 12, 0, kNameBytes);
        std::memcpy(p + 12, it.name.data(), it.name.size() < kNameBytes ? it.name.size() : kNameBytes - 1);
      }
      return;
    default:
      if (!it.raw.empty()) std::memcpy(p, it.raw.data(), it.raw.size());
      return;
  }
}

// "C:\" and the colon path with every ":" from the third character on made "\".
std::string colon_to_drive_path(const std::string& colon) {
  std::string s = "C:\\" + colon;
  // Starting at 2 keeps the drive's own colon at index 1: "disk:a:b" becomes "C:\disk\a\b".
  for (size_t i = 2; i < s.size(); ++i)
    if (s[i] == ':') s[i] = '\\';
  return s;
}

// Drops the drive or the leading separators and joins the remaining parts with colons:
// "C:\dir\file" gives "dir:file" and "\\server\share" gives "server:share". Null when the text
// cannot be set.
std::unique_ptr<FileRefItem> path_to_colon_item(const char* path) {
  std::string s(path);
  size_t i = 0;
  if (s.size() >= 2 && (s[1] == '\\' || s[1] == '/' || s[1] == ':')) i = 2;
  while (i < s.size() && (s[i] == '\\' || s[i] == '/')) ++i;
  std::string out = s.substr(i);
  for (char& c : out)
    if (c == '\\' || c == '/') c = ':';
  auto it = ref_item_new(kRefColonPath);
  if (path_text_set(&it->text, out.c_str())) return nullptr;
  return it;
}

// Makes a Win32 file spec that the caller owns. Null for an empty path, when the manager gives a
// spec of another kind, or when the path is refused; in the last two cases the spec is released
// here.
FileSpec* spec_from_path(const char* path) {
  if (!path || !*path) return nullptr;
  FileSpec* s = fsp_mgr_alloc();
  if (!s) return nullptr;
  if (s->kind() != kFspKindWin32 || win32_fsp_set_full(static_cast<Win32FileSpec*>(s), path) != 0) {
    fsp_mgr_release(s);
    return nullptr;
  }
  return s;
}

FileSpec* item_make_file_spec(const FileRefItem& it) {
  if (it.kind != kRefPathPair) return nullptr;
  // The second text is a fallback for a missing first one. If both are empty, spec_from_path
  // answers null.
  const char* p = path_text_is_set(it.text) ? path_text_chars(it.text) : path_text_chars(it.second);
  return spec_from_path(p);
}

// The prefix must be given in lower case, since just the text's letters A to Z are folded. A text
// shorter than the prefix fails at its closing zero, so nothing is read beyond it.
bool starts_nocase(const char* t, const char* prefix) {
  for (; *prefix; ++t, ++prefix) {
    char c = *t;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != *prefix) return false;
  }
  return true;
}

// An http or file URL.
bool is_url(const char* t) { return starts_nocase(t, "http:") || starts_nocase(t, "https:") || starts_nocase(t, "file:"); }

// Every ":" and "/" from the third character on becomes "\".
void colons_to_backslashes(std::string* s) {
  for (size_t i = 2; i < s->size(); ++i)
    if ((*s)[i] == ':' || (*s)[i] == '/') (*s)[i] = '\\';
}

}  // namespace

// ---- items ----------------------------------------------------------------------------------------
std::unique_ptr<FileRefItem> ref_item_new(int kind) {
  auto it = std::make_unique<FileRefItem>();
  it->kind = kind;
  return it;
}

// The item's bytes without the size number that fsp_ref_write puts in front. 0 means nothing is
// stored, and a reader then creates no item for that position.
int32_t ref_item_stored_size(const FileRefItem& it) {
  switch (it.kind) {
    case kRefPath:
    case kRefInternet:
      return path_text_length(it.text) ? path_text_length(it.text) + 1 : 0;
    case kRefPathPair: {
      const int32_t n = path_text_length(it.text);
      if (!n) return 0;
      const int32_t m = path_text_length(it.second);
      // The 8 is for the two size numbers: "C:\a" with "C:\b" takes 5 + 5 + 8 = 18 bytes.
      return n + 1 + (m ? m + 1 : 0) + 8;
    }
    case kRefColonPath:
      // Without a text the size is fixed: 6 for value and flag, 6 for volume and folder, and 64
      // for the name, 76 together.
      return it.has_text ? 6 + path_text_length(it.text) + 1 : 6 + 6 + kNameBytes;
    default:
      return static_cast<int32_t>(it.raw.size());
  }
}

// Makes a new item of another kind and leaves the source as it is. Null for a pairing not handled
// below, which includes converting to the same kind, and when a text cannot be copied.
std::unique_ptr<FileRefItem> ref_item_convert(const FileRefItem& it, int kind) {
  if ((it.kind == kRefPath || it.kind == kRefPathPair) && kind == kRefColonPath)
    return path_to_colon_item(path_text_chars(it.text));
  if (it.kind == kRefPath && kind == kRefPathPair) {
    auto out = ref_item_new(kRefPathPair);
    if (path_text_copy(&out->text, it.text)) return nullptr;
    return out;
  }
  if (it.kind == kRefPathPair && kind == kRefPath) {
    auto out = ref_item_new(kRefPath);
    // The second text is preferred here, unlike in item_make_file_spec, which takes the first.
    if (path_text_copy(&out->text, path_text_is_set(it.second) ? it.second : it.text)) return nullptr;
    return out;
  }
  if (it.kind == kRefColonPath && (kind == kRefPath || kind == kRefPathPair)) {
    std::string s;
    if (it.has_text) {
      s = path_text_chars(it.text);
      // A text without a colon is a bare name and stays relative; one with a colon is taken as a
      // full path and put on drive C.
      if (s.find(':') != std::string::npos) s = colon_to_drive_path(s);
    } else {
      s = it.name;
    }
    auto out = ref_item_new(kind);
    if (path_text_set(&out->text, s.c_str())) return nullptr;
    return out;
  }
  return nullptr;
}

void ref_item_display_text(const FileRefItem& it, std::string* out) {
  switch (it.kind) {
    case kRefPath:
    case kRefInternet:
      *out = path_text_chars(it.text);
      return;
    case kRefPathPair:
      if (!path_text_is_set(it.text))
        out->clear();
      else
        *out = std::string(path_text_chars(it.text)) + " (" + path_text_chars(it.second) + ")";
      return;
    case kRefColonPath:
      *out = it.has_text ? std::string(path_text_chars(it.text)) : it.name;
      return;
    default:
      *out = "Unknown";
      return;
  }
}

// Builds the pair from a Win32 spec: its full path as the first text, a drive-letter and
// short-name form as the second. Without a usable first text there is no item; a second text that
// cannot be made is simply left unset.
std::unique_ptr<FileRefItem> make_ref_item(const FileSpec* spec) {
  if (!spec || spec->kind() != kFspKindWin32) return nullptr;
  auto it = ref_item_new(kRefPathPair);
  char full[kFspPathMax + 1];
  if (fsp_mgr_full_path(spec, full, sizeof full) != 0 && !*full) return nullptr;
  if (path_text_set(&it->text, full)) return nullptr;
  // The second text: network folders on drive letters, short names.
  FileSpec* copy = fsp_mgr_clone(spec);
  // The conversions change the spec they work on, so they run on a clone and the caller's spec
  // stays as it was.
  if (copy && copy->kind() == kFspKindWin32) {
    auto* w = static_cast<Win32FileSpec*>(copy);
    (void)win32_fsp_unc_to_drive(w);
    (void)win32_fsp_short_names(w);
    char second[kFspPathMax + 1];
    if (fsp_mgr_full_path(copy, second, sizeof second) == 0 || *second) (void)path_text_set(&it->second, second);
  }
  if (copy) fsp_mgr_release(copy);
  return it;
}

// ---- references -----------------------------------------------------------------------------------
FileRef* fsp_ref_new() { return new (std::nothrow) FileRef(); }

void fsp_ref_delete(FileRef* ref) { delete ref; }

// Both readers begin with this, so items from an earlier read do not mix with new ones; its error
// also serves as their test for a null reference.
int32_t fsp_ref_reset(FileRef* ref) {
  if (!ref) return kErrBadArg;
  ref->older_layout = 0;
  ref->items.clear();
  return 0;
}

// Stores the item at the index equal to its kind, replacing an earlier one; gaps below it stay
// null. The item is taken over and is destroyed on failure. The upper limit on kind bounds how far
// the list can grow.
int32_t fsp_ref_set_item(FileRef* ref, std::unique_ptr<FileRefItem> item, int kind) {
  if (!ref || kind < 0 || kind > 0x7FFF) return kErrBadArg;
  // Lets callers pass the result of a maker function straight in: a null item is reported as out
  // of memory, whatever made the maker fail.
  if (!item) return kErrOutOfMemory;
  item->kind = kind;
  if (ref->items.size() <= static_cast<size_t>(kind)) ref->items.resize(static_cast<size_t>(kind) + 1);
  ref->items[static_cast<size_t>(kind)] = std::move(item);
  return 0;
}

// Reads the old layout: up to three items of kinds 0 to 2, each a size and its bytes, with no
// header. Data that end between items are accepted, but a size reaching past the end is an error.
int32_t fsp_ref_read_old(FileRef* ref, const uint8_t* bytes, uint32_t length) {
  if (fsp_ref_reset(ref)) return kErrBadArg;
  if (!bytes) return 0;
  uint32_t at = 0;
  for (int kind = 0; kind < 3; ++kind) {
    // `at` never passes `length`, because each size is checked before it is added; the unsigned
    // subtraction therefore cannot wrap.
    if (length - at < 4) break;
    const int32_t size = rd_i32(bytes + at);
    at += 4;
    if (size < 0 || static_cast<uint32_t>(size) > length || static_cast<uint32_t>(size) > length - at) return kErrBadArg;
    if (size > 0) {
      auto it = ref_item_new(kind);
      if (int32_t e = item_read(it.get(), bytes + at, static_cast<uint32_t>(size), true)) return e;
      (void)fsp_ref_set_item(ref, std::move(it), kind);
    }
    at += static_cast<uint32_t>(size);
  }
  // Set once the read has succeeded; fsp_ref_resolve passes it on through its mark and clears it.
  ref->older_layout = 1;
  return 0;
}

// Tells the two layouts apart and reads the block. The newer one is the number 1, a count, then a
// size and the bytes for each kind from 0 up. Null bytes give an empty reference and success.
int32_t fsp_ref_read(FileRef* ref, const uint8_t* bytes, uint32_t length) {
  if (fsp_ref_reset(ref)) return kErrBadArg;
  if (!bytes) return 0;
  if (length < 4) return kErrBadArg;
  // fsp_ref_write starts a block with 1; another low half means the first number is an item size
  // of the old layout.
  bool old = (rd_i32(bytes) & 0xFFFF) != 1;
  if (length >= 12) {
    // An old block may also begin with a size of 1, so three sizes plus their 12 bytes matching
    // the length mark it as old: sizes 1, 0, 0 make 13. A whole newer block with count n and first
    // size s gives 13 + n + s here, but its length is 8 + 4n + s plus the later items, and no
    // count makes these equal. The sum is 64-bit so that large sizes cannot overflow.
    const int64_t sum = int64_t{rd_i32(bytes)} + rd_i32(bytes + 4) + rd_i32(bytes + 8) + 12;
    if (sum == length) old = true;
  }
  if (old) return fsp_ref_read_old(ref, bytes, length);
  if (length < 8) return kErrBadArg;
  const int32_t n = rd_i32(bytes + 4);
  uint32_t at = 8;
  int32_t result = 0;
  // The count comes from the data, but a large one cannot run on: each turn needs 4 more bytes,
  // and unlike in the old layout running out of them is an error. A negative count reads nothing.
  for (int32_t kind = 0; kind < n && kind <= 0x7FFF; ++kind) {
    if (length - at < 4) return kErrBadArg;
    const int32_t size = rd_i32(bytes + at);
    at += 4;
    if (size < 0 || static_cast<uint32_t>(size) > length || static_cast<uint32_t>(size) > length - at) return kErrBadArg;
    if (size > 0) {
      auto it = ref_item_new(kind);
      result = item_read(it.get(), bytes + at, static_cast<uint32_t>(size), false);
      if (result == 0) (void)fsp_ref_set_item(ref, std::move(it), kind);
    }
    at += static_cast<uint32_t>(size);
  }
  return result;
}

// Reads a reference from a memory block that stays the caller's. Null for no handle, no memory or
// data that cannot be read; otherwise the caller owns the reference.
FileRef* fsp_ref_from_handle(MemHandle stored, uint32_t length) {
  if (!stored) return nullptr;
  FileRef* ref = fsp_ref_new();
  if (!ref) return nullptr;
  const uint32_t size = mem_handle_size(stored);
  const auto* bytes = static_cast<const uint8_t*>(mem_addr(stored));
  // The smaller of the stated length and the block's real size is used, so a stated length that is
  // too large does not lead past the block.
  if (fsp_ref_read(ref, bytes, length < size ? length : size) != 0) {
    fsp_ref_delete(ref);
    return nullptr;
  }
  return ref;
}

// The buffer size to provide for fsp_ref_write: 8 for the header, then 4 and the item's bytes for
// each position. Empty positions count too, since they are written as a size of 0.
int32_t fsp_ref_stored_size(const FileRef* ref) {
  if (!ref) return 0;
  int32_t n = 8;
  for (const auto& it : ref->items) n += 4 + (it ? ref_item_stored_size(*it) : 0);
  return n;
}

int32_t fsp_ref_write(const FileRef* ref, uint8_t* buffer) {
  if (!ref || !buffer) return kErrBadArg;
  // Positions up to the highest one that stores something.
  size_t count = ref->items.size();
  while (count > 0 && !ref->items[count - 1]) --count;
  // This 1 is what fsp_ref_read recognises the newer layout by.
  wr_i32(buffer, 1);
  wr_i32(buffer + 4, static_cast<int32_t>(count));
  uint8_t* p = buffer + 8;
  for (size_t i = 0; i < count; ++i) {
    const FileRefItem* it = ref->items[i].get();
    const int32_t size = it ? ref_item_stored_size(*it) : 0;
    // A gap still writes its zero size, because an item's kind is not stored: the reader takes it
    // from the position.
    wr_i32(p, size);
    p += 4;
    if (size) item_write(*it, p);
    p += size;
  }
  return 0;
}

// Makes the file spec the reference stands for, from the first kind present in the order internet,
// path pair, path, colon path. If that item yields no spec the answer is null; the later kinds are
// not tried.
FileSpec* fsp_ref_resolve(FileRef* ref, uint32_t* mark) {
  if (mark) *mark = ref ? ref->older_layout : 0;
  if (!ref) return nullptr;
  // The flag is handed out once: a second resolve reports 0 in `mark` unless the reference is read
  // again.
  ref->older_layout = 0;
  auto item = [&](int kind) -> const FileRefItem* {
    return static_cast<size_t>(kind) < ref->items.size() ? ref->items[static_cast<size_t>(kind)].get() : nullptr;
  };
  if (const FileRefItem* net = item(kRefInternet)) return fsp_new_internet(path_text_chars(net->text));
  if (const FileRefItem* pair = item(kRefPathPair)) return item_make_file_spec(*pair);
  for (int kind : {kRefPath, kRefColonPath}) {
    if (const FileRefItem* it = item(kind)) {
      // Older kinds go through a temporary pair, as item_make_file_spec accepts no other kind. The
      // reference's own items do not change.
      auto temp = ref_item_convert(*it, kRefPathPair);
      return temp ? item_make_file_spec(*temp) : nullptr;
    }
  }
  return nullptr;
}

// This also clears the old-layout flag, without reporting it; a caller that needs the flag uses
// fsp_ref_resolve with a mark.
FileSpec* fsp_new_from_ref(FileRef* ref) { return fsp_ref_resolve(ref, nullptr); }

// Gives text for the path pair alone; without one it returns 0 and leaves the buffer untouched.
// The result is the length of the full text, whatever the buffer's length.
int32_t fsp_ref_display_text(const FileRef* ref, char* buffer, int32_t length, int) {
  if (!ref || ref->items.size() <= kRefPathPair || !ref->items[kRefPathPair]) return 0;
  std::string s;
  ref_item_display_text(*ref->items[kRefPathPair], &s);
  fsp_copy_out(buffer, length, s.data(), s.size());
  return static_cast<int32_t>(s.size());
}

// Replaces the item of the spec's kind and keeps the others. An internet item left in place still
// wins in fsp_ref_resolve, so a reference that changes from internet to file has to be reset
// first.
int32_t fsp_ref_set_item_from(FileRef* ref, const FileSpec* spec) {
  if (!ref || !spec) return kErrBadArg;
  if (spec->kind() == kFspKindWin32) return fsp_ref_set_item(ref, make_ref_item(spec), kRefPathPair);
  if (spec->kind() == kFspKindInternet) {
    auto it = ref_item_new(kRefInternet);
    if (path_text_copy(&it->text, spec->path_text())) return kErrOutOfMemory;
    return fsp_ref_set_item(ref, std::move(it), kRefInternet);
  }
  return kErrBadArg;
}

// ---- native form of stored paths ---------------------------------------------------------------
void path_colon_to_native(const char* text, char* out, int32_t length) {
  // URLs, drive paths without a further colon, and names that do not start with a colon pass
  // through unchanged.
  if (!out || length <= 0) return;
  std::string s = text ? text : "";
  if (is_url(s.c_str())) {
    // as it is
  } else if (s.size() >= 3 && s[1] == ':' && (s[2] == '\\' || s[2] == '/')) {
    // Slashes change together with the extra colons: "C:\a:b/c" becomes "C:\a\b\c", while "C:\a/b"
    // has no second colon and keeps its slash.
    if (s.find(':', 2) != std::string::npos) colons_to_backslashes(&s);
  } else if (!s.empty() && s[0] == ':') {
    // One colon: this folder; each further one: a folder up.
    size_t colons = 0;
    while (colons < s.size() && s[colons] == ':') ++colons;
    // ":pics:a.bmp" has one leading colon and becomes ".\pics\a.bmp"; ":::a:b" has three, so two
    // steps up, and becomes "..\..\a\b".
    std::string prefix = ".\\";
    if (colons > 1) {
      prefix.clear();
      for (size_t k = 1; k < colons; ++k) prefix += "..\\";
    }
    std::string rest = s.substr(colons);
    if (rest.find(':') != std::string::npos)
      for (char& c : rest)
        if (c == ':' || c == '/') c = '\\';
    s = prefix + rest;
  }
  fsp_copy_out(out, length, s.data(), s.size());
}

// ---- path expression references -----------------------------------------------------------------
void record_stream_set(RecordStream* rs, int32_t icon, int16_t property) {
  if (!rs) return;
  const int32_t linked = engine_services().linked_icon(icon);
  rs->icon = linked ? linked : icon;
  rs->property = property;
}

int32_t record_stream_stored_size(const RecordStream&, int format) { return format == 1 ? 10 : 6; }

int32_t record_stream_write(const RecordStream& rs, uint8_t* buffer, int format) {
  if (!buffer) return kErrBadArgument;
  if (format == 1) return 0;
  // Six bytes, little-endian: the kind in 4 and the property in 2. The icon is not stored, so the
  // owner has to set it again after reading.
  le::put32(buffer, uint32_t(kRecordStreamKind));
  le::put16(buffer + 4, uint16_t(rs.property));
  return 0;
}

// Restores the property alone; the icon in `rs` is left as it is.
int32_t record_stream_read(RecordStream* rs, const uint8_t* bytes, uint32_t length) {
  if (!rs || !bytes) return kErrOperationFailed;
  if (length < 4) return kErrBadArgument;
  // Kind 3 succeeds without taking anything from the bytes, so the property set before stays in
  // force.
  if (le::i32(bytes) == 3) return 0;
  if (length < 6) return kErrBadArgument;
  rs->property = int16_t(le::u16(bytes + 4));
  return 0;
}

// Tells a reader how many bytes to step over. Kind 3 carries its size in the second number; the
// other kinds take the fixed 6. 0 means there are too few bytes to tell.
int32_t record_stream_stored_size_of(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length < 4) return 0;
  if (le::i32(bytes) == 3) return length >= 8 ? le::i32(bytes + 4) : 0;
  return 6;
}

std::string record_stream_text(const RecordStream& rs) {
  char text[kFspPathMax + 1] = {};
  if (engine_services().icon_expr_text(rs.icon, rs.property, text, sizeof text) != 0) return {};
  return text;
}

// Evaluates the expression to text and makes a file spec the caller owns. An absolute URL becomes
// an internet spec directly; other text is first put in native form. Null when the text is empty
// or no spec can be made.
FileSpec* record_stream_resolve(const RecordStream& rs) {
  const std::string text = record_stream_text(rs);
  if (text.empty()) return nullptr;
  if (url_is_absolute(text.c_str())) return fsp_new_internet(text.c_str());
  char native[kFspPathMax + 1] = {};
  path_colon_to_native(text.c_str(), native, sizeof native);
  // A relative path is the current piece's: its folder is current while the file's name is made.
  FileSpec* saved = fsp_new();
  const bool have_saved = saved && fs_get_current_folder(0, saved) == 0;
  FileSpec* here = nullptr;
  const char* folder = fsp_current_piece_folder();
  if (folder && *folder && fsp_new_from_path(folder, &here) == 0 && here) (void)fs_set_current_folder(here);
  FileSpec* out = nullptr;
  // A failed call may still have left a spec behind; it is disposed of so that the caller gets
  // either a good one or null.
  if (fsp_new_from_path(native, &out) != 0 && out) {
    fsp_dispose(out);
    out = nullptr;
  }
  // The folder is put back before `saved` is disposed of, since that spec names it.
  if (have_saved) (void)fs_set_current_folder(saved);
  if (saved) fsp_dispose(saved);
  if (here) fsp_dispose(here);
  if (out) (void)out->resolve_shortcut();
  return out;
}

void record_stream_display_text(const RecordStream& rs, char* buffer, int32_t length) {
  if (!buffer || length <= 0) return;
  path_colon_to_native(record_stream_text(rs).c_str(), buffer, length);
}

// Evaluates the expression anew at each call, so the answer follows its present value. A "file:"
// text counts as internet here too.
bool fsp_expr_item_is_internet(const RecordStream& rs) { return is_url(record_stream_text(rs).c_str()); }

// Stores the spec's text as the icon's property, which is where the text for this record comes
// from. A failure of the store is reported under one code, whatever its cause.
int32_t fsp_expr_item_compile(const RecordStream& rs, const FileSpec* spec) {
  if (!spec || spec->empty()) return kErrOperationFailed;
  return script_services().property_store_text(rs.icon, rs.property, spec->text()) == 0 ? 0 : kErrOperationFailed;
}
