// q5dump: style records, font descriptors and the font map as readable lines.
#include "style_dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/le_bytes.h"
#include "presentation/text/fonts.h"

namespace {

// Prints style records, single font descriptors and font maps straight from their little-endian
// bytes. A style record is walked in order: styles, font names, then fonts, where each font entry
// goes to font_desc_dump to finish its line. The font map takes two passes, because its index and
// tables hold offsets into a name pool that is itself one of the groups. Offsets and counts come
// from the record, so they are compared with its size before they are followed, and a bad one ends
// its list.
constexpr uint32_t kStoredStyle = 84;

// Stops at a zero byte or after room bytes, so a name that fills its field needs no terminator.
// The result is printable ASCII that can stand between quotes: byte 0xE9 comes out as \xe9.
std::string name_at(const uint8_t* p, size_t room) {
  size_t len = 0;
  while (len < room && p[len]) ++len;
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') s += '\\';
    if (c < 32 || c > 126) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      s += b;
    } else {
      s += char(c);
    }
  }
  return s;
}

// The names of the defined-attribute bits.
std::string defined_names(uint32_t m) {
  // An entry matches when any of its bits is set, so the seven low bits share the one name "face".
  // A mask of 0x300 gives "font,size"; a bit not listed here adds nothing, so 0x400 alone gives
  // "none".
  static const std::pair<uint32_t, const char*> bits[] = {
      {0x7F, "face"},        {0x100, "font"},        {0x200, "size"},         {0x800, "align"},
      {0x1000, "number"},    {0x4000, "colour"},     {0x100000, "left"},      {0x200000, "right"},
      {0x400000, "first"},   {0x800000, "tabs"},     {0x1000000, "cursor"},   {0x2000000, "hot"},
      {0x4000000, "highlight"}, {0x10000000, "link"}};
  std::string s;
  for (const auto& [bit, name] : bits)
    if (m & bit) s += std::string(s.empty() ? "" : ",") + name;
  return s.empty() ? "none" : s;
}

}  // namespace

void font_desc_dump(const uint8_t* p, size_t n, const char* indent) {
  if (n < 2) {
    std::printf("%sfont descriptor: %zu bytes (damaged)\n", indent, n);
    return;
  }
  const int v = le::i16(p);
  // The reads below use fixed offsets with no length check of their own, so they must stay behind
  // this test.
  if (!font_desc_valid(p, n)) {
    std::printf("%sfont descriptor: version %d, %zu bytes (not readable: other byte order or damaged)\n", indent, v, n);
    return;
  }
  // The metrics block starts two bytes earlier in version 1; all offsets from b are the same for
  // every version.
  const uint8_t* b = p + (v == 1 ? 24 : 26);
  int by_number = 0;
  const int key = font_desc_key(p, n, &by_number);
  std::printf("%sfont descriptor: version %d, style bits %d, flags 0x%x, font number %d, key %s %d, height %d, "
              "cell %d, ascent %d, descent %d, leading %d/%d, max width %d, pitch 0x%02x, charset %u, overhang %d",
              indent, v, le::i16(p + 2), unsigned(le::u16(p + 4)), le::i16(p + 6), by_number ? "number" : "size", key,
              le::i16(b), le::i16(b + 10), le::i16(b + 12), le::i16(b + 14), le::i16(b + 16), le::i16(b + 18),
              le::i16(b + 20), unsigned(b[22]), unsigned(b[23]), le::i16(b + 24));
  if (v == 3) std::printf(", point size %d", le::i16(b + kFontMetricsBlock));
  std::printf("\n");
}

void style_record_dump(const uint8_t* p, size_t n) {
  if (n < 24) {
    std::printf("style record: %zu bytes, shorter than its header (damaged)\n", n);
    return;
  }
  const int count = le::i16(p + 2);
  const uint32_t names_at = le::u32(p + 6), fonts_from_names = le::u32(p + 14);
  std::printf("style record: kind %d, %d styles, flags 0x%x, default style %d, font names at %u, fonts at +%u\n",
              le::i16(p), count, unsigned(le::u16(p + 4)), le::i16(p + 18), names_at, fonts_from_names);
  // The styles stop where the font names begin. A names offset inside the header or past the
  // record can't bound them, so the record's end does.
  const size_t styles_end = names_at >= 24 && names_at <= n ? names_at : n;
  size_t at = 24;
  for (int i = 0; i < count; ++i) {
    // The fixed part must fit before anything in it is read, the tab count at byte 30 included.
    if (at + kStoredStyle > styles_end) {
      std::printf("  (damaged: style %d runs past the styles)\n", i + 1);
      break;
    }
    const uint8_t* s = p + at;
    const uint32_t mask = le::u32(s + 2);
    const int tabs = le::i16(s + 30);
    std::printf("  style %d: defines %s; colour #%06x, number format 0x%x, entry flags 0x%x, owner %u, trigger %u, "
                "face 0x%x, align %u, indents %d/%d/%d, cursor %d, link %u, font name %u, font %u, tabs %d",
                le::i16(s), defined_names(mask).c_str(), unsigned(le::u32(s + 6) & 0xFFFFFF), unsigned(le::u32(s + 10)),
                unsigned(le::u16(s + 14)), unsigned(le::u16(s + 16)), unsigned(s[18]), unsigned(le::u16(s + 20)),
                unsigned(le::u16(s + 22)), le::i16(s + 24), le::i16(s + 26), le::i16(s + 28), le::i16(s + 32),
                unsigned(le::u16(s + 36)), unsigned(le::u16(s + 38)), unsigned(le::u16(s + 40)), tabs);
    at += kStoredStyle;
    // The sign is tested first, as a negative count would turn into a huge size_t. Styles have no
    // fixed stride: one with 3 tab stops takes 84 + 6 = 90 bytes, so after a bad count the next
    // style can't be found and the walk ends.
    if (tabs < 0 || at + 2u * size_t(tabs) > styles_end) {
      std::printf(" (damaged: the tab stops run past the styles)\n");
      break;
    }
    for (int k = 0; k < tabs; ++k) std::printf("%s%d", k ? " " : ": ", le::i16(p + at + 2 * size_t(k)));
    std::printf("\n");
    at += 2u * size_t(tabs);
  }
  // Added in 64 bits so that an offset near the 32-bit limit can't wrap round and pass.
  if (names_at < 24 || uint64_t(names_at) + 4 > n) return;
  // A first word of -1 marks the wide form, which changes both the header's and the entries' size.
  const bool wide = le::i16(p + names_at) == -1;
  const size_t header = wide ? 128 : 4, entry = wide ? 128 : 64;
  // The fonts offset counts from the names, not from the record's start. With names at 108 and
  // fonts at +68 the fonts start at 176, which leaves 112 to 176 for one 64-byte name.
  const uint64_t fonts_at = uint64_t(names_at) + fonts_from_names;
  const size_t names_end = fonts_from_names && fonts_at <= n ? size_t(fonts_at) : n;
  std::printf("  font names (%s entries):\n", wide ? "128-byte" : "64-byte");
  int index = 1;
  for (uint64_t e = uint64_t(names_at) + header; e + entry <= names_end; e += entry, ++index) {
    std::printf("    %d: mac \"%s\", win \"%s\"", index, name_at(p + e, 32).c_str(), name_at(p + e + 32, 32).c_str());
    if (wide) std::printf(", flags 0x%x", unsigned(le::u16(p + e + 64)));
    std::printf("\n");
  }
  if (!fonts_from_names || fonts_at + 4 > n) return;
  const uint8_t* f = p + fonts_at;
  const int fonts = le::i16(f), size = le::i16(f + 2);
  std::printf("  fonts: %d of %d bytes\n", fonts, size);
  for (int k = 0; k < fonts; ++k) {
    const uint64_t e = fonts_at + 4 + uint64_t(k) * uint32_t(size < 0 ? 0 : size);
    // An entry is a word and then a descriptor, so 4 bytes are the least that leaves the
    // descriptor its version word.
    if (size < 4 || e + uint32_t(size) > n) {
      std::printf("    (damaged: font %d runs past the record)\n", k + 1);
      break;
    }
    char indent[32];
    // The entry's number and word travel as the indent, so font_desc_dump puts them at the head of
    // its own line.
    std::snprintf(indent, sizeof indent, "    %d: word %d, ", k + 1, le::i16(p + e));
    font_desc_dump(p + e + 2, size_t(size - 2), indent);
  }
}

void font_map_dump(const uint8_t* p, size_t n) {
  std::printf("font map:\n");
  // Its field groups, each bounded by the record.
  const uint8_t* pool = nullptr;
  size_t pool_n = 0;
  struct Group {
    uint16_t tag;
    const uint8_t* d;
    uint16_t len;
  };
  Group groups[64];
  int count = 0;
  size_t at = 0;
  // Groups past the 64th are not shown.
  while (at + 4 <= n && count < 64) {
    const uint16_t tag = le::u16(p + at), len = le::u16(p + at + 2);
    if (!tag) break;
    if (at + 4 + len > n) {
      std::printf("  (damaged: group %u runs past the record)\n", tag);
      break;
    }
    groups[count++] = Group{tag, p + at + 4, len};
    // Printing waits until all groups are collected, so the pool may come after the groups that
    // refer to it. With two pools the later one is used.
    if (tag == 2) pool = p + at + 4, pool_n = len;
    // Data is padded to an even length: a group of 5 bytes advances by 4 + 6 = 10.
    at += 4 + ((len + 1u) & ~1u);
  }
  // Turns a pool offset into a name; one reserved offset stands for the default entry and is
  // tested before the bounds, which it would fail.
  auto pooled = [&](uint32_t off) -> std::string {
    if (off == 0xFFFFFFFEu) return "_Default_";
    if (!pool || off >= pool_n) return "(outside the pool)";
    return name_at(pool + off, pool_n - off);
  };
  for (int g = 0; g < count; ++g) {
    const Group& x = groups[g];
    if (x.tag == 1) {
      std::printf("  header:");
      for (uint32_t k = 0; k + 4 <= x.len; k += 4) std::printf(" %u", le::u32(x.d + k));
      std::printf("\n");
    } else if (x.tag == 2) {
      std::printf("  name pool (%u bytes, end %u)\n", x.len, x.len >= 8 ? le::u32(x.d + 4) : 0);
    } else if (x.tag == 3) {
      std::printf("  name index:");
      for (uint32_t k = 0; k + 4 <= x.len; k += 4) std::printf(" \"%s\"", pooled(le::u32(x.d + k)).c_str());
      std::printf("\n");
    } else if (x.tag >= 100 && x.tag <= 101) {
      std::printf("  table %u (%s):\n", x.tag - 100, x.tag == 100 ? "Mac => Win" : "Win => Mac");
      // Each row is 16 bytes: two name offsets, two sizes and a flags word. A shorter remainder is
      // not shown.
      for (uint32_t k = 0; k + 16 <= x.len; k += 16) {
        const uint8_t* e = x.d + k;
        std::printf("    \"%s\" => \"%s\" size %d => %d%s\n", pooled(le::u32(e)).c_str(), pooled(le::u32(e + 4)).c_str(),
                    le::i16(e + 8), le::i16(e + 10), (le::u32(e + 12) & 0x02) ? ", Map None" : "");
      }
    } else {
      std::printf("  group %u (%u bytes)\n", x.tag, x.len);
    }
  }
}
