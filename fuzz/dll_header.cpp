// Fuzz target: a library's description from arbitrary bytes, read as the section's bytes (every
// entry name the input names, and a few fixed ones) and as a whole library file written to disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/dllheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<uint8_t> out;
  for (const char* name : {"#1", "Triple", "", "Q5WDLH1"}) (void)dll_header_find(data, size, name, &out);
  static const std::string path = "/tmp/q5w_fuzz_dll_header_" + std::to_string(getpid()) + ".u32";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (dll_header_read_file(path, &out)) (void)dll_header_find(out.data(), out.size(), "#1", &out);
  }
  return 0;
}
