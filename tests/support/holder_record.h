// Stored media holder records built byte by byte for the tests of holders and their elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/le_bytes.h"

namespace holder_bytes {

// A char[256] name field.
inline std::vector<uint8_t> name_field(const std::string& s) {
  std::vector<uint8_t> b(256, 0);
  std::memcpy(b.data(), s.data(), s.size());
  return b;
}
inline std::vector<uint8_t> i32(int32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The path item every element's stored form opens with.
inline std::vector<uint8_t> path_item(uint16_t property) {
  return cat({i32(2), {uint8_t(property), uint8_t(property >> 8)}});
}

// A holder record around an element's stored form and additional data.
inline std::vector<uint8_t> record(int16_t kind, const std::vector<uint8_t>& elem, const std::vector<uint8_t>& extra = {},
                                   uint8_t mode = 0, uint8_t align = 0, const char* name = "pic") {
  std::vector<uint8_t> r(56, 0);
  le::put32(r.data(), 2);
  std::memcpy(r.data() + 4, name, std::strlen(name));
  le::put16(r.data() + 36, uint16_t(kind));
  le::put32(r.data() + 38, uint32_t(elem.size()));
  le::put32(r.data() + 42, 56);
  le::put32(r.data() + 46, uint32_t(extra.size()));
  le::put32(r.data() + 50, uint32_t(elem.size() + 56));
  r[54] = mode;
  r[55] = align;
  r.insert(r.end(), elem.begin(), elem.end());
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

}  // namespace holder_bytes
