// Node titles and names.
//
// Invariants: the title pool, name pool, name table, hash table and title sets of a world are
// each loaded at most once and held until the world is released.
#include "storage/nodes/nodetitle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/world.h"

namespace {

// The index word holds a record number, and 0 there means the world has no such record, so the
// result is a null handle that callers treat as absent.
MemHandle load_word_record(int slot, int word) {
  const uint16_t rec = world_index_word(slot, word);
  return rec ? rec_load(rec_id(slot, rec)) : MemHandle{};
}

// The destination must hold kTitleCompareMax + 2 (412) bytes, the size each caller here declares.
void narrow(const char* src, char* dst) { str_narrow_copy(src, dst, kTitleCompareMax + 2, 0); }

}  // namespace

// Hashes the narrowed, lowercased text, so titles that differ only in case get the same value. A
// null title counts as empty.
int16_t title_hash(const char* title) {
  char t[kTitleCompareMax + 2];
  narrow(title ? title : "", t);
  CharLowerA(t);
  int16_t h = 0;
  for (const char* p = t; *p; p = CharNextA(p)) {
    const int c = static_cast<signed char>(*p);
    // Arithmetic wraps to 16 bits and bytes above 0x7F enter as negative numbers. "ab" gives 97,
    // then 98 + 4 * 97 + 0 = 486. CharNextA steps by whole characters, so a double-byte character
    // contributes its lead byte alone.
    h = int16_t(c + 4 * int32_t(h) + (h >> 14));
  }
  // A result of 0 becomes 1, so a table entry of 0 can never match a searched title.
  return h == 0 ? int16_t(1) : h;
}

// Fetches the two title sets before testing the pool, because world_translate_titles does nothing
// until the pending set is in memory. The sets are optional; only a missing pool gives 0.
int world_load_title_pool(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record) return 0;
  if (!w->titles_high) w->titles_high = load_word_record(slot, kIdxTitlesHigh);
  if (!w->titles_to_translate) w->titles_to_translate = load_word_record(slot, kIdxTitlesToTranslate);
  if (w->title_pool.block) return 1;
  MemHandle pool = load_word_record(slot, kIdxTitlePool);
  if (!pool) return 0;
  strpool_init_on(&w->title_pool, pool);
  return 1;
}

int world_load_name_table(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record) return 0;
  if (!w->name_table) w->name_table = load_word_record(slot, kIdxNameTable);
  return w->name_table ? 1 : 0;
}

int world_load_name_pool(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record) return 0;
  if (w->name_pool.block) return 1;
  MemHandle pool = load_word_record(slot, kIdxNamePool);
  if (!pool) return 0;
  strpool_init_on(&w->name_pool, pool);
  return 1;
}

// A 0 from here makes node_find_by_title walk the tree instead of scanning hashes.
int world_load_title_hashes(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->index_record || !world_index_word(slot, kIdxTitleHashes)) return 0;
  if (!w->title_hashes) w->title_hashes = load_word_record(slot, kIdxTitleHashes);
  return w->title_hashes ? 1 : 0;
}

// The record is released only if the record manager still holds this same handle. The field is
// cleared either way, so the next world_load_title_hashes loads it again.
void world_release_title_hashes(int slot) {
  WorldEntry* w = world_entry(slot);
  if (!w || !w->title_hashes) return;
  const RecordId id = rec_id(slot, world_index_word(slot, kIdxTitleHashes));
  if (rec_peek(id) == w->title_hashes) rec_release(id, 0);
  w->title_hashes = MemHandle{};
}

int world_translate_titles(int slot) {
  // Titles need translating only while the character map is active and the file names titles
  // that still await it (index word 39). Reading a title inside the walk below comes back here.
  static bool running = false;
  WorldEntry* w = world_entry(slot);
  if (running || !w || !w->titles_to_translate || !presentation_services().charmap_active()) return 1;
  if (!world_load_title_pool(slot) || !w->title_pool.block) return 1;
  running = true;
  const bool hashes = world_load_title_hashes(slot) != 0;
  std::vector<uint32_t> done;  // title offsets already translated (titles shared by several nodes)
  std::vector<char> text(65536);
  MemHandle set = w->titles_to_translate;
  const int32_t count = set_count(set);
  for (int32_t k = 1; k <= count; ++k) {
    const uint16_t number = set_get(set, uint32_t(k));
    const NodeId node = node_id(slot, number);
    const uint32_t offset = title_offset_of(node_header_word(node));
    // Pool strings are rewritten in place, so a second pass over a shared offset would translate
    // text that is already translated.
    if (!offset || std::binary_search(done.begin(), done.end(), offset)) continue;
    strpool_get(&w->title_pool, offset, text.data(), uint32_t(text.size()));
    const size_t len = std::strlen(text.data());
    if (presentation_services().charmap_translate(text.data(), 2, 1)) {
      // The translation keeps every character's length: the pool string is rewritten in place.
      uint8_t* b = strpool_lock(&w->title_pool);
      // The strict comparison leaves room for the terminator, which is not copied: the one already
      // in the pool stays.
      if (b && uint64_t(offset) + len < mem_handle_size(w->title_pool.block)) std::memcpy(b + offset, text.data(), len);
      strpool_unlock(&w->title_pool);
    }
    // The stored hash must follow the changed bytes, or a search for the new text would miss the
    // node. Entries take two bytes per node number, so node 7 sits at bytes 14 and 15.
    if (hashes && w->title_hashes) {
      uint8_t* h = mem_addr_as<uint8_t>(w->title_hashes);
      if (h && uint64_t(number) * 2 + 2 <= mem_handle_size(w->title_hashes))
        le::put16(h + size_t(number) * 2, uint16_t(title_hash(text.data())));
    }
    // One byte above 0x7F is enough to put the node number in this set.
    if (w->titles_high) {
      bool high = false;
      for (size_t i = 0; i < len && !high; ++i) high = static_cast<unsigned char>(text[i]) > 0x7F;
      if (high) (void)set_add(w->titles_high, number);
    }
    // Inserting at the upper bound keeps the list sorted, as the binary search above requires.
    done.insert(std::upper_bound(done.begin(), done.end(), offset), offset);
  }
  // The record number is read before the index word is zeroed. With that word at 0,
  // world_load_title_pool cannot fetch the set again, so the titles are not translated twice.
  const uint16_t rec = world_index_word(slot, kIdxTitlesToTranslate);
  if (rec && rec_peek(rec_id(slot, rec)) == w->titles_to_translate) rec_release(rec_id(slot, rec), 0);
  w->titles_to_translate = MemHandle{};
  world_set_index_word(slot, kIdxTitlesToTranslate, 0);
  running = false;
  return 1;
}

// Pending translation runs first, so text read at the returned offset is already translated; the
// offset itself does not change.
uint32_t node_title_offset(int slot, uint32_t header_word) {
  world_translate_titles(slot);
  // Bits 22 and 23 of the header word move down to bits 20 and 21 above the low 20 bits:
  // 0x00400010 gives 0x100010.
  return title_offset_of(header_word);
}

void node_title_text(NodeId, StrPool* pool, uint32_t offset, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  strpool_get(pool, offset, buffer, size);
}

// Returns the title offset when there is one, otherwise the node type from the top four bits, or a
// property value for type 13. Nodes numbered below 7 return their offset but leave the buffer
// empty.
int32_t node_get_title(NodeId node, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  const int slot = node_slot(node);
  const uint32_t word = node_header_word(node);
  const uint32_t offset = node_title_offset(slot, word);
  if (offset != 0) {
    if (node_number(node) < 7) return int32_t(offset);
    if (!world_load_title_pool(slot)) return 0;
    node_title_text(node, &world_entry(slot)->title_pool, offset, buffer, size);
    return int32_t(offset);
  }
  if ((word >> 28) != 13) return int32_t(word >> 28);
  // An untitled navigate icon: its default title comes from the presentation (not built yet).
  return node_get_prop(node, 0x2030520);
}

void node_get_name(NodeId node, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  const int slot = node_slot(node);
  if (node_number(node) < 7 || !world_load_name_table(slot)) return;
  WorldEntry* w = world_entry(slot);
  const uint8_t* p = mem_addr_as<uint8_t>(w->name_table);
  const uint32_t off = uint32_t(node_number(node)) * 4;
  if (!p || uint64_t(off) + 4 > mem_handle_size(w->name_table)) return;
  const uint32_t v = le::u32(p + off);
  // The pool offset is the upper 24 bits of the entry: 0x1205 gives 0x12. A value below 256
  // therefore has offset 0 and means no name.
  if (v < 256 || !world_load_name_pool(slot)) return;
  strpool_get(&w->name_pool, v >> 8, buffer, size);
}

namespace {

// Search state shared by both ways of searching. With a null `unique` the first match ends the
// search; otherwise it goes on until a second match or the end.
struct FindCtx {
  const char* t;
  uint16_t excluded;
  int* unique;
  NodeId first = 0;
};

// Returns 0 to stop the search.
int consider(FindCtx* c, NodeId node, const char* title) {
  char n[kTitleCompareMax + 2];
  narrow(title, n);
  // Equal hashes do not prove equal titles, so the narrowed texts are compared here, ignoring
  // case.
  if (lstrcmpiA(n, c->t) != 0) return 1;
  // The first match is kept even when a second one turns up; the second only sets `unique` back to
  // 0.
  if (!c->first) {
    c->first = node;
    if (!c->unique) return 0;
    *c->unique = 1;
    return 1;
  }
  *c->unique = 0;
  return 0;
}

}  // namespace

// Returns the node at which the callback gave 0, or 0 if the walk ran to its end. Nodes of type 0
// and untitled nodes are passed over without a call.
NodeId node_walk_titles(NodeId node, int mode, NodeTitleFn fn, void* arg) {
  const int slot = node_slot(node);
  if (!world_load_title_pool(slot)) return 0;
  // The lambda captures nothing, so that it converts to a plain function pointer; its state
  // travels through the walk's argument.
  struct Ctx {
    NodeTitleFn fn;
    void* arg;
    int slot;
  } ctx{fn, arg, slot};
  return node_walk(node, mode, [](NodeId n, void* a) -> int {
    auto* c = static_cast<Ctx*>(a);
    const uint32_t word = node_header_word(n);
    if ((word >> 28) == 0) return 1;
    const uint32_t off = node_title_offset(c->slot, word);
    if (off == 0) return 1;
    char title[kTitleCompareMax + 2];
    node_title_text(n, &world_entry(c->slot)->title_pool, off, title, sizeof title);
    return c->fn(n, title, c->arg);
  }, &ctx);
}

// Without a hash table the tree is walked from the root; with one, nodes are scanned in number
// order from 7. When several nodes share a title, the two ways may return different ones.
NodeId node_find_by_title(int slot, const char* text, uint16_t excluded, int* unique) {
  if (!world_load_title_pool(slot)) return 0;
  char t[kTitleCompareMax + 2];
  narrow(text ? text : "", t);
  FindCtx c{t, excluded, unique};
  if (unique) *unique = 0;
  if (!world_load_title_hashes(slot)) {
    const NodeId root = node_id(slot, world_is_library(slot) ? 2 : 1);
    node_walk_titles(root, 1, [](NodeId n, const char* title, void* a) -> int {
      auto* ctx = static_cast<FindCtx*>(a);
      if (node_number(n) == ctx->excluded) return 1;
      return consider(ctx, n, title);
    }, &c);
    return c.first;
  }
  WorldEntry* w = world_entry(slot);
  const int16_t h = title_hash(t);
  const uint32_t count = node_count(slot);
  for (uint32_t n = 7; n < count; ++n) {
    const uint8_t* p = mem_addr_as<uint8_t>(w->title_hashes);
    // A table shorter than the node count ends the scan at its last whole entry.
    if (!p || uint64_t(n) * 2 + 2 > mem_handle_size(w->title_hashes)) break;
    if (le::i16(p + n * 2) != h || n == excluded) continue;
    const NodeId id = node_id(slot, n);
    const uint32_t off = node_title_offset(slot, node_header_word(id));
    char title[kTitleCompareMax + 2];
    title[0] = 0;
    // A node without a title is compared as an empty string.
    if (off) node_title_text(id, &w->title_pool, off, title, sizeof title);
    if (!consider(&c, id, title)) break;
  }
  return c.first;
}
