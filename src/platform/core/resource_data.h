// The layout of the resource tables that the resource compiler (tools/build/rescomp) generates
// from resources/ and that resource.cpp serves.
//
// Owns: the contract between the generated source and the resource functions. A type or name is
// either a number (name == nullptr) or a string (upper-cased by the compiler, number unused).
// Resources are sorted by (type, name) and strings by id, so lookups may binary-search; every
// data pointer stays valid for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q5w_res {

struct ResourceEntry {
  uint32_t type_id;
  const char* type_name;
  uint32_t name_id;
  const char* name_name;
  const unsigned char* data;
  uint32_t size;
};

struct StringEntry {
  uint32_t id;
  const char* text;  // 8-bit text of the code page 1252 (or bytes given by escapes), zero-ended
  uint32_t length;   // bytes before the terminator
};

extern const ResourceEntry kResources[];
extern const size_t kResourceCount;
extern const StringEntry kStrings[];
extern const size_t kStringCount;

}  // namespace q5w_res
