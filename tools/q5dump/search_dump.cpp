// q5dump: word indexes and keyword lists of icons.
#include "search_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"
#include "jump_dump.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/wordindex.h"
#include "storage/records/recmgr.h"
#include "storage/records/recspace.h"

namespace {
// Block b covers icons 256 * b to 256 * b + 255, so 128 blocks reach icon 32767 and the highest
// index word tried is 96 + 4 * 127 + 1 = 605.
constexpr int kBlocks = 128;

// One word index item: its length word, form and key count, and for a coded index the bucket
// width, bucket count, remainder width and the length those give.
void word_index_line(const uint8_t* p, uint32_t n) {
  if (n < 2) {
    std::printf("word index of %u bytes (damaged: no length word)\n", n);
    return;
  }
  const uint32_t length = le::u16(p);
  if (length == 0) {
    std::printf("empty word index\n");
    return;
  }
  // Bytes 2 to 4 hold the form flag and key count, so a length below 5 has to stop here, before
  // they are read.
  if (length < 5 || length > n) {
    std::printf("word index of length %u in %u bytes (damaged)\n", length, n);
    return;
  }
  const bool plain = p[2] & 0x80;
  // Unlike the little-endian length word, the key count is stored high byte first, and its top bit
  // is the form flag.
  const uint32_t keys = uint32_t(p[2] & 0x7F) << 16 | uint32_t(p[3]) << 8 | p[4];
  if (plain) {
    std::printf("plain word index, %u keys, %u bytes%s\n", keys, length,
                length == uint32_t(kWordIndexPlainBytes) + 6 ? "" : " (damaged: not 62509 bytes)");
    return;
  }
  // Zero keys must leave here, since the bucket width below divides by the count.
  if (keys == 0) {
    std::printf("coded word index of %u bytes with no keys (damaged)\n", length);
    return;
  }
  const double m = kWordKeyUniverse;
  const uint32_t d = uint32_t(std::ceil(0.69314718055994530943 * m / keys));
  const uint32_t buckets = (kWordKeyUniverse + d - 1) / d;
  // The smallest r with 2^r >= d: a width of 5 takes 3 bits, a width of 1 takes none.
  uint32_t r = 0;
  while ((1u << r) < d) ++r;
  // One bit per bucket, and one plus r bits per key: 10 buckets and 4 keys with r = 3 give 26
  // bits, so 4 bytes, and 10 with the 6 added below.
  const uint64_t bits = uint64_t(buckets) + keys + uint64_t(keys) * r;
  const uint64_t want = (bits + 7) / 8 + 6;
  std::printf("coded word index, %u keys, %u bytes: bucket width %u, %u buckets, remainders of %u bits%s\n", keys,
              length, d, buckets, r, want == length ? "" : " (damaged: the keys need another length)");
}

void keyword_line(const uint8_t* p, uint32_t n) {
  std::vector<std::string> words;
  const uint32_t used = keyword_list_parse(p, n, &words);
  if (!used) {
    std::printf("keyword list without its end (damaged)\n");
    return;
  }
  std::printf("keywords");
  for (const std::string& w : words)
    std::printf(" %s", dump_quoted(reinterpret_cast<const uint8_t*>(w.data()), w.size()).c_str());
  if (used < n) std::printf(", platform %u", p[used]);
  std::printf("\n");
}
}  // namespace

int search_dump_index_word(int slot, uint32_t number) {
  // The result 0 lets decode() go on to the record's type.
  if (number <= 1) return 0;
  for (int b = 0; b < kBlocks; ++b)
    for (int k = 0; k < 2; ++k) {
      const int word = kIconItemWordBase + 4 * b + k;
      if (jump_dump_record_of_index_word(slot, word) == number) return word;
    }
  return 0;
}

void search_dump_record(int word, const uint8_t* p, size_t n) {
  // Word 101 is 5 past the base: block 1, remainder 1, so the keyword lists of icons 256 to 511.
  const int block = (word - kIconItemWordBase) / 4;
  const bool keywords = (word - kIconItemWordBase) % 4 == 1;
  std::printf("%s of icons %d to %d (index word %d):\n", keywords ? "keyword lists" : "word indexes", block * 256,
              block * 256 + 255, word);
  if (n < 257 * 4) {
    std::printf("  offset table of %zu bytes, 1028 needed (damaged)\n", n);
    return;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t start = 0, end = 0;
    const uint32_t a = le::u32(p + 4 * i), z = le::u32(p + 4 * i + 4);
    // Equal offsets mean the icon has no item; a bad item is reported below and the loop goes on
    // to the next icon.
    if (a == z) continue;
    std::printf("  icon %u: ", block * 256 + i);
    if (!icon_item_slice(p, uint32_t(n), i, &start, &end)) {
      std::printf("item %u..%u outside the record of %zu bytes (damaged)\n", a, z, n);
      continue;
    }
    if (keywords) keyword_line(p + start, end - start);
    else word_index_line(p + start, end - start);
  }
}
