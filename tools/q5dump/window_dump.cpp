// q5dump --window (window_dump.h).
#include "window_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "shell/cli.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recfile.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"

namespace {

// The root's window settings (class-2 bit fields of its type area) and its stored rectangle.
constexpr uint32_t kPropSize = 0x20004F0, kPropTitleBar = 0x2000102, kPropMenuBar = 0x2000204,
                   kPropOverlay = 0x2010640, kPropCentre = 0x2080780, kPropClassic = 0x20A0204;
// Four 16-bit words: the position, then the client width and height.
constexpr uint16_t kTagWindowRect = 21;
// The user records: record 1 holds the engine modules' blocks as fields by module slot; the
// window-state module is slot 13 with a block of 22 bytes.
constexpr uint16_t kModuleRecord = 1, kWindowSlot = 13, kWindowBlockBytes = 22;
// A saved display member: its 50-byte header; an icon object ends with a 170-byte tail.
constexpr uint32_t kMemberHeader = 50, kIconTail = 170;

// Only the low 16 bits of the code count. Several codes share a size: 3, 10 and 12 all give 640 x
// 480.
std::string size_text(int code) {
  switch (int16_t(code)) {
    case 0: return "512 x 342";
    case 1: return "the screen";
    case 2: return "the stored rectangle's size";
    case 3: case 10: case 12: return "640 x 480";
    case 4: return "640 x 350";
    case 5: return "800 x 600";
    case 6: return "1024 x 768";
    case 7: case 11: return "512 x 384";
    case 8: case 9: return "640 x 400";
    case 13: return "640 x 870";
    case 14: return "832 x 624";
    case 15: return "1152 x 870";
    default: return "unknown, as code 2";
  }
}

// Reads the four kind bytes that lie 32 bytes before the slot's header offset. Without an open
// file they stay zero and the kind is 0.
uint32_t file_kind(int slot) {
  RecordFileSlot* s = rec_slot_open(slot);
  uint8_t raw[4] = {};
  if (s && s->has_file) (void)rec_file_read_at(nullptr, &s->file, raw, 4, int64_t(s->header_offset) - 32);
  return le::u32(raw);
}

// Attaches the slot's world just long enough to print the root's settings. False means that
// nothing was printed, and window_dump then reports the error.
bool show_placement(int slot, bool library) {
  if (world_attach(slot) != 0) return false;
  if (library) world_set_library(slot, 1);
  const NodeId root = node_id(slot, 1);
  // A library never counts as having a window, even if it has a node 1.
  const bool ok = !library && node_is_valid(root);
  if (ok) {
    // Properties are cut to signed 16 bits, so 0xFFFF shows as -1.
    auto prop = [root](uint32_t id) { return int(int16_t(node_get_prop(root, id))); };
    const int code = prop(kPropSize);
    std::printf("window: size code %d (%s), title bar %d, menu bar %d, menu overlay %d, centre %d, classic metrics %d\n",
                code, size_text(code).c_str(), prop(kPropTitleBar), prop(kPropMenuBar), prop(kPropOverlay),
                prop(kPropCentre), prop(kPropClassic));
    uint16_t len = 0;
    if (void* data = node_prop_lock(root, kTagWindowRect, &len)) {
      const auto* p = static_cast<const uint8_t*>(data);
      if (len >= 8)
        std::printf("stored rectangle (property 21): at (%d, %d), client size %d x %d\n", le::i16(p), le::i16(p + 2),
                    le::i16(p + 4), le::i16(p + 6));
      else
        std::printf("stored rectangle (property 21): %u bytes (damaged: 8 expected)\n", len);
      // Pairs with the lock for a short property as well, and has to come before the world is
      // released.
      node_prop_unlock(root, kTagWindowRect, 0, data);
    } else {
      std::printf("stored rectangle (property 21): none (position (0, 0), centred)\n");
    }
  }
  // Reached for a library or an invalid root too; only a failed attach returns without it.
  world_release(slot);
  return ok;
}

// A user-records block by number: its bytes; false when it is not in the file.
bool load_block(int slot, uint16_t number, std::vector<uint8_t>* out) {
  // Cleared first, so that a false result leaves no bytes of an earlier block.
  out->clear();
  if (!number) return false;
  const RecordId id = rec_id(slot, number);
  RecordDirEntry e;
  if (!rec_dir_lookup(id, &e, nullptr)) return false;
  // A block of no bytes exists all the same: it counts as found, and the display list then prints
  // as empty, not missing.
  if (e.unpacked_length == 0) return true;
  MemHandle h = rec_load(id);
  if (!h) return false;
  const auto* p = mem_addr_as<uint8_t>(h);
  // The handle's size and the directory's length may differ; the smaller one keeps the copy inside
  // both.
  const size_t n = std::min<size_t>(mem_handle_size(h), e.unpacked_length);
  if (p) out->assign(p, p + n);
  // The bytes were copied above because p can't be relied on after this. The release is also due
  // when p is null.
  rec_release(id, 0);
  return p != nullptr;
}

// Tells three cases apart: number 0 means no block was saved, a number that won't load is missing,
// and anything else goes to dump, even with no bytes.
void show_block(int slot, const char* what, uint16_t number, void (*dump)(const uint8_t*, size_t)) {
  std::vector<uint8_t> b;
  if (!number) {
    std::printf("%s: no block\n", what);
  } else if (!load_block(slot, number, &b)) {
    std::printf("%s: block %u (missing)\n", what, number);
  } else {
    std::printf("%s: block %u, %zu bytes\n", what, number, b.size());
    dump(b.data(), b.size());
  }
}

// Prints the module's block first, then follows the four block numbers at its start. False means
// no state could be read, and nothing has been printed by then.
bool show_state(int slot) {
  const RecordId one = rec_id(slot, kModuleRecord);
  const uint16_t n = fg_get_size(one, kWindowSlot);
  if (n == 0) return false;
  std::vector<uint8_t> block(n);
  if (fg_get_block(one, kWindowSlot, block.data(), n) != n) return false;
  std::printf("window state (module %u, %u bytes):\n", kWindowSlot, n);
  window_module_block_dump(block.data(), block.size());
  // Too short to hold the block numbers. The damage has just been printed, so this still counts as
  // something shown.
  if (n < kWindowBlockBytes) return true;
  const uint8_t* b = block.data();
  show_block(slot, "display list", le::u16(b), window_list_dump);
  // Only the number and size are shown for this block; its dump does nothing.
  show_block(slot, "object data", le::u16(b + 2), [](const uint8_t*, size_t) {});
  show_block(slot, "object-data index", le::u16(b + 4), window_index_dump);
  show_block(slot, "palette", le::u16(b + 6), window_palette_dump);
  return true;
}

}  // namespace

// The fields fill the 22 bytes exactly: four block numbers to byte 8, the focus to byte 18, then
// the 4-byte next id.
void window_module_block_dump(const uint8_t* p, size_t n) {
  if (n < kWindowBlockBytes) {
    std::printf("  %zu bytes (damaged: %u expected)\n", n, kWindowBlockBytes);
    return;
  }
  std::printf("  blocks: display list %u, object data %u, object-data index %u, palette %u\n", le::u16(p),
              le::u16(p + 2), le::u16(p + 4), le::u16(p + 6));
  const int32_t icon = le::i32(p + 8);
  if (icon)
    std::printf("  focus: icon %x kind %u, told active %d\n", uint32_t(icon), le::u16(p + 12), le::i32(p + 14));
  else
    std::printf("  focus: none\n");
  std::printf("  next member id %u\n", le::u32(p + 18));
}

// The list is a zero word, the records and a zero word as end mark. Each record begins with its
// length, which counts itself, and is followed by a copy of it.
void window_list_dump(const uint8_t* p, size_t n) {
  if (n == 0) {
    std::printf("  (empty: no display objects)\n");
    return;
  }
  if (n < 4 || le::u16(p) != 0) {
    std::printf("  (damaged: no list header)\n");
    return;
  }
  size_t at = 2;
  for (;;) {
    if (at + 2 > n) {
      std::printf("  (damaged: no end mark)\n");
      return;
    }
    const uint16_t len = le::u16(p + at);
    if (len == 0) break;
    // The order matters: the record and its trailing copy must fit before the copy is read. A
    // wrong length hides where the next record starts, so the walk ends here.
    if ((len & 1) || len < kMemberHeader || at + len + 2 > n || le::u16(p + at + len) != len) {
      std::printf("  at %zu: record of %u bytes (damaged)\n", at, len);
      return;
    }
    const uint8_t* m = p + at;
    const uint16_t flags = le::u16(m + 10);
    const uint32_t cls = le::u32(m + 6);
    // One layer is named; if several layer bits are set, front wins over middle and middle over
    // back.
    std::printf("  member %u: %u bytes, flags %04x (%s%s%s%s), bounds (%d, %d, %d, %d)", le::u32(m + 2), len, flags,
                (flags & 0x0008) ? "front" : (flags & 0x0004) ? "middle" : (flags & 0x0002) ? "back" : "no layer",
                (flags & 0x0010) ? ", shown" : "", (flags & 0x0020) ? ", erased" : "", (flags & 0x0040) ? ", opaque" : "",
                le::i32(m + 12), le::i32(m + 16), le::i32(m + 20), le::i32(m + 24));
    // The icon fields are found from the record's end, so it needs 50 + 170 = 220 bytes for header
    // and tail not to overlap. A shorter record of class 0 prints as a group.
    if (cls == 0 && len >= kMemberHeader + kIconTail) {
      const uint8_t* t = m + len - kIconTail;
      std::printf(", icon %x kind %u class %u sequence %u layer %d", le::u32(t + 4), le::u16(t + 8), le::u32(t),
                  le::u16(t + 10), le::i32(t + 12));
    } else if (cls == 0xFFFFFFFFu) {
      std::printf(", not restorable (comes back erased)");
    } else {
      std::printf(", group class %u", cls);
    }
    std::printf("\n");
    // Steps over the trailing copy too: a 220-byte record at 2 has its copy at 222 and the next
    // record at 224.
    at += size_t(len) + 2;
  }
  if (at + 2 != n) std::printf("  (damaged: %zu bytes after the end mark)\n", n - at - 2);
}

// Entries are 16 bytes: member, key, offset, length. A block of 40 bytes gives two entries and 8
// bytes left over.
void window_index_dump(const uint8_t* p, size_t n) {
  for (size_t at = 0; at + 16 <= n; at += 16)
    std::printf("  member %u key %d: %u bytes at %u\n", le::u32(p + at), le::i32(p + at + 4), le::u32(p + at + 12),
                le::u32(p + at + 8));
  if (n % 16) std::printf("  (damaged: %zu bytes left over)\n", n % 16);
}

// The header is 10 bytes with the entry count at byte 8; 4-byte entries follow, three colour bytes
// and a flags byte that is printed only when set.
void window_palette_dump(const uint8_t* p, size_t n) {
  if (n < 10 || le::u16(p) != 0 || le::u16(p + 6) != 0x300) {
    std::printf("  (damaged: no palette header)\n");
    return;
  }
  const uint16_t count = le::u16(p + 8);
  std::printf("  static colours used %d, %u entries%s\n", le::i32(p + 2), count,
              count ? "" : " (the piece's default palette)");
  // All entries must fit or none is printed: a count of 256 needs 10 + 1024 = 1034 bytes.
  if (n < 10 + 4u * count) {
    std::printf("  (damaged: %zu bytes hold %zu entries)\n", n, (n - 10) / 4);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 10 + 4 * i;
    std::printf("%s#%02x%02x%02x", i % 8 ? " " : "  ", e[0], e[1], e[2]);
    if (e[3]) std::printf("/%x", e[3]);
    // Eight colours go on a line, and the last one ends its line even when it is short: 10 entries
    // print as 8 and 2.
    if (i % 8 == 7 || i + 1 == count) std::printf("\n");
  }
}

// The file's kind picks the view: saved state for user records, the root's window for anything
// else. A library takes the second way and ends in the error below.
int window_dump(int slot, const char* file) {
  const uint32_t kind = file_kind(slot);
  bool any = false;
  if (kind == kKindUserRecords) any = show_state(slot);
  else any = show_placement(slot, kind == kKindLibrary);
  if (!any) {
    cli_error(file, kind == kKindUserRecords ? "no saved window state" : "no piece window (not a piece)");
    return kCliFailed;
  }
  return 0;
}
