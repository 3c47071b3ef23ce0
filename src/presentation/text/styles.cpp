// Text styles and font tables (see styles.h).
#include "presentation/text/styles.h"

#include "storage/records/recpack.h"
#include "storage/records/swap.h"

#include <algorithm>
#include <cstring>

#include "foundation/errcodes.h"
#include "foundation/memhandle.h"
#include "foundation/strings.h"
#include "platform/win32/window.h"
#include "presentation/text/fontmap.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"

namespace {

// Keeps one table of text styles per slot, and the font names and fonts that the tables share.
// Loading a slot reads its font map and then its style record, whose own font indices are turned
// into ids of the shared lists. Styles are then reached by 1-based number through one lookup that
// gives null for unused entries, and the getters, copying, comparing and font making build on it.
// The tables must be created first, and the shared lists are emptied once no slot is loaded any
// more. Byte-order conversion walks the same record layout in place.
constexpr uint16_t kInUse = 0x01;
// A temporary style is passed over when an equal style is looked for, so it is not handed out for
// sharing.
constexpr uint16_t kTemporary = 0x02;
constexpr int kWorldStyleWord = 25;
// Bytes of a stored style before its tab stops: the style number, 80 bytes of fields and a closing
// word.
constexpr int kStoredStyle = 84;

// The table of one slot. Freed styles keep their place in the list, since a style's number is its
// position and other records refer to it by number.
struct StyleTable {
  bool loaded = false;
  bool attempted = false;  // a load was tried since the file opened
  std::vector<TextStyle> styles;  // style n is element n - 1
  uint16_t flags = 0;
  uint16_t default_style = 0;
};
// Null until styles_init has run; every lookup then finds no table and reports nothing found.
StyleTable* g_tables = nullptr;

// One font under its Macintosh and Windows names, each at most 31 characters. The hashes must
// follow the names, so names are changed through set_name. Flags 0x10 and 0x20 tell which name the
// entry was added under, 0x80 that the Windows name was derived, and 0x40 that its characters need
// mapping.
struct FontNameEntry {
  char mac[32] = {};
  uint32_t mac_hash = 0;
  char win[32] = {};
  uint32_t win_hash = 0;
  uint16_t flags = 0;
};
// Shared by all slots. An id is a position plus one; entries are not removed singly, so ids hold
// until the whole list is cleared.
std::vector<FontNameEntry> g_names;

// A font together with the id of its name; the pair of name and size, or name and font number, is
// what the searches match.
struct FontEntry {
  FontRecord record;
  uint16_t font_name_id = 0;
};
std::vector<FontEntry> g_fonts;

int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint16_t ru16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The one check of slot numbers; null for a slot out of range or before the tables exist.
StyleTable* table(int slot) { return (g_tables && slot >= 0 && slot < kStyleSlots) ? &g_tables[slot] : nullptr; }

const TextStyle* cstyle(int number, int slot) { return style_get(number, slot); }

FontNameEntry* name_entry(int id) {
  return (id >= 1 && static_cast<size_t>(id) <= g_names.size()) ? &g_names[static_cast<size_t>(id) - 1] : nullptr;
}

char* name_of(FontNameEntry& e, int kind) { return kind == kFontNameMac ? e.mac : e.win; }
uint32_t& hash_of(FontNameEntry& e, int kind) { return kind == kFontNameMac ? e.mac_hash : e.win_hash; }

// The hash is taken from the stored copy, after any cut to 31 characters. A null name empties the
// field.
void set_name(FontNameEntry& e, int kind, const char* name) {
  char* dst = name_of(e, kind);
  std::memset(dst, 0, 32);
  if (name) std::strncpy(dst, name, 31);
  hash_of(e, kind) = fontname_hash(dst);
}

// Folds only the letters a to z, exactly as fontname_hash does; the two must agree, or equal names
// could be missed by hash.
bool same_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// A missing Windows name derived from the Macintosh name through the font map.
void derive_win_name(FontNameEntry& e) {
  // Does nothing once a Windows name exists, so it can be called before every use. When the font
  // map has no answer the entry stays unchanged and the next call tries again.
  if (e.win[0] || !e.mac[0]) return;
  std::string target;
  int size = 0, translate = 1;
  if (!fontmap_lookup(&target, &size, &translate, kFontPlatformWin, e.mac, kFontPlatformMac)) return;
  set_name(e, kFontNameWin, target.c_str());
  // Marks the name as derived and clears the mapping flag first, so that flag reflects this lookup
  // alone.
  e.flags = static_cast<uint16_t>((e.flags | 0x80) & ~0x40);
  if (translate) e.flags |= 0x40;
}

void free_tabs(TextStyle& s) {
  s.tabs.clear();
  s.tabs.shrink_to_fit();
  s.tab_count = 0;
}

bool link_ok(int slot, uint16_t target) {
  // These two slots take a target unchecked. Elsewhere it must be a valid node of type 13 whose
  // parent has node number 3.
  if (slot == 24 || slot == 25) return true;
  const NodeId n = node_id(slot, target);
  if (!target || !node_is_valid(n) || node_type(n) != 13) return false;
  return node_number(node_parent(n)) == 3;
}

// The stored font-name list: its entries' (Macintosh, Windows, flags) by 1-based index.
struct NameList {
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  // The narrow form; name_list switches both values to 128 for the wide one.
  uint32_t header = 4, entry = 64;
  bool wide = false;
  // Whole entries only: a narrow list of 134 bytes has (134 - 4) / 64 = 2, and the rest is
  // ignored.
  uint32_t count() const { return size > header ? (size - header) / entry : 0; }
};

NameList name_list(const uint8_t* p, uint32_t size) {
  NameList l{p, size};
  // A first word of -1 marks the wide form, whose entries also carry a flags word.
  if (size >= 2 && rd16(p) == -1) {
    l.header = 128;
    l.entry = 128;
    l.wide = true;
  }
  return l;
}

// Turns an index of the record's own list into a shared id, or 0. A name already known keeps its
// id, so styles of different slots can share one entry.
int fontname_from_list(const NameList& l, int index) {
  if (index < 1 || static_cast<uint32_t>(index) > l.count()) return 0;
  const uint8_t* e = l.p + l.header + static_cast<uint32_t>(index - 1) * l.entry;
  char mac[33] = {}, win[33] = {};
  std::memcpy(mac, e, 32);
  std::memcpy(win, e + 32, 32);
  // A stored name may fill all 32 bytes; this cuts it to the 31 that an entry can hold.
  mac[31] = win[31] = 0;
  const uint16_t flags = l.wide ? ru16(e + 64) : 16;
  // The Windows name decides the match when there is one, and the stored Macintosh name is then
  // written onto that entry. The Macintosh name is used for matching only in its absence.
  if (win[0]) {
    int id = fontname_find(kFontNameWin, win);
    if (!id) id = fontname_add(kFontNameWin, win);
    if (id) fontname_set(id, kFontNameMac, mac, flags);
    return id;
  }
  if (!mac[0]) return 0;
  int id = fontname_find(kFontNameMac, mac);
  if (!id) id = fontname_add(kFontNameMac, mac);
  if (id) fontname_set(id, kFontNameMac, mac, 16);
  return id;
}

struct FontList {
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  // The count is signed, and a negative one rejects every index in font_from_list.
  int count() const { return size >= 4 ? rd16(p) : 0; }
  uint32_t entry() const { return size >= 4 ? ru16(p + 2) : 0; }
};

int font_from_list(const FontList& l, int index, int name_id) {
  if (index < 1 || index > l.count() || l.entry() < 4) return 0;
  // Computed in 64 bits so a large index cannot wrap. With entries of 30 bytes, the third starts
  // at 4 + 2 * 30 = 64.
  const uint64_t at = 4 + static_cast<uint64_t>(index - 1) * l.entry();
  if (at + l.entry() > l.size) return 0;
  // The descriptor begins after the entry's leading word.
  const uint8_t* d = l.p + at + 2;
  const size_t n = l.entry() - 2;
  if (!font_desc_valid(d, n)) return 0;
  int by_number = 0;
  // The descriptor tells whether its key is a font number or a point size, and the search for an
  // existing font must use the same kind of key.
  const int key = font_desc_key(d, n, &by_number);
  if (int id = by_number ? font_table_find_by_number(name_id, key) : font_table_find_by_size(name_id, key)) return id;
  char face[32] = {};
  fontname_get(name_id, kFontNameWin, face, sizeof face);
  FontRecord r;
  if (!font_desc_to_record(d, n, face, &r)) return 0;
  // A font that carries neither origin flag is given 0x20.
  if (!(r.flags & 0x30)) r.flags |= 0x20;
  return font_table_add(name_id, r);
}

}  // namespace

uint32_t fontname_hash(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; p && *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Rotates right by 8 bits, then mixes in the folded character: "ab" gives 0x41, then
    // 0x41000042. The character is sign-extended, so one above 127 flips the upper 24 bits as
    // well.
    h = ((h >> 8) | (h << 24)) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

// ---- style tables ------------------------------------------------------------------------------
int styles_init() {
  // A second call keeps the existing tables. The allocation does not throw; failure shows in the
  // result.
  if (!g_tables) g_tables = new (std::nothrow) StyleTable[kStyleSlots]();
  return g_tables ? 1 : 0;
}

void styles_term() {
  delete[] g_tables;
  g_tables = nullptr;
  g_names.clear();
  g_fonts.clear();
}

// The styles are gathered in a separate list and put into the table only at the end, so a refused
// record leaves the old ones in place. Font names and fonts met before the refusal stay in the
// shared lists.
int32_t styles_read_record(int slot, const uint8_t* b, uint32_t n) {
  StyleTable* t = table(slot);
  if (!t) return kErrOutOfMemory;
  if (!b || n < 24 || rd16(b) != 19) return kErrFormatOld;
  const int count = rd16(b + 2);
  const uint32_t names_at = rd32(b + 6);
  const uint32_t fonts_from_names = rd32(b + 14);
  NameList names;
  FontList fonts;
  if (names_at >= 24 && names_at <= n) {
    // The font list is located relative to the name list, and the 64-bit sum keeps a damaged
    // offset from wrapping back into the record.
    const uint64_t fonts_at = uint64_t{names_at} + fonts_from_names;
    const uint32_t names_end = fonts_at <= n && fonts_at >= names_at ? static_cast<uint32_t>(fonts_at) : n;
    names = name_list(b + names_at, names_end - names_at);
    if (fonts_at <= n && fonts_from_names) fonts = FontList{b + fonts_at, static_cast<uint32_t>(n - fonts_at)};
  }
  // Styles may not run into the name list; without a usable name offset the end of the record is
  // the limit.
  const uint32_t styles_end = (names_at >= 24 && names_at <= n) ? names_at : n;
  std::vector<TextStyle> out;
  uint32_t at = 24;
  for (int i = 0; i < count; ++i) {
    if (at + kStoredStyle > styles_end) return kErrFormatOld;
    const uint8_t* s = b + at;
    const int number = rd16(s);
    // Numbers must rise, though gaps are allowed. After 1, 2 and 5 the list has five entries, with
    // 3 and 4 as fillers that keep style n at element n - 1; a further 4 would then be refused.
    if (number < 1 || number > 0x7FFF || static_cast<size_t>(number) <= out.size()) return kErrFormatOld;
    while (out.size() + 1 < static_cast<size_t>(number)) out.emplace_back();
    TextStyle x;
    const uint8_t* f = s + 2;
    x.defined = rd32(f);
    x.colour = rd32(f + 4);
    x.number_format = rd32(f + 8);
    x.entry_flags = ru16(f + 12);
    x.owner = ru16(f + 14);
    x.trigger = f[16];
    x.reserved1 = f[17];
    x.face_bits = ru16(f + 18);
    x.alignment = ru16(f + 20);
    x.first_indent = rd16(f + 22);
    x.left_indent = rd16(f + 24);
    x.right_indent = rd16(f + 26);
    x.tab_count = rd16(f + 28);
    x.cursor = rd16(f + 30);
    x.reserved2 = rd16(f + 32);
    x.link_target = ru16(f + 34);
    const int stored_name = ru16(f + 36);
    const int stored_font = ru16(f + 38);
    std::memcpy(x.reserved3, f + 40, 40);
    x.reserved4 = rd16(s + 82);
    at += kStoredStyle;
    if (x.tab_count < 0) return kErrFormatOld;
    // The tab stops follow the entry at two bytes each, so a style with 3 tabs takes 84 + 6 = 90
    // bytes. The negative count is ruled out first because this sum is unsigned.
    if (at + 2u * static_cast<uint32_t>(x.tab_count) > styles_end) return kErrFormatOld;
    for (int k = 0; k < x.tab_count; ++k) x.tabs.push_back(rd16(b + at + 2 * k));
    at += 2u * static_cast<uint32_t>(x.tab_count);
    if (x.defined & (kStyleFont | kStyleSize)) {
      // The name must be resolved before the font, whose search is limited to fonts of that name
      // id.
      x.font_name_id = static_cast<uint16_t>(stored_name ? fontname_from_list(names, stored_name) : 0);
      x.font_id = static_cast<uint16_t>(stored_font ? font_from_list(fonts, stored_font, x.font_name_id) : 0);
      // The size is taken from the font found; the stored style has no size field of its own.
      if (FontRecord* r = font_table_get(x.font_id)) x.size = static_cast<uint16_t>(font_point_size(r));
    } else {
      x.font_name_id = x.font_id = 0;
    }
    if (x.defined & kStyleLink) {
      // A link whose target does not check out is removed altogether, bit and number, so the style
      // no longer counts as a linking one.
      if (!link_ok(slot, x.link_target)) {
        x.link_target = 0;
        x.defined &= ~kStyleLink;
      }
    } else {
      x.link_target = 0;
    }
    // Bit 0 of the table's flags notes that some style has either of these flags; it is kept when
    // the stored flags are taken over below.
    if (x.entry_flags & 0x24) t->flags |= 1;
    out.push_back(std::move(x));
  }
  if (!out.empty()) out[0].defined &= ~(0x01000000u | 0x02000000u | 0x04000000u | 0x10000000u);
  t->flags = static_cast<uint16_t>(rd16(b + 4) | (t->flags & 1));
  t->default_style = ru16(b + 18);
  // From here on, pointers from earlier style_get calls on this slot are no longer valid.
  t->styles = std::move(out);
  t->loaded = true;
  return 0;
}

int32_t styles_load(int slot) {
  StyleTable* t = table(slot);
  if (!t) return kErrOutOfMemory;
  // Set before anything can fail, so styles_ensure_loaded does not repeat a failed load on every
  // call.
  t->attempted = true;
  // The font map must be in place first, because matching the record's font names may derive
  // Windows names through it.
  if (int32_t e = fontmap_load_for_piece(slot)) return e;
  const uint16_t number = world_index_word(slot, kWorldStyleWord);
  if (!number) return kErrMissingRecord;
  const RecordId id = rec_id(slot, number);
  MemHandle h = rec_load(id);
  if (!h) return kErrMissingRecord;
  const int32_t e = styles_read_record(slot, static_cast<const uint8_t*>(mem_addr(h)), mem_handle_size(h));
  // Released whether or not the record was accepted; the styles hold copies and no pointers into
  // it.
  rec_release(id, 0);
  return e;
}

// Loads at most once until the slot is unloaded, which resets both flags.
void styles_ensure_loaded(int slot) {
  StyleTable* t = table(slot);
  if (t && !t->loaded && !t->attempted) (void)styles_load(slot);
}

void styles_unload(int slot) {
  fontmap_world_closed(slot);
  StyleTable* t = table(slot);
  if (!t) return;
  *t = StyleTable{};
  // Styles of a slot that is still loaded hold ids into the shared lists, so those are cleared
  // only when no table is loaded.
  for (int i = 0; i < kStyleSlots; ++i)
    if (g_tables[i].loaded) return;
  g_names.clear();
  g_fonts.clear();
}

int style_default(int slot) {
  const StyleTable* t = table(slot);
  return t ? t->default_style : 0;
}

int style_count(int slot) {
  const StyleTable* t = table(slot);
  // Counts freed entries and gaps too: this is the highest style number, not the number of styles
  // in use.
  return t ? static_cast<int>(t->styles.size()) : 0;
}

// Null for a freed style as well as for a number out of range. The pointer leads into the table's
// list, so it must not be kept across style_new, which can move that list.
TextStyle* style_get(int number, int slot) {
  StyleTable* t = table(slot);
  if (!t || number < 1 || static_cast<size_t>(number) > t->styles.size()) return nullptr;
  TextStyle& s = t->styles[static_cast<size_t>(number) - 1];
  return (s.entry_flags & kInUse) ? &s : nullptr;
}

int style_new(uint16_t owner, int slot) {
  StyleTable* t = table(slot);
  if (!t) return 0;
  // The lowest free number is used again: with styles 1 to 4 and 3 freed, the result is 3.
  size_t i = 0;
  while (i < t->styles.size() && (t->styles[i].entry_flags & kInUse)) ++i;
  if (i == t->styles.size()) {
    // Style numbers are stored in signed 16-bit fields, so the table stops at 0x7FFF.
    if (t->styles.size() >= 0x7FFF) return 0;
    t->styles.emplace_back();
  }
  t->styles[i] = TextStyle{};
  t->styles[i].entry_flags = 0x81;
  t->styles[i].owner = owner;
  // Marks the table as loaded even if no record was read, so that a later styles_ensure_loaded
  // does not replace the new style with the stored table.
  t->loaded = true;
  return static_cast<int>(i) + 1;
}

int style_new_temporary(uint16_t owner, int slot) {
  const int n = style_new(owner, slot);
  // When no style could be made the number is 0, which the lookup turns away.
  style_set_temporary(n, slot, true);
  return n;
}

void style_set_temporary(int number, int slot, bool on) {
  if (TextStyle* s = style_get(number, slot))
    s->entry_flags = static_cast<uint16_t>(on ? s->entry_flags | kTemporary : s->entry_flags & ~kTemporary);
}

// The entry stays and its number may be given out again, so no text should still refer to it.
// Freeing twice does nothing.
void style_free(int number, int slot) {
  if (TextStyle* s = style_get(number, slot)) {
    free_tabs(*s);
    s->entry_flags = static_cast<uint16_t>(s->entry_flags & ~kInUse);
  }
}

namespace {
// A field of a style in use, or 0.
template <typename T>
T field_of(int n, int slot, T TextStyle::*member) {
  // The value is returned whether or not the style defines that attribute; a caller who needs to
  // know asks style_get_defined.
  const TextStyle* s = cstyle(n, slot);
  return s ? s->*member : T{};
}
}  // namespace

uint32_t style_get_defined(int n, int slot) { return field_of(n, slot, &TextStyle::defined); }
int style_get_style_bits(int n, int slot) { return field_of(n, slot, &TextStyle::face_bits); }
uint32_t style_get_colour(int n, int slot) { return field_of(n, slot, &TextStyle::colour); }
uint32_t style_get_number_format(int n, int slot) { return field_of(n, slot, &TextStyle::number_format); }
int style_get_trigger(int n, int slot) { return field_of(n, slot, &TextStyle::trigger); }
int style_get_alignment(int n, int slot) { return field_of(n, slot, &TextStyle::alignment); }
int style_get_first_indent(int n, int slot) { return field_of(n, slot, &TextStyle::first_indent); }
int style_get_left_indent(int n, int slot) { return field_of(n, slot, &TextStyle::left_indent); }
int style_get_right_indent(int n, int slot) { return field_of(n, slot, &TextStyle::right_indent); }
// The list belongs to the style and changes with it; null when the style is not in use.
const std::vector<int32_t>* style_get_tabs(int n, int slot) {
  const TextStyle* s = cstyle(n, slot);
  return s ? &s->tabs : nullptr;
}
int style_get_size(int n, int slot) { return field_of(n, slot, &TextStyle::size); }
int style_get_link_target(int n, int slot) {
  const TextStyle* s = cstyle(n, slot);
  // Unlike the plain getters, this one gives 0 unless the style defines a link, so a leftover
  // number is not taken for one.
  return s && (s->defined & kStyleLink) ? s->link_target : 0;
}
int style_get_cursor(int n, int slot) {
  const TextStyle* s = cstyle(n, slot);
  return s && (s->defined & kStyleCursor) ? s->cursor : 0;
}
void style_font_name(int n, int slot, char* out, int size) {
  if (!out || size <= 0) return;
  *out = 0;
  if (const TextStyle* s = cstyle(n, slot)) fontname_get(s->font_name_id, kFontNameWin, out, size);
}
int style_font_id(int n, int slot) {
  const TextStyle* s = cstyle(n, slot);
  // A style that defines only a size reports 0 here even if it holds a font id.
  return s && (s->defined & kStyleFont) ? s->font_id : 0;
}

void style_set_attr_bits(int n, int slot, uint32_t bits, uint32_t values) {
  TextStyle* s = style_get(n, slot);
  if (!s) return;
  // Only face attributes can be changed this way; values for bits not asked for are ignored. For
  // two face bits 1 and 2, bits 3 with values 1 turns the first on and the second off, and both
  // count as defined.
  bits &= kStyleFaceBits;
  s->face_bits = static_cast<uint16_t>((s->face_bits & ~bits) | (values & bits));
  s->defined |= bits;
}

void style_clear_attr(int n, int slot, uint32_t mask) {
  TextStyle* s = style_get(n, slot);
  if (!s) return;
  // Undefining an attribute mostly leaves its old value behind; only the tab list and the font ids
  // are cleared with it.
  s->defined &= ~mask;
  if (mask & kStyleTabs) free_tabs(*s);
  if (mask & kStyleFont) s->font_name_id = s->font_id = 0;
}

// Carries over just the attributes that the source defines; the rest of the target stays. Nothing
// happens if either style is unused or both are the same.
void style_copy_defined(int from, int to, int slot) {
  const TextStyle* a = cstyle(from, slot);
  TextStyle* b = style_get(to, slot);
  if (!a || !b || a == b) return;
  const uint32_t m = a->defined;
  // Replaces only the bits the source defines: a target with bits 101 and a source defining just
  // 010, set, gives 111.
  b->face_bits = static_cast<uint16_t>((b->face_bits & ~(m & kStyleFaceBits)) | (a->face_bits & m & kStyleFaceBits));
  if (m & kStyleFont) b->font_name_id = a->font_name_id;
  if (m & kStyleSize) b->size = a->size;
  // A font id stands for a name and a size together. It is copied when both come from the source;
  // when only one does, the target's id would no longer match and becomes 0.
  if ((m & kStyleFont) && (m & kStyleSize))
    b->font_id = a->font_id;
  else if (m & (kStyleFont | kStyleSize))
    b->font_id = 0;
  if (m & kStyleColour) b->colour = a->colour;
  if (m & kStyleNumberFormat) b->number_format = a->number_format;
  if (m & kStyleAlign) b->alignment = a->alignment;
  if (m & kStyleFirstIndent) b->first_indent = a->first_indent;
  if (m & kStyleLeftIndent) b->left_indent = a->left_indent;
  if (m & kStyleRightIndent) b->right_indent = a->right_indent;
  if (m & kStyleTabs) {
    b->tabs = a->tabs;
    b->tab_count = a->tab_count;
  }
  if (m & kStyleCursor) b->cursor = a->cursor;
  if (m & kStyleTrigger) b->trigger = a->trigger;
  if (m & kStyleLink) b->link_target = a->link_target;
  b->defined |= m;
}

// Applied in order, so where two styles of the set define the same attribute the later one wins.
void style_merge_set(const std::vector<int>& set, int to, int slot) {
  for (int s : set) style_copy_defined(s, to, slot);
}

uint32_t style_diff(int na, int slot_a, int nb, int slot_b) {
  const TextStyle* a = cstyle(na, slot_a);
  const TextStyle* b = cstyle(nb, slot_b);
  // With one style missing, everything the other defines counts as different.
  if (!a || !b) return (a ? a->defined : 0) | (b ? b->defined : 0);
  // Starts with the attributes that only one side defines; the checks below add those that both
  // define with unequal values. Sizes 10 and 12, with a colour on one side only, give the size and
  // colour bits.
  uint32_t d = a->defined ^ b->defined;
  const uint32_t both = a->defined & b->defined;
  auto check = [&](uint32_t bit, bool differ) {
    if ((both & bit) && differ) d |= bit;
  };
  check(kStyleFont, a->font_name_id != b->font_name_id);
  check(kStyleSize, a->size != b->size);
  check(kStyleTrigger, a->trigger != b->trigger);
  check(kStyleNumberFormat, a->number_format != b->number_format);
  check(kStyleColour, a->colour != b->colour);
  check(kStyleAlign, a->alignment != b->alignment);
  check(kStyleFirstIndent, a->first_indent != b->first_indent);
  check(kStyleLeftIndent, a->left_indent != b->left_indent);
  check(kStyleRightIndent, a->right_indent != b->right_indent);
  check(kStyleCursor, a->cursor != b->cursor);
  check(kStyleTabs, a->tabs != b->tabs);
  // Each face bit is tested by itself, so the result names exactly the ones that differ.
  for (uint32_t bit = 1; bit <= 0x40; bit <<= 1) check(bit, (a->face_bits & bit) != (b->face_bits & bit));
  // Between tables of two slots a link defined on one side only is not reported.
  if (slot_a != slot_b) d &= ~kStyleLink;
  return d;
}

// The lowest-numbered other style in use that has the same owner and shows no difference, or 0.
// Temporary styles and the table's default are not offered, so a caller that frees its own copy is
// not left with one of those.
int style_find_equal(int number, int slot) {
  const TextStyle* s = cstyle(number, slot);
  const StyleTable* t = table(slot);
  if (!s || !t) return 0;
  for (size_t i = 0; i < t->styles.size(); ++i) {
    const int other = static_cast<int>(i) + 1;
    const TextStyle& o = t->styles[i];
    if (other == number || !(o.entry_flags & kInUse) || (o.entry_flags & kTemporary)) continue;
    // Comparing the sets of defined attributes first spares the full comparison for most
    // candidates that cannot match.
    if (other == t->default_style || o.owner != s->owner || o.defined != s->defined) continue;
    if (style_diff(number, slot, other, slot) == 0) return other;
  }
  return 0;
}

namespace {
constexpr int kFaceUnderline = 4;
}  // namespace

bool style_make_font(int number, int slot, FontHandle* out) {
  const TextStyle* s = cstyle(number, slot);
  FontRecord* r = s ? font_table_get(s->font_id) : nullptr;
  if (!r) return false;
  // Works on a copy because the record is shared by every style with this font id, while the face
  // bits belong to one style.
  FontRecord copy = *r;
  copy.style_bits = static_cast<int16_t>(s->face_bits & 7);
  // Double-byte text draws its underline itself (text_draw_underline), below the baseline.
  if (str_dbcs_mode()) copy.style_bits = static_cast<int16_t>(copy.style_bits & ~kFaceUnderline);
  return font_create(copy, out);
}

// Makes the style's font for this one measurement, so measuring many pieces of text repeats that
// cost. Gives 0 without a device context or a font.
int style_text_width(HDC dc, int number, int slot, const char* text, int length) {
  FontHandle f;
  if (!dc || !style_make_font(number, slot, &f)) return 0;
  HGDIOBJ old = SelectObject(dc, f.font);
  const int w = text_width(dc, text, length);
  // The old font goes back first, because GDI does not delete a font that is still selected into a
  // device context.
  SelectObject(dc, old);
  font_delete(&f);
  return w;
}

namespace {
const FontRecord* style_record(int number, int slot) {
  const TextStyle* s = cstyle(number, slot);
  return s ? font_table_get(s->font_id) : nullptr;
}
}  // namespace

int style_font_metric_a(HDC, int number, int slot, int kind) {
  const FontRecord* r = style_record(number, slot);
  // The figure comes from the font record, so no device context is needed; an unused style or one
  // without a font gives 0.
  return r ? font_ascent(*r, kind) : 0;
}
int style_font_metric_b(HDC, int number, int slot, int kind) {
  const FontRecord* r = style_record(number, slot);
  return r ? font_descent(*r, kind) : 0;
}
int style_font_metric_c(HDC, int number, int slot, int kind) {
  const FontRecord* r = style_record(number, slot);
  return r ? font_leading(*r, kind) : 0;
}

int style_maps_chars(int number, int slot, int default_value) {
  const TextStyle* s = cstyle(number, slot);
  // A style that names no font cannot tell, so the caller's default decides; the packed text
  // reader passes 1 and so maps such text.
  if (!s || !(s->defined & kStyleFont)) return default_value;
  return (fontname_flags(s->font_name_id) & 0x40) ? 1 : 0;
}

// ---- font names --------------------------------------------------------------------------------
int fontname_add(int kind, const char* name) {
  // Does not look for an existing entry; a caller that wants names to be unique searches with
  // fontname_find first.
  if (!name || !*name || g_names.size() >= 0x7FFF) return 0;
  FontNameEntry e;
  set_name(e, kind, name);
  e.flags = kind == kFontNameWin ? 0x20 : 0x10;
  g_names.push_back(e);
  return static_cast<int>(g_names.size());
}

void fontname_set(int id, int kind, const char* name, uint16_t flags) {
  FontNameEntry* e = name_entry(id);
  if (!e) return;
  set_name(*e, kind, name);
  // Flags of 0 mean that the entry keeps the ones it has.
  if (flags) e->flags = flags;
}

int fontname_find(int kind, const char* name) {
  if (!name) return 0;
  // Missing Windows names are filled in first, so an entry read with only a Macintosh name can
  // still be found by its Windows name.
  for (FontNameEntry& e : g_names) derive_win_name(e);
  const uint32_t h = fontname_hash(name);
  for (size_t i = 0; i < g_names.size(); ++i) {
    FontNameEntry& e = g_names[i];
    // The hash rules out most entries quickly; the comparison is still needed, as different names
    // can share a hash.
    if (hash_of(e, kind) == h && same_nocase(name_of(e, kind), name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

void fontname_get(int id, int kind, char* out, int size) {
  if (!out || size <= 0) return;
  *out = 0;
  FontNameEntry* e = name_entry(id);
  if (!e) return;
  // A name asked for in the Windows form may have to be derived now; an unknown id has already
  // left the output empty.
  if (kind == kFontNameWin) derive_win_name(*e);
  std::strncpy(out, name_of(*e, kind), static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
}

uint16_t fontname_flags(int id) {
  FontNameEntry* e = name_entry(id);
  if (!e) return 0;
  // Deriving the name also settles the mapping flag, so it has to come before the flags are read.
  derive_win_name(*e);
  return e->flags;
}

void fontname_set_flags(int id, uint16_t keep, uint16_t flags) {
  // Bits in keep survive and the new ones are added: flags 0x50 with keep 0x10 and new flags 0x20
  // give 0x30.
  if (FontNameEntry* e = name_entry(id)) e->flags = static_cast<uint16_t>((e->flags & keep) | flags);
}

int fontname_count() { return static_cast<int>(g_names.size()); }

bool fontname_other_name(const char* win_name, std::string* mac_name) {
  // Searches only Windows names already present and derives none. The Macintosh name handed back
  // may be empty.
  const uint32_t h = fontname_hash(win_name);
  for (FontNameEntry& e : g_names)
    if (e.win_hash == h && same_nocase(e.win, win_name)) {
      *mac_name = e.mac;
      return true;
    }
  return false;
}

// ---- fonts -------------------------------------------------------------------------------------
int font_table_add(int font_name_id, const FontRecord& r) {
  // Like fontname_add, this adds without searching; font_from_list looks for a matching font
  // beforehand.
  if (g_fonts.size() >= 0x7FFF) return 0;
  g_fonts.push_back(FontEntry{r, static_cast<uint16_t>(font_name_id)});
  return static_cast<int>(g_fonts.size());
}

int font_table_find_by_size(int font_name_id, int point_size) {
  for (size_t i = 0; i < g_fonts.size(); ++i)
    if (g_fonts[i].font_name_id == font_name_id && font_point_size(&g_fonts[i].record) == point_size)
      return static_cast<int>(i) + 1;
  return 0;
}

int font_table_find_by_number(int font_name_id, int font_number) {
  for (size_t i = 0; i < g_fonts.size(); ++i)
    if (g_fonts[i].font_name_id == font_name_id && g_fonts[i].record.font_number == font_number)
      return static_cast<int>(i) + 1;
  return 0;
}

// The pointer is good until a font is added or the list is cleared, since adding may move the
// records.
FontRecord* font_table_get(int id) {
  return (id >= 1 && static_cast<size_t>(id) <= g_fonts.size()) ? &g_fonts[static_cast<size_t>(id) - 1].record
                                                                : nullptr;
}

int font_table_count() { return static_cast<int>(g_fonts.size()); }

// ---- byte order -----------------------------------------------------------------------------
namespace {
void flip16(uint8_t* p) { std::swap(p[0], p[1]); }
void flip32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
// Reads a field in the program's order while converting: before flipping when it came in the
// other order, after flipping when it goes out.
uint32_t take32(uint8_t* p, bool from_foreign) {
  if (from_foreign) flip32(p);
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  if (!from_foreign) flip32(p);
  return v;
}
// Incoming bytes 00 05 are turned to 05 00 and give 5; outgoing 05 00 gives 5 and is left as 00
// 05. The result is signed, which the test for -1 relies on.
int take16(uint8_t* p, bool from_foreign) {
  if (from_foreign) flip16(p);
  const int v = int16_t(uint16_t(p[0] | p[1] << 8));
  if (!from_foreign) flip16(p);
  return v;
}
}  // namespace

// Follows the layout that styles_read_record reads, taking each count and offset in readable form
// while converting it. On an error, the part already walked stays converted.
int32_t styles_record_swap(uint8_t* b, uint32_t n, bool from_foreign) {
  if (!b || n < 24) return kErrFormatOld;
  take16(b, from_foreign);
  const int count = take16(b + 2, from_foreign);
  take16(b + 4, from_foreign);
  const uint32_t names_at = take32(b + 6, from_foreign);
  take32(b + 10, from_foreign);
  const uint32_t fonts_from_names = take32(b + 14, from_foreign);
  // The last three words of the 24-byte header, the default style among them.
  for (int k = 18; k < 24; k += 2) take16(b + k, from_foreign);
  const uint32_t styles_end = names_at >= 24 && names_at <= n ? names_at : n;
  uint32_t at = 24;
  for (int i = 0; i < count; ++i) {
    if (at + kStoredStyle > styles_end) return kErrFormatOld;
    uint8_t* s = b + at;
    take16(s, from_foreign);
    for (int k = 0; k < 3; ++k) take32(s + 2 + 4 * k, from_foreign);
    // The two bytes at 18 and 19 are single-byte fields, so the words go on at 20.
    take16(s + 14, from_foreign);
    take16(s + 16, from_foreign);
    int tabs = 0;
    for (int k = 0; k < 11; ++k) {
      const int v = take16(s + 20 + 2 * k, from_foreign);
      // The sixth word lies at 20 + 2 * 5 = 30, where the reader finds the tab count at f + 28. It
      // is needed to step over the tabs to the next style.
      if (k == 5) tabs = v;  // the tab count
    }
    at += kStoredStyle;
    if (tabs < 0 || at + 2u * uint32_t(tabs) > styles_end) return kErrFormatOld;
    for (int k = 0; k < tabs; ++k) take16(b + at + 2 * k, from_foreign);
    at += 2u * uint32_t(tabs);
  }
  // Without room for a name list there is nothing more to convert, and that is not an error.
  if (names_at < 24 || uint64_t(names_at) + 4 > n) return 0;
  // The font-name list: its header, and in the wide form the flags word of each entry.
  const int first = take16(b + names_at, from_foreign);
  // The marker -1 has two equal bytes and reads the same in both orders.
  const bool wide = first == -1;
  // Only the narrow header has a second word here. The names themselves are bytes and need no
  // turning.
  if (!wide) take16(b + names_at + 2, from_foreign);
  const uint32_t header = wide ? 128 : 4, entry = wide ? 128 : 64;
  const uint64_t fonts_at = uint64_t(names_at) + fonts_from_names;
  const uint32_t names_end = fonts_from_names && fonts_at <= n ? uint32_t(fonts_at) : n;
  if (wide && uint64_t(names_at) + header <= names_end) {
    for (uint64_t e = uint64_t(names_at) + header; e + entry <= names_end; e += entry) take16(b + e + 64, from_foreign);
  }
  if (!fonts_from_names || fonts_at + 4 > n) return 0;
  // The font list: its count and entry size, then each entry's leading word and descriptor.
  uint8_t* f = b + fonts_at;
  const int fonts = take16(f, from_foreign);
  const int size = take16(f + 2, from_foreign);
  // An empty list is fine whatever its entry size. Otherwise an entry must hold at least its
  // leading word and two more bytes, which keeps size - 2 below positive.
  if (fonts < 0 || size < 4) return fonts == 0 ? 0 : kErrFormatOld;
  for (int k = 0; k < fonts; ++k) {
    const uint64_t e = fonts_at + 4 + uint64_t(k) * uint32_t(size);
    if (e + uint32_t(size) > n) return kErrFormatOld;
    take16(b + e, from_foreign);
    font_desc_swap(b + e + 2, size_t(size - 2), from_foreign);
  }
  return 0;
}

bool styles_swap_register() {
  // The font-map record (type 40) goes with the styles: its groups convert one by one.
  swap_register_font_desc(fontmap_item_swap);
  // Type 19 is also the first word that styles_read_record demands. A record without a body has
  // nothing to convert and succeeds; direction 1 means it arrives in the other byte order.
  return swap_register_type(19, [](RecordBody* body, int direction) -> int32_t {
    if (!body || !body->body) return 0;
    auto* p = static_cast<uint8_t*>(GlobalLock(body->body));
    if (!p) return kErrFormatOld;
    const int32_t r = styles_record_swap(p, uint32_t(GlobalSize(body->body)), direction == 1);
    GlobalUnlock(body->body);
    return r;
  });
}
