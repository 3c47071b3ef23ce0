// The font map (see fontmap.h).
#include "presentation/text/fontmap.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/errcodes.h"
#include "foundation/memhandle.h"
#include "foundation/strings.h"
#include "platform/win32/file.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "presentation/text/charmap.h"
#include "storage/files/inifile.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"

namespace {

// Maps font names and sizes between Mac and Windows through one shared state, g_map. A load
// empties that state, fills the tables from the piece's stored record and then merges the mapping
// text over them: Tokenizer splits the text, parse_font_line builds entries and add_entry keeps
// the tables sorted. A lookup walks one table and takes the first target that face_installed
// finds. It checks the name pool before it looks for the source, so entries must come in through
// add_entry, which registers both names.
constexpr uint32_t kMaxFileBytes = 1u << 20;  // a mapping file is a few lines
constexpr int kWorldFontMapWord = 37;

struct FontMap {
  bool created = false;
  bool loaded = false;
  int loaded_slot = 0;  // the file slot whose map was loaded
  // Index 0 is Mac to Windows, 1 is Windows to Mac, as table_of gives them. Sorted by source name;
  // entries of one source keep their order of arrival, which choose reads as order of preference.
  std::vector<FontMapEntry> tables[2];
  std::map<std::string, bool> installed_cache;
  std::string pool;                          // the names of the entries, each ending in a NUL
  std::map<std::string, int32_t> name_index;  // name -> its offset in the pool
  bool names_added = false;
};
FontMap g_map;
// Kept outside FontMap so that fontmap_create and fontmap_destroy, which replace the whole of
// g_map, leave a test's hook in place.
bool (*g_installed_test)(const char*) = nullptr;

// -1 for equal or unknown platforms; callers must test for it before they use the result as an
// index.
int table_of(int from, int to) {
  if (from == kFontPlatformMac && to == kFontPlatformWin) return 0;
  if (from == kFontPlatformWin && to == kFontPlatformMac) return 1;
  return -1;
}

int found_face(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM lp) {
  *reinterpret_cast<int*>(lp) = 1;
  // One match answers the question, so 0 ends the enumeration.
  return 0;
}

// With a test hook set the cache is neither read nor filled. Otherwise a "no" is remembered as
// well as a "yes", so a change in the installed fonts shows after the cache is next cleared.
bool face_installed(const std::string& face) {
  if (g_installed_test) return g_installed_test(face.c_str());
  auto it = g_map.installed_cache.find(face);
  if (it != g_map.installed_cache.end()) return it->second;
  int found = 0;
  HDC dc = GetDC(HWND{});
  if (dc) {
    EnumFontFamiliesA(dc, face.c_str(), found_face, reinterpret_cast<LPARAM>(&found));
    ReleaseDC(HWND{}, dc);
  }
  g_map.installed_cache[face] = found != 0;
  return found != 0;
}

// Inserts in source-name order (after the entries of the same source); an entry with the same
// source, target and source size updates that one.
void add_entry(std::vector<FontMapEntry>* t, const FontMapEntry& e) {
  (void)fontmap_name_id(e.source.c_str(), true);
  (void)fontmap_name_id(e.target.c_str(), true);
  for (FontMapEntry& x : *t) {
    if (x.source == e.source && x.target == e.target && x.source_size == e.source_size) {
      x.target_size = e.target_size;
      // Just the translate bit is taken from the new entry; the other flags of the existing one
      // stay.
      x.flags = (x.flags & ~kFontMapNoTranslate) | (e.flags & kFontMapNoTranslate);
      return;
    }
  }
  // upper_bound lands behind the entries of an equal source, so a later target of the same font
  // ranks after the earlier ones in choose.
  auto at = std::upper_bound(t->begin(), t->end(), e,
                             [](const FontMapEntry& a, const FontMapEntry& b) { return a.source < b.source; });
  t->insert(at, e);
}

// Sizes are left out of the comparison: one entry of any size is enough for the pair to count as
// present.
bool has_pair(const std::vector<FontMapEntry>& t, const std::string& s, const std::string& d) {
  return std::any_of(t.begin(), t.end(), [&](const FontMapEntry& x) { return x.source == s && x.target == d; });
}

// ---- the file's tokens -----------------------------------------------------------------------
enum Token { kError = 1, kStart = 2, kComment = 4, kActive = 5, kMac = 6, kWin = 7, kMap = 8, kAll = 9, kNone = 10,
             kDefault = 11, kEol = 12, kQuote = 13, kColon = 14, kArrow = 15, kWord = 16, kNumber = 17, kEof = 18 };

// Cuts a mapping text into tokens. Keywords and punctuation come from the program's string
// resources, so the code refers to them by index. The text is not copied and must outlive the
// tokenizer. After kNumber, word() holds the digits too, which lets a font name be a plain number.
class Tokenizer {
 public:
  Tokenizer(const char* text, size_t n) : p_(text), end_(text + n) {
    // The position in this list is the index into texts_: 0 and 1 start a comment, 2 continues a
    // line, 3 and 4 are quotes, 5 is the colon, 6 the arrow, and 7 to 12 are the keywords in the
    // order of kw in next().
    const int ids[] = {7938, 7939, 7940, 7941, 7942, 7943, 7944, 7945, 7946, 7947, 7948, 7949, 7950};
    for (int i = 0; i < 13; ++i) {
      char buf[64];
      int len = LoadStringA(platform_program_instance(), static_cast<UINT>(ids[i]), buf, sizeof buf);
      while (len > 0 && buf[len - 1] == ' ') buf[--len] = 0;
      texts_[i] = buf;
    }
  }

  Token next() {
    for (;;) {
      // p_ stays at the end, so further calls keep giving kEof.
      if (p_ >= end_) return last_ = kEof;
      const char c = *p_;
      if (c == '\r' || c == '\n') {
        ++p_;
        // Two different line-end characters in a row are one line end, two equal ones are two: CR
        // LF gives one kEol, LF LF gives two.
        if (p_ < end_ && (*p_ == '\r' || *p_ == '\n') && *p_ != c) ++p_;
        ++line_;
        return last_ = kEol;
      }
      // The cast keeps bytes above 127 from comparing as negative and being skipped as blanks.
      if (static_cast<unsigned char>(c) <= ' ' || char_is_space(p_)) {
        p_ = next_char(p_);
        continue;
      }
      break;
    }
    // Tested before the comment starts, because a comment start that is a prefix of this mark
    // would swallow the rest of the line.
    if (starts(texts_[2])) {  // ";$!$:": read the line on
      p_ += texts_[2].size();
      return next();
    }
    if (starts(texts_[0]) || starts(texts_[1])) {
      while (p_ < end_ && *p_ != '\r' && *p_ != '\n') ++p_;
      // The line end itself was not consumed, so a line with a trailing comment still ends in
      // kEol.
      return next();
    }
    if (starts(texts_[3]) || starts(texts_[4])) {
      // The opening character is also the closing one; without it the name runs to the line end.
      // Quoted text comes back as kWord even when it spells a keyword or a number.
      const char q = *p_++;
      const char* b = p_;
      while (p_ < end_ && *p_ != q && *p_ != '\r' && *p_ != '\n') p_ = next_char(p_);
      word_.assign(b, static_cast<size_t>(p_ - b));
      if (p_ < end_ && *p_ == q) ++p_;
      return last_ = kWord;
    }
    if (starts(texts_[6])) {
      p_ += texts_[6].size();
      return last_ = kArrow;
    }
    if (starts(texts_[5])) {
      p_ += texts_[5].size();
      return last_ = kColon;
    }
    const char* b = p_;
    while (p_ < end_ && static_cast<unsigned char>(*p_) > ' ' && !char_is_space(p_) && !starts(texts_[5]) &&
           !starts(texts_[6]) && !starts(texts_[0]))
      p_ = next_char(p_);
    // Makes sure p_ moves on, so that a caller's loop cannot stay on one place.
    if (p_ == b) p_ = next_char(p_);
    word_.assign(b, static_cast<size_t>(p_ - b));
    if (word_.size() > 127) word_.resize(127);
    const Token kw[] = {kMac, kWin, kMap, kAll, kNone, kDefault};
    for (int i = 0; i < 6; ++i)
      if (same_nocase(word_, texts_[7 + i])) return last_ = kw[i];
    if (!word_.empty() && std::all_of(word_.begin(), word_.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      number_ = 0;
      // Clamping after each digit avoids overflow and keeps the result within int16_t: 40000 goes
      // 4, 40, 400, 4000, 32767.
      for (char ch : word_) number_ = std::min(number_ * 10 + (ch - '0'), 0x7FFF);
      return last_ = kNumber;
    }
    return last_ = kWord;
  }

  // Looks at the last token before reading: when parsing failed on the line end itself, the next
  // line must not be skipped too.
  void skip_line() {
    while (last_ != kEol && last_ != kEof) next();
  }
  const std::string& word() const { return word_; }
  int number() const { return number_; }
  Token last() const { return last_; }

 private:
  const char* next_char(const char* p) const {
    // Steps over a double-byte character whole, so that its second byte is not mistaken for a
    // quote or a colon. A lead byte at the very end counts as one byte, which keeps p_ from
    // passing end_.
    if (p + 1 < end_ && IsDBCSLeadByte(static_cast<BYTE>(*p))) return p + 2;
    return p + 1;
  }
  bool starts(const std::string& s) const {
    // An empty text must match nothing: as an arrow or colon it would match everywhere without
    // moving p_.
    if (s.empty() || static_cast<size_t>(end_ - p_) < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (lower(p_[i]) != lower(s[i])) return false;
    return true;
  }
  static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
  static bool same_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string texts_[13];
  std::string word_;
  int number_ = 0;
  int line_ = 1;
  Token last_ = kStart;
};

int platform_of(Token t) { return t == kMac ? kFontPlatformMac : t == kWin ? kFontPlatformWin : 0; }

// One font line, its first token (the source platform) already read. False: skip the rest.
bool parse_font_line(Tokenizer& tk, std::vector<FontMapEntry> tables[2]) {
  // The tokens kMac kColon A kArrow kWin kColon B 12 kArrow 14 yield two entries from A to B in
  // table 0: one with sizes 0 and 0, one with 12 and 14.
  const int from = platform_of(tk.last());
  if (tk.next() != kColon) return false;
  std::string source;
  const Token s = tk.next();
  if (s == kArrow) {
    // A character line: pairs of codes for the character map.
    const int to = platform_of(tk.next());
    if (!to || tk.next() != kColon) return false;
    Token k = tk.next();
    while (k == kNumber) {
      const int code = tk.number();
      if (tk.next() != kArrow || tk.next() != kNumber) return false;
      // Takes effect at once, unlike the font entries collected in tables, so the pairs before a
      // malformed one stay set.
      charmap_set_entry(from, to, code, tk.number());
      k = tk.next();
    }
    return k == kEol || k == kEof;
  }
  if (s == kDefault)
    source = "_Default_";
  else if (s == kWord || s == kNumber)
    source = tk.word();
  else
    return false;
  if (tk.next() != kArrow) return false;
  const int to = platform_of(tk.next());
  if (!to || tk.next() != kColon) return false;
  const Token t = tk.next();
  if (t != kWord && t != kNumber) return false;
  const std::string target = tk.word();
  const int table = table_of(from, to);
  if (table < 0 || target.empty()) return false;
  uint32_t flags = 0;
  Token k = tk.next();
  // The map clause may stand only between the target and the size pairs; without it, characters
  // are translated.
  if (k == kMap) {
    k = tk.next();
    if (k == kNone)
      flags = kFontMapNoTranslate;
    else if (k != kAll)
      return false;
    k = tk.next();
  }
  std::vector<FontMapEntry>& tab = tables[table];
  // The first line for a pair of fonts wins; a repeated one is refused before it can change an
  // entry.
  if (has_pair(tab, source, target)) return false;
  // Added even when size pairs follow, so the pair of fonts applies to sizes that none of them
  // names.
  add_entry(&tab, FontMapEntry{source, target, 0, 0, flags});
  while (k == kNumber) {
    const int a = tk.number();
    if (tk.next() != kArrow || tk.next() != kNumber) return false;
    add_entry(&tab, FontMapEntry{source, target, static_cast<int16_t>(a), static_cast<int16_t>(tk.number()), flags});
    k = tk.next();
  }
  return k == kEol || k == kEof;
}

// Picks the target among the entries of one source (the first installed one); null when none is.
const FontMapEntry* choose(const std::vector<FontMapEntry>& t, const std::string& source) {
  // A target with several size pairs has several entries; remembering the names asks about each
  // target once.
  std::vector<std::string> checked;
  for (const FontMapEntry& e : t) {
    if (e.source != source) continue;
    if (std::find(checked.begin(), checked.end(), e.target) != checked.end()) continue;
    checked.push_back(e.target);
    if (face_installed(e.target)) return &e;
  }
  return nullptr;
}

const FontMapEntry* first_of(const std::vector<FontMapEntry>& t, const std::string& source) {
  for (const FontMapEntry& e : t)
    if (e.source == source) return &e;
  return nullptr;
}

// ---- the stored map ----------------------------------------------------------------------------
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Owns the handle and frees it on leaving scope, which covers the early returns of
// fontmap_load_record. Do not copy a filled Field, or both copies would free the same handle.
struct Field {
  MemHandle h{};
  uint32_t size = 0;
  const uint8_t* bytes() const { return h ? static_cast<const uint8_t*>(mem_addr(h)) : nullptr; }
  ~Field() {
    if (h) mem_free_handle(h);
  }
};

bool load_field(RecordId id, uint16_t tag, Field* f) {
  f->h = fg_get_hand_g(id, tag);
  if (!f->h) return false;
  f->size = mem_handle_size(f->h);
  return true;
}

// A name of the stored pool by its offset; empty outside the pool.
std::string pool_name(const Field& pool, uint32_t offset) {
  // A negative stored offset arrives here as a large unsigned one, such as -1 as 0xFFFFFFFF, and
  // is refused by the same test.
  if (!pool.h || offset >= pool.size) return {};
  const auto* p = reinterpret_cast<const char*>(pool.bytes()) + offset;
  // strnlen stops at the field's end when the last name has no NUL.
  return std::string(p, strnlen(p, pool.size - offset));
}

}  // namespace

int fontmap_create() {
  g_map = FontMap{};
  g_map.created = true;
  return 1;
}

void fontmap_destroy() { g_map = FontMap{}; }

// Offsets count bytes with the NULs: in an empty pool "Arial" gets 0 and the next new name gets 6.
// They hold until the pool is emptied.
int32_t fontmap_name_id(const char* name, bool add) {
  if (!name || !*name) return -1;
  if (!std::strcmp(name, "_Default_")) return kFontMapDefaultId;
  auto it = g_map.name_index.find(name);
  if (it != g_map.name_index.end()) return it->second;
  // The size limit keeps the offset within int32_t.
  if (!add || g_map.pool.size() > size_t(INT32_MAX) / 2) return -1;
  const auto offset = static_cast<int32_t>(g_map.pool.size());
  g_map.pool.append(name);
  g_map.pool.push_back('\0');
  g_map.name_index.emplace(name, offset);
  g_map.names_added = true;
  return offset;
}

void fontmap_reset() {
  // Pool and index are emptied together, since the index holds offsets into the pool.
  if (g_map.names_added) {
    g_map.pool.clear();
    g_map.name_index.clear();
    g_map.names_added = false;
  }
  g_map.tables[0].clear();
  g_map.tables[1].clear();
  g_map.loaded = false;
  g_map.installed_cache.clear();
  (void)charmap_reset();
}

const std::vector<FontMapEntry>& fontmap_table(int table) { return g_map.tables[table == 1 ? 1 : 0]; }

void fontmap_set_installed_test(bool (*installed)(const char*)) {
  g_installed_test = installed;
  g_map.installed_cache.clear();
}

// The text fills fresh tables first; an old entry follows only if its pair is not there yet. As
// add_entry puts it behind entries of the same source, the text's targets are tried before the
// stored ones.
void fontmap_merge_text(const char* text, size_t length) {
  std::vector<FontMapEntry> fresh[2];
  Tokenizer tk(text, length);
  for (Token t = tk.next(); t != kEof; t = tk.next()) {
    if (t == kEol) continue;
    // On success the line's end has been consumed, so the loop goes straight on to the next line.
    if ((t == kMac || t == kWin) && parse_font_line(tk, fresh)) continue;
    tk.skip_line();
  }
  for (int i = 0; i < 2; ++i) {
    for (const FontMapEntry& e : g_map.tables[i])
      if (!has_pair(fresh[i], e.source, e.target)) add_entry(&fresh[i], e);
    g_map.tables[i] = std::move(fresh[i]);
  }
}

int32_t fontmap_merge_file(const char* path) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, HANDLE{});
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? 0 : static_cast<int32_t>(e);
  }
  // The size may exceed the limit, or be 0xFFFFFFFF when the call fails; the minimum below bounds
  // the buffer in both cases.
  const DWORD size = GetFileSize(f, nullptr);
  std::string text(std::min<DWORD>(size, kMaxFileBytes), '\0');
  DWORD done = 0;
  const BOOL ok = text.empty() || ReadFile(f, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  // Read before CloseHandle, which may change the last error.
  const DWORD err = ok ? 0 : GetLastError();
  CloseHandle(f);
  if (!ok) return static_cast<int32_t>(err ? err : kErrShortRead);
  // Passes the count really read, not the buffer's size, so that unfilled bytes are not parsed.
  fontmap_merge_text(text.data(), done);
  return 0;
}

int32_t fontmap_load_record(RecordId id) {
  g_map.tables[0].clear();
  g_map.tables[1].clear();
  Field header, pool, t0, t1;
  if (!load_field(id, 1, &header)) return 0;  // no stored map
  if (header.size < 16) return err_damaged();
  uint32_t counts[2];
  // A header of 32 bytes or more has its two counts at 24 and 28, a shorter one at 8 and 12.
  if (header.size >= 32) {
    counts[0] = rd32(header.bytes() + 24);
    counts[1] = rd32(header.bytes() + 28);
  } else {
    counts[0] = rd32(header.bytes() + 8);
    counts[1] = rd32(header.bytes() + 12);
  }
  (void)load_field(id, 2, &pool);
  Field* tables[2] = {&t0, &t1};
  for (int i = 0; i < 2; ++i) {
    if (!load_field(id, static_cast<uint16_t>(100 + i), tables[i])) continue;
    // The field's size bounds the count: a count of 10 with a 64-byte field reads 4 entries.
    const uint32_t n = std::min(counts[i], tables[i]->size / 16);
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* e = tables[i]->bytes() + k * 16;
      const auto src = static_cast<int32_t>(rd32(e));
      FontMapEntry x;
      // -2 has to be caught first, because pool_name would treat it as an offset outside the pool.
      x.source = src == -2 ? std::string("_Default_") : pool_name(pool, static_cast<uint32_t>(src));
      x.target = pool_name(pool, rd32(e + 4));
      x.source_size = static_cast<int16_t>(e[8] | e[9] << 8);
      x.target_size = static_cast<int16_t>(e[10] | e[11] << 8);
      x.flags = rd32(e + 12) & ~kFontMapRunMarks;
      if (x.source.empty() || x.target.empty()) continue;
      // Going through add_entry sorts the entries and folds duplicates, so the stored order need
      // not be sorted.
      add_entry(&g_map.tables[i], x);
    }
  }
  return 0;
}

int32_t fontmap_load_for_piece(int slot) {
  // While a map is loaded, a call for another slot changes nothing either; fontmap_reset or
  // fontmap_world_closed must come first.
  if (g_map.loaded) return 0;
  fontmap_reset();
  const uint16_t record = world_index_word(slot, kWorldFontMapWord);
  if (record) {
    const int32_t e = fontmap_load_record(rec_id(slot, record));
    // Has to precede charmap_load_piece, because the reset also calls charmap_reset. The result
    // returned below is that of the text file alone.
    if (e) fontmap_reset();
  }
  (void)charmap_load_piece(slot);
  char folder[300];
  program_folder_path(folder, sizeof folder, true);
  const std::string path = std::string(folder) + "FONTMAP.TXT";
  const int32_t e = fontmap_merge_file(path.c_str());
  // Set even when the file failed, so the next call does not read it again.
  g_map.loaded = true;
  g_map.loaded_slot = slot;
  return e;
}

void fontmap_world_closed(int slot) {
  // Leaves the tables in place for lookups; the next load empties them.
  if (g_map.loaded && slot == g_map.loaded_slot) g_map.loaded = false;
}

// Tries in turn an installed target of the source, an installed target of "_Default_", and the
// source's first target though it is not installed. Failing all three, the source name stays as
// the target and the result is 0.
int fontmap_lookup(std::string* target, int* size, int* translate, int target_platform, const char* source,
                   int source_platform) {
  if (translate) *translate = 1;
  const std::string src = source ? source : "";
  if (target) *target = src;
  const int table = table_of(source_platform, target_platform);
  if (table < 0) return 0;
  const std::vector<FontMapEntry>& t = g_map.tables[table];
  const FontMapEntry* first = fontmap_name_id(src.c_str(), false) >= 0 ? first_of(t, src) : nullptr;
  const FontMapEntry* chosen = first ? choose(t, src) : nullptr;
  if (!chosen) chosen = choose(t, "_Default_");
  if (!chosen) chosen = first;
  if (!chosen) return 0;
  if (target) *target = chosen->target;
  if (translate) *translate = (chosen->flags & kFontMapNoTranslate) ? 0 : 1;
  // Only an exact size of the chosen pair counts: with an entry 12 to 14, a size of 12 becomes 14
  // and 13 stays 13.
  if (size && *size > 0) {
    for (const FontMapEntry& e : t)
      if (e.source == chosen->source && e.target == chosen->target && e.source_size == *size && e.source_size) {
        *size = e.target_size;
        break;
      }
  }
  return 1;
}

// ---- byte order ---------------------------------------------------------------------------------
namespace {
void flip16(uint8_t* p) { std::swap(p[0], p[1]); }
void flip32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
}  // namespace

void fontmap_item_swap(uint16_t tag, uint8_t* d, uint16_t length, int direction, intptr_t) {
  if (!d) return;
  if (tag == 1 || tag == 3 || tag == 2) {
    // In the name pool only the first 8 bytes are numbers; the names after them must keep their
    // byte order.
    const uint32_t words = tag == 2 ? std::min<uint32_t>(length, 8) : length;
    for (uint32_t at = 0; at + 4 <= words; at += 4) flip32(d + at);
    return;
  }
  if (tag < 100 || tag > 199) return;
  // An incomplete entry at the end is left alone: a length of 20 converts one entry.
  for (uint32_t at = 0; at + 16 <= length; at += 16) {
    uint8_t* e = d + at;
    // The marks lie in the lowest byte of the flags, which is e[12] only in little-endian order.
    // They are therefore cleared before the flip on the way out and after it on the way in; 0x1E
    // becomes 0x02.
    if (direction != 1) e[12] = uint8_t(e[12] & ~kFontMapRunMarks);  // the marks, in this order
    flip32(e);
    flip32(e + 4);
    flip16(e + 8);
    flip16(e + 10);
    flip32(e + 12);
    if (direction == 1) e[12] = uint8_t(e[12] & ~kFontMapRunMarks);
  }
}
