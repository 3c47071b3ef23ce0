// The word index (see wordindex.h).
#include "presentation/text/wordindex.h"

#include <cmath>
#include <cstring>

namespace {

// Hashes words to keys and keeps a set of keys in a compact item that can be searched without
// unpacking. A builder gathers keys in a bitmap, so order and repeats do not matter; finishing it
// writes either that bitmap or a coded form of three bit areas: one bit per bucket, the key counts
// of the filled buckets, and the keys' remainders. Encoder and lookup both derive the area sizes
// from the key count through params_for, so they must change together. The hash table belongs to
// the stored form too: with another table, words in existing items would no longer be found.
constexpr uint8_t kPearson[256] = {
    53, 189, 142, 47, 149, 235, 126, 245, 174, 110, 37, 201, 109, 31, 78, 135,
    51, 75, 98, 1, 186, 231, 15, 160, 251, 18, 240, 210, 91, 250, 24, 73,
    45, 125, 182, 154, 83, 11, 212, 29, 214, 95, 216, 124, 64, 139, 136, 207,
    34, 108, 85, 187, 61, 242, 225, 132, 163, 23, 74, 167, 196, 177, 157, 224,
    62, 90, 176, 236, 194, 26, 156, 145, 158, 113, 147, 2, 141, 244, 159, 161,
    243, 87, 138, 81, 184, 140, 252, 228, 60, 123, 185, 56, 188, 66, 222, 129,
    144, 120, 198, 25, 217, 104, 69, 44, 200, 130, 94, 206, 170, 230, 9, 227,
    239, 169, 211, 164, 168, 173, 162, 70, 14, 105, 119, 146, 63, 46, 183, 150,
    50, 97, 233, 134, 40, 54, 107, 30, 180, 59, 106, 143, 49, 39, 67, 131,
    203, 229, 191, 153, 79, 86, 8, 215, 117, 192, 41, 55, 89, 101, 10, 248,
    121, 77, 103, 5, 71, 221, 181, 165, 190, 76, 22, 4, 0, 226, 193, 88,
    84, 72, 58, 223, 17, 36, 35, 92, 213, 6, 205, 148, 199, 202, 16, 237,
    82, 12, 52, 115, 171, 209, 80, 33, 241, 238, 116, 100, 57, 68, 43, 155,
    249, 65, 255, 178, 114, 38, 3, 7, 28, 19, 179, 197, 208, 93, 253, 20,
    172, 152, 111, 204, 99, 220, 32, 195, 48, 128, 218, 166, 137, 127, 96, 133,
    13, 234, 42, 175, 102, 27, 247, 21, 232, 254, 112, 151, 118, 219, 246, 122,
};

constexpr uint32_t kM = kWordKeyUniverse;
constexpr size_t kHeader = 5;  // the length word and the 3-byte header

// Reads a big-endian bit stream inside a body of `bits` bits.
struct BitReader {
  const uint8_t* body;
  uint64_t bits;
  // Bit 0 is the top bit of the first byte. The position is not checked here; callers keep it
  // below bits.
  bool bit(uint64_t p) const { return (body[p / 8] >> (7 - p % 8)) & 1; }
};

struct Params {
  uint64_t d, buckets, r, total;
};

// n must be at least 1. With 1000 keys d is 347 (ln 2 * 500009 / 1000, rounded up), which gives
// 1441 buckets and 9 bits for a remainder of 0 to 346: 1441 + 1000 + 9000 = 11441 bits in all.
Params params_for(uint32_t n) {
  Params p{};
  p.d = static_cast<uint64_t>(std::ceil(0.69314718055994530943 * kM / n));
  if (p.d == 0) p.d = 1;
  p.buckets = (kM + p.d - 1) / p.d;
  uint64_t high = 0;
  while ((p.d >> (high + 1)) != 0) ++high;
  // The bits needed for remainders 0 to d - 1: 8 for d = 256, 9 for d = 257.
  p.r = p.d == 1 ? 0 : high + ((p.d & (p.d - 1)) != 0 ? 1 : 0);
  p.total = p.buckets + n + static_cast<uint64_t>(n) * p.r;
  return p;
}

int contains_coded(const BitReader& br, uint32_t n, uint32_t k) {
  const Params p = params_for(n);
  // This test covers the reads of the first and third areas; the second is checked bit by bit
  // against its end.
  if (p.total > br.bits) return 128;
  // Key 1000 with d = 347 lies in bucket 2 with remainder 306. A clear bucket bit settles the
  // answer without reading further.
  const uint64_t j = k / p.d;
  if (j >= p.buckets || !br.bit(j)) return 2;
  uint64_t before = 0;  // non-empty buckets before j
  for (uint64_t i = 0; i < j; ++i) before += br.bit(i);
  // Area B: skip `before` bucket codes, counting their keys.
  uint64_t pos = p.buckets;
  const uint64_t end_b = p.buckets + n;
  uint64_t keys_before = 0;
  // Each bit of this area stands for one key, and a 0 bit also closes its bucket: three keys read
  // 1, 1, 0.
  for (uint64_t z = 0; z < before;) {
    if (pos >= end_b) return 128;
    if (br.bit(pos++))
      ++keys_before;
    else {
      ++keys_before;
      ++z;
    }
  }
  uint64_t count = 1;
  for (;;) {
    if (pos >= end_b) return 128;
    if (!br.bit(pos++)) break;
    ++count;
  }
  // Keeps a damaged count from sending the remainder reads past the third area.
  if (keys_before + count > n) return 128;
  const uint64_t want = k - j * p.d;
  uint64_t at = p.buckets + n + keys_before * p.r;
  for (uint64_t c = 0; c < count; ++c, at += p.r) {
    uint64_t v = 0;
    for (uint64_t b = 0; b < p.r; ++b) v = v << 1 | br.bit(at + b);
    if (v == want) return 1;
    // Remainders are stored in rising order, so the first larger one ends the search.
    if (v > want) return 2;
  }
  return 2;
}

struct BitWriter {
  uint8_t* body;
  // Sets bits but does not clear them, so the target must start zeroed.
  void put(uint64_t p, bool on) {
    if (on) body[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
  }
};

}  // namespace

struct WordIndexBuilder {
  WordIndexAlloc allocate;
  WordIndexFree release;
  uint32_t count;
  // One bit per possible key; count follows the bits that are set, not the number of adds.
  uint8_t bitmap[kWordIndexPlainBytes];
};

// The word needs a first character, because the scan starts at the second byte. Bytes are hashed
// as they are, so case matters.
uint32_t word_key(const char* word) {
  const auto* w = reinterpret_cast<const uint8_t*>(word);
  uint32_t key = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    // One hash run per key byte, told apart by the offset i on the first character. The one-letter
    // word a gives 0x54, 0x57 and 0x56, so the key 0x565754.
    uint8_t h = static_cast<uint8_t>(((w[0] + i) & 0xFF) ^ 0x35);
    for (const uint8_t* c = w + 1; *c; ++c) h = kPearson[h] ^ *c;
    key |= static_cast<uint32_t>(h) << (8 * i);
  }
  return key;
}

int word_index_contains(const uint8_t* item, size_t size, uint32_t key) {
  if (!item || size < 2) return 128;
  const size_t length = item[0] | item[1] << 8;
  if (length == 0) return 2;  // the empty index
  if (length < kHeader || length > size) return 128;
  const bool plain = item[2] & 0x80;
  // 23 bits of count, high byte first, unlike the length word; the top bit of the first byte is
  // the plain flag.
  const uint32_t n = static_cast<uint32_t>(item[2] & 0x7F) << 16 | item[3] << 8 | item[4];
  const BitReader br{item + kHeader, static_cast<uint64_t>(length - kHeader) * 8};
  // Different keys can share a reduced key (1 and 500010 both give 1), so an answer of 1 may come
  // from another word.
  const uint32_t k = key % kM;
  if (plain) return k < br.bits ? (br.bit(k) ? 1 : 2) : 128;
  if (n < 1) return 128;
  return contains_coded(br, n, k);
}

WordIndexBuilder* word_index_builder_new(WordIndexAlloc allocate, WordIndexFree release) {
  if (!allocate || !release) return nullptr;
  auto* b = static_cast<WordIndexBuilder*>(allocate(sizeof(WordIndexBuilder)));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof *b);
  b->allocate = allocate;
  b->release = release;
  return b;
}

void word_index_builder_add(WordIndexBuilder* b, uint32_t key) {
  if (!b) return;
  const uint32_t k = key % kM;
  uint8_t& byte = b->bitmap[k / 8];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (k % 8));
  if (!(byte & bit)) {
    byte |= bit;
    ++b->count;
  }
}

int word_index_builder_finish(WordIndexBuilder* b, uint8_t** item, size_t* length) {
  if (!b || !item || !length) return 3;
  *item = nullptr;
  *length = 0;
  const uint32_t n = b->count;
  const WordIndexFree release = b->release;
  size_t size = 3;
  bool plain = false;
  Params p{};
  if (n > 0) {
    p = params_for(n);
    plain = p.total >= kM;
    // Five header bytes, the body and one spare byte: 11441 bits take 1431 bytes, so the item has
    // 1437. The plain item, the largest, has 62509 and still fits the 16-bit length word.
    size = plain ? kWordIndexPlainBytes + 6 : (p.total + 7) / 8 + 6;
  }
  auto* out = static_cast<uint8_t*>(b->allocate(size));
  if (!out) {
    release(b);
    return 3;
  }
  // BitWriter relies on the zeros, and the empty index is returned as nothing but them.
  std::memset(out, 0, size);
  *item = out;
  *length = size;
  if (n == 0) {
    release(b);
    return 0;  // length word 0: the empty index
  }
  out[0] = static_cast<uint8_t>(size & 0xFF);
  out[1] = static_cast<uint8_t>(size >> 8);
  out[2] = static_cast<uint8_t>((n >> 16) & 0x7F) | (plain ? 0x80 : 0);
  out[3] = static_cast<uint8_t>(n >> 8);
  out[4] = static_cast<uint8_t>(n);
  uint8_t* body = out + kHeader;
  if (plain) {
    std::memcpy(body, b->bitmap, kWordIndexPlainBytes);
    release(b);
    return 0;
  }
  BitWriter bw{body};
  uint64_t pos_b = p.buckets;
  uint64_t pos_c = p.buckets + n;
  uint32_t k = 0;
  // k carries on from bucket to bucket, so the bitmap is walked once and the keys come out in
  // rising order, as the lookup needs.
  for (uint64_t j = 0; j < p.buckets; ++j) {
    const uint64_t limit = (j + 1) * p.d;
    uint64_t in_bucket = 0;
    for (; k < kM && k < limit; ++k) {
      // Eight clear bits are passed in one step if they all lie in this bucket; the loop's own
      // increment supplies the eighth.
      if (k % 8 == 0 && b->bitmap[k / 8] == 0 && k + 8 <= limit) {
        k += 7;  // a byte without keys
        continue;
      }
      if (!(b->bitmap[k / 8] & (0x80 >> (k % 8)))) continue;
      const uint64_t rem = k - j * p.d;
      for (uint64_t bit = 0; bit < p.r; ++bit) bw.put(pos_c + bit, (rem >> (p.r - 1 - bit)) & 1);
      pos_c += p.r;
      ++in_bucket;
    }
    if (in_bucket) {
      bw.put(j, true);
      for (uint64_t c = 1; c < in_bucket; ++c) bw.put(pos_b++, true);
      ++pos_b;  // the bucket's zero bit
    }
  }
  release(b);
  return 0;
}
