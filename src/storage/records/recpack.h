// Record packing: which bodies are packed, zlib packing and unpacking of whole bodies, and the
// bringing of a body into or out of native byte order.
//
// Owns: `RecordBody`, the packing decision, the zlib codec, and the two-word 64-bit counters.
// Promises: a packed form is used only when it is shorter than the body; a packed body unpacks
// only to exactly its recorded length (else 5000), and a recorded length that the stored bytes
// could never inflate to is refused before anything is allocated.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "storage/records/recfile.h"

inline constexpr uint16_t kPackPlain = 1;
inline constexpr uint16_t kPackZlib = 2;

// Describes one body while it is converted, packed, unpacked or placed.
struct RecordBody {
  uint32_t set = 0;
  uint32_t number = 0;
  int16_t type = -1;
  uint16_t conversion_kind = 0;
  uint32_t stored_length = 0;
  uint32_t unpacked_length = 0;
  uint16_t packing = kPackPlain;
  uint8_t byte_order = 1;
  uint8_t reserved19 = 0;
  uint32_t reserved20 = 0;
  MemHandle body{};
  int32_t slot = 0;
};

// A description made from a directory entry (its first 24 bytes), the body and the slot.
RecordBody rec_body_from_entry(const RecordDirEntry& e, MemHandle body, int32_t slot);

// Whether a record type has a byte-order converter (1..42, 50..62).
constexpr bool rec_type_is_converted(int16_t t) { return (t >= 1 && t <= 42) || (t >= 50 && t <= 62); }

uint16_t rec_packing_for_type(uint32_t id, int16_t type);
// Prepares a body for the file: on success `b` names the bytes to write (a new packed block the
// caller frees, or the body), their length and the packing kind. 8 when memory is short.
[[nodiscard]] int32_t rec_body_pack(RecordBody* b);
[[nodiscard]] int32_t rec_body_compress(RecordBody* b, MemHandle* out, uint32_t* out_len);
// Unpacks the stored bytes of `b` into a new block of the unpacked length (null when nothing was
// made). 5000 when the stream is damaged or does not give exactly the unpacked length.
[[nodiscard]] int32_t rec_body_decompress(RecordBody* b, MemHandle* out);
// compress 1: deflate `src_len` bytes into a block of `*len` capacity; compress 0: inflate into a
// block of `*len` bytes, which must come out exactly full. The output block is the caller's.
[[nodiscard]] int32_t rec_codec_zlib(MemHandle src, uint32_t src_len, MemHandle* out, uint32_t* len,
                                     int compress);
// Unpacks `n` stored bytes into a new block of exactly `unpacked` bytes (5000 otherwise).
[[nodiscard]] int32_t rec_inflate_bytes(const uint8_t* src, uint32_t n, uint32_t unpacked, MemHandle* out);
// Brings the body to the target order (1 native) through the record-type converters.
[[nodiscard]] int32_t rec_body_set_order(RecordBody* b, uint8_t target);

// The largest unpacked length that `stored` bytes of a zlib stream can produce.
constexpr uint64_t zlib_inflate_bound(uint64_t stored) { return stored * 1032u + 64u; }

// 64-bit numbers kept as a high word followed by a low word.
struct U64Words {
  uint32_t high = 0;
  uint32_t low = 0;
};
int u64_at_least(const U64Words& a, const U64Words& b);
void u64_add(U64Words* a, const U64Words& b);
void u64_sum(const U64Words& a, const U64Words& b, U64Words* out);
