// The character map (see charmap.h).
#include "presentation/text/charmap.h"

#include <cstring>

#include "foundation/errcodes.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/taglist.h"
#include "platform/win32/text.h"
#include "presentation/text/fontmap.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"

namespace {

// Index of the world word that holds the piece's font-map record number; a 0 there means the piece
// has none.
constexpr int kWorldFontMapWord = 37;

struct CharMap {
  // While false, charmap_table gives null, so translations change nothing, and reset and load
  // return an error.
  bool made = false;
  bool loaded = false;  // the tables hold entries and are reset before the next load
  // Full 256-byte tables let a byte index them directly. The lower half stays identity, because
  // both ways of filling them write only from 128 up.
  uint8_t tables[2][256];
  uint8_t flags = 0;
};
CharMap g_cm;

void identity(uint8_t* t) {
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
}

// Equal platforms also give -1, so translating text that is already in the right set does nothing.
int table_index(int from, int to) {
  if (from == kFontPlatformMac && to == kFontPlatformWin) return 0;
  if (from == kFontPlatformWin && to == kFontPlatformMac) return 1;
  return -1;
}

// 0xE8 is 0x80 + 0x40 + 0x20 + 0x08, all four switches tested at the end of this source; in
// double-byte mode all start off.
uint8_t default_flags() { return str_dbcs_mode() ? 0 : 0xE8; }

}  // namespace

int charmap_init() {
  identity(g_cm.tables[0]);
  identity(g_cm.tables[1]);
  g_cm.made = true;
  g_cm.loaded = false;
  g_cm.flags = default_flags();
  return 1;
}

// The tables keep their contents, but nothing reaches them until charmap_init makes them identity
// again.
void charmap_term() { g_cm.made = false; }

int32_t charmap_reset() {
  if (!g_cm.made) return kErrOutOfMemory;
  if (g_cm.loaded) {
    identity(g_cm.tables[0]);
    identity(g_cm.tables[1]);
    g_cm.loaded = false;
  }
  return 0;
}

namespace {
// True means that a table exists for the pair, not that a byte changed.
bool translate_for_script(char* text, int from, int to) {
  if (!g_cm.made || !charmap_table(from, to)) return false;
  charmap_translate_string(text, from, to);
  return true;
}
}  // namespace

void charmap_services_fill(PresentationServices* s) {
  s->charmap_translate = translate_for_script;
  s->charmap_active = charmap_has_flag08;
}

void charmap_set_flags(uint8_t flags) { g_cm.flags = flags; }

int32_t charmap_load_piece(int slot) {
  if (!g_cm.made) return kErrOutOfMemory;
  // The defaults go in first, so a piece without the property does not inherit the switches of the
  // one loaded before.
  g_cm.flags = default_flags();
  MemHandle h = node_prop_to_handle(node_id(slot, 1), 62);
  // kTagNoMemory is a marker and not a block, so it must be neither read nor freed.
  if (h && h != kTagNoMemory) {
    // An empty property keeps the defaults. The low three bits are dropped: 0xEF becomes 0xE8.
    if (mem_handle_size(h) >= 1) g_cm.flags = static_cast<uint8_t>(static_cast<const uint8_t*>(mem_addr(h))[0] & ~7u);
    mem_free_handle(h);
  }
  (void)charmap_reset();
  // The reset just before clears the last piece's entries; without it they would survive whenever
  // the record is 0 or a field is skipped below.
  const uint16_t record = world_index_word(slot, kWorldFontMapWord);
  for (int i = 0; i < 2 && record; ++i) {
    uint8_t field[256];
    const RecordId id = rec_id(slot, record);
    // Field 200 fills table 0 and field 201 table 1. Each stands alone: one that is missing or not
    // exactly 256 bytes leaves its own table identity.
    if (fg_get_size(id, static_cast<uint16_t>(200 + i)) != 256) continue;
    if (fg_get_block(id, static_cast<uint16_t>(200 + i), field, sizeof field) != 256) continue;
    std::memcpy(g_cm.tables[i] + 128, field + 128, 128);
  }
  g_cm.loaded = true;
  return 0;
}

void charmap_set_entry(int from, int to, int code, int value) {
  const int t = table_index(from, to);
  if (t < 0 || code < 128 || code > 255 || !g_cm.made) return;
  g_cm.tables[t][code] = static_cast<uint8_t>(value);
  // Marks the tables so that the next charmap_reset undoes this entry too.
  g_cm.loaded = true;
}

const uint8_t* charmap_table(int from, int to) {
  const int t = table_index(from, to);
  return (t < 0 || !g_cm.made) ? nullptr : g_cm.tables[t];
}

namespace {
// Translates the high bytes; the last byte written, 0 when none was.
uint8_t translate(char* bytes, size_t length, int from, int to) {
  const uint8_t* t = charmap_table(from, to);
  if (!t || !bytes) return 0;
  const bool dbcs = str_dbcs_mode();
  uint8_t last = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c < 128) continue;
    // A lead byte takes the next byte with it, even one of 128 or more, which must not be
    // translated alone. A lead byte at the very end just ends the loop.
    if (dbcs && IsDBCSLeadByte(c)) {
      ++i;  // the pair stays
      continue;
    }
    bytes[i] = static_cast<char>(t[c]);
    last = t[c];
  }
  return last;
}
}  // namespace

// Goes by length alone, so it also translates bytes after a NUL, unlike the string forms.
void charmap_translate_bytes(char* bytes, size_t length, int from, int to) { (void)translate(bytes, length, from, to); }

void charmap_translate_string(char* text, int from, int to) {
  if (text) (void)translate(text, std::strlen(text), from, to);
}

uint8_t charmap_translate_string_result(char* text, int from, int to) {
  return text ? translate(text, std::strlen(text), from, to) : 0;
}

void charmap_translate_handle_from(MemHandle h, size_t start, int from, int to) {
  if (!h) return;
  auto* p = static_cast<char*>(mem_addr(h));
  const size_t size = mem_handle_size(h);
  // The start check also keeps size - start from wrapping round; the translation then ends at the
  // first NUL or at the block's end.
  if (!p || start >= size) return;
  (void)translate(p + start, strnlen(p + start, size - start), from, to);
}

bool charmap_exists() { return g_cm.made; }

// Skips double-byte pairs just as translate does, so it counts exactly the bytes translate would
// pass through a table.
size_t charmap_count_high(const char* bytes, size_t length) {
  size_t n = 0;
  const bool dbcs = str_dbcs_mode();
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c < 128) continue;
    if (dbcs && IsDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

int charmap_has_high_chars(const char* text) { return text && charmap_count_high(text, std::strlen(text)) ? 1 : 0; }

bool charmap_has_flag08() { return g_cm.flags & 0x08; }
bool charmap_has_flag20() { return g_cm.flags & 0x20; }
bool charmap_has_flag40() { return g_cm.flags & 0x40; }
bool charmap_has_flag80() { return g_cm.flags & 0x80; }
