// Fuzz target: converting record bodies of every type between byte orders, in both directions,
// must stay inside the body (no read or write beyond it) and never crash.
#include <cstddef>
#include <cstdint>

#include "foundation/memhandle.h"
#include "storage/records/recpack.h"
#include "storage/records/swap.h"

// Bitmap records (type 53) find their mask behind the bitmap's colour table and rows: the
// program registers the table size at start-up; here a stand-in of the same shape.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  swap_register_dib_color_table_size([](const uint8_t* h) -> uint32_t {
    const uint32_t bits = uint32_t(h[14]) | uint32_t(h[15]) << 8;
    return bits <= 8 ? 4u << bits : 0;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 70000) return 0;
  RecordBody b;
  b.type = static_cast<int16_t>(static_cast<int8_t>(data[0]));
  int direction = data[1] & 1;
  // Some bodies claim more data than their block holds.
  b.unpacked_length = (data[2] & 0x80) ? 0xFFFFFFFFu : static_cast<uint32_t>(size - 3);
  b.slot = data[2] & 0x1F;
  b.body = mem_handle_from_bytes(data + 3, static_cast<uint32_t>(size - 3));
  if (!b.body) return 0;
  (void)swap40_record(&b, direction);
  (void)swap40_record(&b, direction ^ 1);
  mem_free_handle(b.body);
  return 0;
}
