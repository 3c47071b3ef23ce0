// Fuzz target: arbitrary text compiled as a boolean search expression and evaluated both ways.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/boolsrch.h"

namespace {
size_t g_len = 0;
int matcher(const char* text, uint16_t off, uint16_t len, void*, int) {
  if (static_cast<size_t>(off) + len > g_len) __builtin_trap();  // a word outside the text
  return len ? (text[off] & 1) : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte
  g_len = text.size();
  int16_t code[kBoolSrchCodeShorts];
  if (boolsrch_compile(text.c_str(), code) != 0) return 0;
  (void)boolsrch_eval(text.c_str(), code, matcher, matcher, nullptr);
  DynArr pos;
  if (!dynarr_init(&pos, sizeof(BoolSrchPos), nullptr)) return 0;
  (void)boolsrch_eval_collect(text.c_str(), code, matcher, matcher, nullptr, &pos);
  dynarr_free(&pos);
  return 0;
}
