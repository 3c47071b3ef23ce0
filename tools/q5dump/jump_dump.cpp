// q5dump: stored file references, library links, the jump stack and user records blocks.
//
// Every decoder reads only the bytes it is given; a count or length that runs past them is
// printed as damaged and ends the list it is in. Where the player has its own reader (a file
// reference, a jump stack), the last line gives that reader's verdict on the same bytes.
#include "jump_dump.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/flow/jump.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/taglist.h"
#include "platform/win32/text.h"
#include "storage/files/fileref.h"
#include "storage/records/recmgr.h"
#include "storage/records/recspace.h"

namespace {

// Prints the reference and link structures of a piece or library, and the jump stack of a resume
// file, as indented text. jump_dump_index_word finds which index word names a record, and
// jump_dump_world_record uses that word to pick the decoder. The link table and library list share
// one header check; the library references, user blocks and jump stacks are split by tag_walk, and
// stored references end up in fileref_dump. No state is kept here between calls, but resume_dump
// briefly loads its bytes into the player's own jump stack and then restores the earlier one.
constexpr int kWordLinkTable = 5;
constexpr int kWordLinkNames = 6;
constexpr int kWordLibraryList = 7;
constexpr int kWordLibraryRefs = 36;
// The header takes up a slot of the same size as an entry, so entry i starts at i times this size:
// link 3 lies at byte 48.
constexpr uint32_t kLinkBytes = 16;
constexpr uint32_t kListEntryBytes = 512;
constexpr uint32_t kColonNameBytes = 64;
constexpr uint16_t kStackCountTag = 1;
// The tag of the stack's first record; the others follow on, so a stack of three uses tags 101,
// 102 and 103.
constexpr uint16_t kStackFirstTag = 101;

// The colon path item stores its numbers high byte first, unlike the little-endian fields read
// through le::. Bytes 00 00 01 02 give 258.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The text up to its zero within n bytes; *ended says whether the zero was there.
std::string text_in(const uint8_t* p, size_t n, bool* ended) {
  const void* z = std::memchr(p, 0, n);
  if (ended) *ended = z != nullptr;
  // Without a zero the text is the full n bytes, so the caller has to look at *ended to tell a
  // whole text from a cut one.
  return std::string(reinterpret_cast<const char*>(p), z ? size_t(static_cast<const uint8_t*>(z) - p) : n);
}

std::string quoted_text(const uint8_t* p, size_t n, const char* missing_end = " (no end within its bytes)") {
  bool ended = false;
  const std::string s = text_in(p, n, &ended);
  return dump_quoted(reinterpret_cast<const uint8_t*>(s.data()), s.size()) + (ended ? "" : missing_end);
}

// Names the set bits in the order given, so flags 3 of a link give " (in use, resolved)". Bits
// without a name are left out, which is why callers also print the flags in hex.
std::string flag_names(uint16_t flags, const std::vector<std::pair<uint16_t, const char*>>& names) {
  std::string out;
  for (const auto& [bit, name] : names)
    if (flags & bit) out += std::string(out.empty() ? " (" : ", ") + name;
  return out.empty() ? out : out + ")";
}

// One entry of a tagged list: {u16 tag, u16 length, data padded to an even length}.
struct TagEntry {
  uint16_t tag;
  uint32_t offset;  // of the data
  uint16_t length;
};
// Walks a tagged list within n bytes. Stops at the end tag (true) or at an entry that runs past
// the bytes (false, *problem says why).
bool tag_walk(const uint8_t* p, size_t n, std::vector<TagEntry>* out, std::string* problem) {
  size_t pos = 0;
  for (;;) {
    // Each check comes before the read it guards. Entries found before a failure stay in *out, so
    // callers can still show them.
    if (pos + 2 > n) {
      *problem = "no end tag within its " + std::to_string(n) + " bytes";
      return false;
    }
    const uint16_t tag = le::u16(p + pos);
    // The end tag is a bare two-byte zero with no length after it, so it has to be recognised
    // before the length is asked for.
    if (tag == 0) return true;
    if (pos + 4 > n) {
      *problem = "entry at " + std::to_string(pos) + " (tag " + std::to_string(tag) + ") has no length within the bytes";
      return false;
    }
    const uint16_t len = le::u16(p + pos + 2);
    if (pos + 4 + len > n) {
      *problem = "entry at " + std::to_string(pos) + " (tag " + std::to_string(tag) + ", " + std::to_string(len) +
                 " bytes) runs past the " + std::to_string(n) + " bytes";
      return false;
    }
    out->push_back({tag, uint32_t(pos + 4), len});
    // The pad byte is not part of the length. An entry at 0 with 3 data bytes has its data at 4
    // and the next entry at 4 + 3 + 1 = 8. If the pad lies past the bytes, the next round reports
    // a missing end tag.
    pos += 4 + len + (len & 1u);
  }
}


// A string pool's text at `offset`, as the link table names it.
std::string pool_text(const std::vector<uint8_t>& pool, uint32_t offset) {
  if (pool.size() < 8) return "(no link-name record)";
  // The pool starts with 8 bytes of its own, and the word at 4 is the offset just past its last
  // text. Valid name offsets therefore run from 8 up to, but not including, this end.
  const uint32_t end = le::u32(pool.data() + 4);
  if (end < 8 || end > pool.size()) return "(the link-name record is damaged)";
  if (offset < 8 || offset >= end) return "(name offset outside the link-name record: damaged)";
  return quoted_text(pool.data() + offset, end - offset);
}

// Returns a copy, so the result does not depend on the record staying in use. Number 0, a missing
// record and a failed load all give an empty vector, which pool_text reports as no link-name
// record.
std::vector<uint8_t> load_record(int slot, uint16_t number) {
  std::vector<uint8_t> out;
  RecordDirEntry e;
  if (!number || !rec_dir_lookup(rec_id(slot, number), &e, nullptr)) return out;
  RecordUse use(rec_id(slot, number));
  if (!use) return out;
  const uint8_t* p = mem_addr_as<uint8_t>(use.handle());
  // The smaller of the block's size and the directory's length, so that neither figure alone can
  // carry the copy too far.
  const size_t n = std::min<size_t>(mem_handle_size(use.handle()), e.unpacked_length);
  if (p) out.assign(p, p + n);
  return out;
}

// The header entry of a link table or library list: true when the player takes the table.
bool table_header(const uint8_t* p, size_t n, uint32_t entry_bytes, const char* what, const char* entries,
                  uint32_t* count) {
  if (n < entry_bytes) {
    std::printf("%s: %zu bytes, shorter than its header entry of %u (damaged)\n", what, n, entry_bytes);
    return false;
  }
  const uint16_t flags = le::u16(p);
  const uint32_t zero = le::u32(p + 2), stored = le::u32(p + 6);
  // Entry 0 is the header and is not counted: a link table of 48 bytes holds 48 / 16 - 1 = 2
  // links. The size check above keeps this from going below zero.
  const uint32_t held = uint32_t(n / entry_bytes) - 1;
  // A valid header has the top bit of its flags set and a zero word after them. Read as a signed
  // 16-bit number, such flags are negative.
  if (int16_t(flags) >= 0 || zero != 0) {
    std::printf("%s: header flags %04x word %u: not a valid header (damaged; the player takes no %s)\n", what, flags,
                zero, entries);
    return false;
  }
  *count = std::min(stored, held);
  std::printf("%s: header flags %04x, %u %s", what, flags, stored, entries);
  // The stored count is shown as it is, while *count is already cut to what fits, so the caller's
  // loop stays within the record.
  if (stored > held) std::printf(" (damaged: the record holds %u)", held);
  std::printf("\n");
  return true;
}

void link_table_dump(int slot, const uint8_t* p, size_t n) {
  uint32_t count = 0;
  if (!table_header(p, n, kLinkBytes, "link table", "links", &count)) return;
  // Loaded once for the whole table. If it is missing or damaged the links are still listed, with
  // a message in place of each name.
  const std::vector<uint8_t> names = load_record(slot, jump_dump_record_of_index_word(slot, kWordLinkNames));
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* e = p + i * kLinkBytes;
    const uint16_t flags = le::u16(e);
    std::printf("  link %u: flags %04x%s library %d icon %d type %d name at %u %s\n", i, flags,
                flag_names(flags, {{1, "in use"}, {2, "resolved"}}).c_str(), le::i16(e + 4), le::i16(e + 6),
                le::i16(e + 8), le::u32(e + 12), pool_text(names, le::u32(e + 12)).c_str());
  }
}

void link_names_dump(const uint8_t* p, size_t n) {
  // The end is read only when its bytes exist; a shorter record gets 0 and fails the check below.
  const uint32_t end = n >= 8 ? le::u32(p + 4) : 0;
  if (n < 8 || end < 8 || end > n) {
    std::printf("link names: not a valid string pool (end %u, record of %zu bytes: damaged)\n", end, n);
    return;
  }
  std::printf("link names (end %u):\n", end);
  for (uint32_t off = 8; off < end;) {
    bool ended = false;
    const std::string s = text_in(p + off, end - off, &ended);
    std::printf("  %6u %s%s\n", off, dump_quoted(reinterpret_cast<const uint8_t*>(s.data()), s.size()).c_str(),
                ended ? "" : " (no end within the pool: damaged)");
    // One more than the text, to step over its zero. An empty text thus still moves on by one
    // byte, and a text without an end carries the offset past the pool and stops the loop.
    off += uint32_t(s.size()) + 1;
  }
}

void library_list_dump(int slot, const uint8_t* p, size_t n) {
  uint32_t count = 0;
  if (!table_header(p, n, kListEntryBytes, "library list", "libraries", &count)) return;
  const uint16_t refs = jump_dump_record_of_index_word(slot, kWordLibraryRefs);
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* e = p + i * kListEntryBytes;
    const uint16_t flags = le::u16(e);
    std::printf("  library %u: flags %04x%s number %d values %u %u %u slot %d\n", i, flags,
                flag_names(flags, {{0x1, "in use"}, {0x2, "slot ignored"}, {0x100, "internal"}, {0x1000, "own name"},
                                   {0x2000, "declined"}}).c_str(),
                le::i16(e + 2), le::u32(e + 8), le::u32(e + 12), le::u32(e + 16), le::i16(e + 22));
    // Entries not in use and internal ones get no remark about a missing reference.
    if (!(flags & 1) || (flags & 0x100)) continue;
    if (!refs) std::printf("    no library references record: the player registers it without a reference\n");
  }
  if (refs) std::printf("  references: record %u (index word 36)\n", refs);
}

void library_refs_dump(const uint8_t* p, size_t n) {
  std::vector<TagEntry> fields;
  std::string problem;
  const bool whole = tag_walk(p, n, &fields, &problem);
  std::printf("library references: %zu fields\n", fields.size());
  for (const TagEntry& f : fields) {
    // The tag is the link to the library list: field 3 holds the reference of list entry 3.
    std::printf("  field %u (%u bytes), the reference of library list entry number %u:\n", f.tag, f.length, f.tag);
    fileref_dump(p + f.offset, f.length, "    ");
  }
  // Comes after the fields, since those read before the damage have already been printed.
  if (!whole) std::printf("  %s (damaged)\n", problem.c_str());
}

const char* kind_role(uint32_t kind) {
  switch (kind) {
    case 0: return "path";
    case 1: return "path pair";
    case 2: return "colon path";
    case 3: return "internet location";
    default: return "raw bytes";
  }
}

// One item's stored form (s bytes at p) of the given kind.
void item_dump(uint32_t kind, const uint8_t* p, uint32_t s, bool older, const char* indent) {
  std::printf("%s  %u %s (%u bytes): ", indent, kind, kind_role(kind), s);
  switch (kind) {
    case 0:
    case 3:
      std::printf("%s\n", quoted_text(p, s).c_str());
      return;
    case 1: {
      if (older) {
        std::printf("%s\n", quoted_text(p, s).c_str());
        return;
      }
      if (s < 4) {
        std::printf("too short for its first length (damaged)\n");
        return;
      }
      const int32_t first = le::i32(p);
      // Compared with s - 4 instead of adding to first, so a huge length cannot wrap round. With s
      // = 20 and first = 8, the second length is read at 12 and its text at 16, with at most 4
      // bytes.
      if (first < 0 || uint32_t(first) > s - 4) {
        std::printf("first length %d runs past the item (damaged)\n", first);
        return;
      }
      std::printf("%s", quoted_text(p + 4, uint32_t(first)).c_str());
      const uint32_t at = 4 + uint32_t(first);
      if (s - at < 4) {
        std::printf(", no second text\n");
        return;
      }
      const int32_t second = le::i32(p + at);
      // A second length of zero or less counts as absent, not as damage.
      if (second <= 0) std::printf(", no second text\n");
      else if (uint32_t(second) > s - at - 4) std::printf(", second length %d runs past the item (damaged)\n", second);
      else std::printf(", second %s\n", quoted_text(p + at + 4, uint32_t(second)).c_str());
      return;
    }
    case 2: {
      if (s < 6) {
        std::printf("too short for its value and text flag (damaged)\n");
        return;
      }
      std::printf("value %u ", be32(p));
      // The flag picks the form of the rest: 1 means a text from byte 6 on, other values mean a
      // volume, a folder and a name.
      if (be16(p + 4) == 1) {
        std::printf("text %s\n", quoted_text(p + 6, s - 6).c_str());
        return;
      }
      if (s < 12) {
        std::printf("no text, too short for its volume and folder (damaged)\n");
        return;
      }
      // The name starts at byte 12 and is shown from at most 64 bytes, even when the item is
      // longer.
      std::printf("volume %u folder %u name %s\n", be16(p + 6), be32(p + 8),
                  quoted_text(p + 12, std::min<uint32_t>(s - 12, kColonNameBytes)).c_str());
      return;
    }
    default:
      // Kinds without a known form show up to 32 bytes in hex, with dots when there are more.
      for (uint32_t i = 0; i < s && i < 32; ++i) std::printf("%02x", p[i]);
      std::printf("%s\n", s > 32 ? " ..." : "");
      return;
  }
}

}  // namespace

uint16_t jump_dump_record_of_index_word(int slot, int word) {
  RecordDirEntry e;
  // The index is record 1 and must have type 1; otherwise its bytes are not read as index words.
  if (!rec_dir_lookup(rec_id(slot, 1), &e, nullptr) || e.type != 1) return 0;
  RecordUse use(rec_id(slot, 1));
  if (!use) return 0;
  const uint8_t* p = mem_addr_as<uint8_t>(use.handle());
  const size_t n = std::min<size_t>(mem_handle_size(use.handle()), e.unpacked_length);
  // Words are two bytes each, so word 36 sits at byte 72 and needs a record of at least 74 bytes.
  // A shorter index gives 0, the same as a word that names no record.
  return p && size_t(word) * 2 + 2 <= n ? le::u16(p + word * 2) : 0;
}

std::string dump_quoted(const uint8_t* p, size_t n) {
  std::string raw;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    char buf[8];
    if (c == '"') {
      raw += "\\\"";
    } else if (c < 32 || c == 127) {
      // Zero bytes are escaped here too, which matters because the text is later passed on as a C
      // string and would end at a raw zero.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      raw += buf;
    } else {
      raw += char(c);
    }
  }
  return "\"" + text_to_utf8(raw.c_str()) + "\"";
}

int jump_dump_index_word(int slot, uint32_t number) {
  // 0 would match index words that are empty, and 1 is the index record itself.
  if (number <= 1) return 0;
  // The first match wins, in the order 5, 6, 7, 36.
  for (int w : {kWordLinkTable, kWordLinkNames, kWordLibraryList, kWordLibraryRefs})
    if (jump_dump_record_of_index_word(slot, w) == number) return w;
  return 0;
}

void jump_dump_world_record(int slot, int word, const uint8_t* p, size_t n) {
  switch (word) {
    case kWordLinkTable: link_table_dump(slot, p, n); break;
    case kWordLinkNames: link_names_dump(p, n); break;
    case kWordLibraryList: library_list_dump(slot, p, n); break;
    case kWordLibraryRefs: library_refs_dump(p, n); break;
    default: break;
  }
}

void fileref_dump(const uint8_t* p, size_t n, const char* indent) {
  if (n < 4) {
    std::printf("%sfile reference: %zu bytes, too short for either layout (damaged)\n", indent, n);
    return;
  }
  bool older = (le::u32(p) & 0xFFFF) != 1;
  if (n >= 12 && int64_t{le::i32(p)} + le::i32(p + 4) + le::i32(p + 8) + 12 == int64_t(n)) older = true;
  // The older layout has three positions and starts with the first size at byte 0; version 1
  // stores its count at byte 4 and its first size at byte 8.
  uint32_t at = 0, positions = 3;
  if (older) {
    std::printf("%sfile reference, older layout (%zu bytes):\n", indent, n);
  } else if (n < 8) {
    std::printf("%sfile reference, version 1: %zu bytes, too short for its count (damaged)\n", indent, n);
    return;
  } else {
    positions = le::u32(p + 4);
    std::printf("%sfile reference, version 1, %u positions (%zu bytes):\n", indent, positions, n);
    at = 8;
  }
  // The cap allows 32768 positions, kinds 0 to 32767. A large count over few bytes ends sooner, at
  // the first size that does not fit.
  for (uint32_t kind = 0; kind < positions && kind <= 0x7FFF; ++kind) {
    if (n - at < 4) {
      // The older layout may hold fewer than three items, so running out of bytes here is not
      // reported as damage.
      if (older) break;
      std::printf("%s  %u: no size within the reference (damaged)\n", indent, kind);
      break;
    }
    const int32_t s = le::i32(p + at);
    at += 4;
    if (s < 0 || uint32_t(s) > n - at) {
      std::printf("%s  %u: size %d runs past the reference (damaged)\n", indent, kind, s);
      break;
    }
    if (s == 0) std::printf("%s  %u: empty\n", indent, kind);
    else item_dump(kind, p + at, uint32_t(s), older, indent);
    at += uint32_t(s);
  }
  if (positions > 0x8000 && !older) std::printf("%s  (positions beyond 32768 are not read)\n", indent);
  // The reader gets the whole reference, whatever the listing above made of it. The object serves
  // just for this check and is deleted before the result is looked at; when the reader accepts,
  // nothing is printed.
  FileRef* ref = fsp_ref_new();
  const int32_t r = ref ? fsp_ref_read(ref, p, uint32_t(n)) : kErrOutOfMemory;
  if (ref) fsp_ref_delete(ref);
  if (r) std::printf("%s  the player refuses it (error %d)\n", indent, r);
}

void user_block_dump(const uint8_t* p, size_t n) {
  std::vector<TagEntry> fields;
  std::string problem;
  const bool whole = tag_walk(p, n, &fields, &problem);
  std::printf("user records block, read as tagged fields: %zu fields\n", fields.size());
  for (const TagEntry& f : fields) {
    std::printf("  tag %u (%u bytes):", f.tag, f.length);
    for (uint32_t i = 0; i < f.length && i < 24; ++i) std::printf(" %02x", p[f.offset + i]);
    std::printf("%s\n", f.length > 24 ? " ..." : "");
  }
  if (!whole) {
    std::printf("  %s (not a tagged block, or damaged)\n", problem.c_str());
    return;
  }
  // tag_walk does not say where it stopped, so the end is worked out from the last field: data at
  // 4 with 3 bytes ends at 8 after the pad, and the end tag brings it to 10. A block with no
  // fields ends at 2.
  size_t end = 0;
  for (const TagEntry& f : fields) end = f.offset + f.length + (f.length & 1u);
  end += 2;
  if (end < n) std::printf("  %zu bytes follow the end tag (not a tagged block)\n", n - end);
}

int resume_dump(const uint8_t* p, size_t n) {
  std::printf("resume file: %zu bytes\n", n);
  bool damaged = n > kTagBlockLimit;
  if (damaged) std::printf("  larger than a jump stack can be (%u bytes): damaged\n", unsigned(kTagBlockLimit));
  std::vector<TagEntry> entries;
  std::string problem;
  // The walk covers no more than the limit. A failure is noted and the entries found so far are
  // still listed.
  if (!tag_walk(p, std::min<size_t>(n, kTagBlockLimit), &entries, &problem)) {
    std::printf("  %s (damaged)\n", problem.c_str());
    damaged = true;
  }
  // Holds pointers into entries, so that vector must not grow from here on. For a repeated tag the
  // first entry is kept.
  std::map<uint16_t, const TagEntry*> by_tag;
  for (const TagEntry& e : entries)
    if (!by_tag.emplace(e.tag, &e).second) {
      std::printf("  tag %u is given twice (damaged)\n", e.tag);
      damaged = true;
    }
  uint32_t count = 0;
  if (auto c = by_tag.find(kStackCountTag); c == by_tag.end() || c->second->length != 2) {
    std::printf("  no record count (tag 1 of 2 bytes): damaged\n");
    damaged = true;
  } else {
    count = le::u16(p + c->second->offset);
    std::printf("  jump stack of %u records (the last one on top)\n", count);
  }
  // Records are looked up by tag, so their order in the file does not matter. The first gap ends
  // the listing, because a stack with a hole is damaged anyway.
  for (uint32_t i = 0; i < count; ++i) {
    auto r = by_tag.find(uint16_t(kStackFirstTag + i));
    if (r == by_tag.end()) {
      std::printf("  record %u (tag %u): missing (damaged)\n", i + 1, kStackFirstTag + i);
      damaged = true;
      break;
    }
    const uint8_t* rp = p + r->second->offset;
    const size_t rn = r->second->length;
    std::printf("  record %u (tag %u, %zu bytes):\n", i + 1, kStackFirstTag + i, rn);
    std::vector<TagEntry> fields;
    // A damaged record marks the file as damaged, but its readable fields are still shown and the
    // loop goes on to the next record.
    if (!tag_walk(rp, rn, &fields, &problem)) {
      std::printf("    %s (damaged)\n", problem.c_str());
      damaged = true;
    }
    for (const TagEntry& f : fields) {
      const uint8_t* fp = rp + f.offset;
      switch (f.tag) {
        case kJumpTagPiece:
          std::printf("    piece:\n");
          fileref_dump(fp, f.length, "      ");
          break;
        case kJumpTagRecords:
          std::printf("    user records:\n");
          fileref_dump(fp, f.length, "      ");
          break;
        case kJumpTagVariables:
          std::printf("    variables carried: %s\n", quoted_text(fp, f.length, " (no end within its bytes: damaged)").c_str());
          break;
        case kJumpTagReturn:
          std::printf("    return flag: %s\n", f.length >= 4 ? std::to_string(le::i32(fp)).c_str() : "(short)");
          break;
        default:
          std::printf("    tag %u (%u bytes)\n", f.tag, f.length);
          break;
      }
    }
  }
  // Names the leftovers: with a count of 2, tags 1, 101 and 102 belong to the stack and a tag 103
  // is listed here.
  for (const TagEntry& e : entries)
    if (e.tag != kStackCountTag && (e.tag < kStackFirstTag || e.tag >= kStackFirstTag + count))
      std::printf("  tag %u (%u bytes): not a record of this stack\n", e.tag, e.length);
  // The player's own check of the same bytes (its stack is put back as it was).
  std::vector<uint8_t> kept = jmpstk_serialise();
  // Parsing replaces the player's current stack, which is why it was saved just before. Bytes over
  // the limit are not parsed and get the format error directly.
  const int32_t r = n > kTagBlockLimit ? kErrFormatOld : jmpstk_parse(p, uint32_t(n));
  // Has to be read before the saved stack is parsed back, or it would count the old records.
  const int taken = jmpstk_count();
  (void)jmpstk_parse(kept.data(), uint32_t(kept.size()));
  if (r == 0 && !damaged) {
    std::printf("the player takes this stack (%d records)\n", taken);
    return 0;
  }
  // When the player's reader returned no error but the walk above found damage, the format error
  // stands in as the number shown.
  std::printf("the player refuses this file as damaged (%d) and starts afresh\n", r ? r : kErrFormatOld);
  return 1;
}
