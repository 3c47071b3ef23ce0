// Little-endian field access for stored blocks.
//
// Owns: byte-by-byte reads and writes of 16- and 32-bit integers at any address. Stored blocks
// (tagged-entry blocks, sets, pools, symbol blocks) are read and written only through these, never
// by overlaying a struct, so their layout is exact on any host and unaligned fields are safe.
#pragma once

#include <cstdint>

namespace le {

inline uint16_t u16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t u32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline int16_t i16(const void* p) { return static_cast<int16_t>(u16(p)); }
inline int32_t i32(const void* p) { return static_cast<int32_t>(u32(p)); }
inline void put16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace le
