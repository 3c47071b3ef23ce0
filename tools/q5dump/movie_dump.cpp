// q5dump: a frame movie's header record (see movie_dump.h).
#include "movie_dump.h"

#include <cstdio>

#include "foundation/le_bytes.h"

namespace {
// Prints a movie header's tables and frame descriptors from one record. Offsets in the record
// count from its start, and fits checks the template and each 32-byte descriptor before they are
// read. It subtracts instead of adding, so a large offset cannot wrap round and pass.
bool fits(uint64_t at, uint64_t size, uint64_t n) { return at <= n && size <= n - at; }
}  // namespace

void movie_dump(const uint8_t* p, size_t n) {
  if (n < 34) {
    std::printf("not a movie header (%zu bytes)\n", n);
    return;
  }
  const uint16_t tables = le::u16(p + 4), table_size = le::u16(p + 6);
  const uint32_t frames_at = le::u32(p + 8), tpl = le::u32(p + 16), first_table = le::u32(p + 20);
  std::printf("movie header: %u colour tables of %u bytes at %u, frame table at %u, template at %u, palette hash %u\n",
              tables, table_size, first_table, frames_at, tpl, le::u32(p + 26));
  if (fits(tpl, 12, n)) std::printf("  frames of %d x %d pixels\n", le::i16(p + tpl + 4), le::i16(p + tpl + 8));
  for (uint32_t i = 0; fits(uint64_t(frames_at) + uint64_t(i) * 32, 32, n) && i < 10000; ++i) {
    const uint8_t* e = p + frames_at + i * 32;
    // When the colour tables lie behind the frame table, they mark its end: frames at 64 and
    // tables at 160 give three descriptors. Otherwise the record's end or the cap of 10000 stops
    // the loop.
    if (frames_at + uint64_t(i) * 32 >= first_table && first_table > frames_at) break;
    std::printf("  frame %u:%s%s%s changed (%d, %d, %d, %d) table %u pixels in chunk record %u at %u, %u bytes",
                i, (e[0] & 0x40) ? " key" : "", (e[0] & 0x01) ? " rle8" : "", (e[0] & 0x02) ? " mask-rle8" : "",
                le::i16(e + 2), le::i16(e + 4), le::i16(e + 6), le::i16(e + 8), le::u16(e + 10), le::u16(e + 12),
                le::u32(e + 14), le::u32(e + 18));
    if (le::u32(e + 28)) std::printf(", mask in chunk record %u, %u bytes", le::u16(e + 22), le::u32(e + 28));
    std::printf("\n");
  }
}
