// Fuzz target: arbitrary bytes read as a q5pack description (the whole reading of the tool:
// the event-by-event checks, then the tree into a piece description). Every input must end in
// a description or a refusal, within bounded time and memory. `file:` data is looked for in an
// empty folder of its own.
#include <sys/stat.h>
#include <unistd.h>

// The tool's reading, compiled into this target; its program entry is renamed out of the way.
#define main q5pack_program_main
#include "../tools/q5pack/q5pack.cpp"
#undef main

namespace {
std::string g_fuzz_dir, g_fuzz_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_fuzz_dir = "/tmp/q5w-fuzz-yaml-" + std::to_string(getpid());
  mkdir(g_fuzz_dir.c_str(), 0700);
  g_fuzz_file = g_fuzz_dir + "/d.yaml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_fuzz_file.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  g_base_dir = g_fuzz_dir + "/";
  g_icons = 0;
  g_data_bytes = 0;
  g_inputs.clear();
  try {
    const PieceDescription d = description_of(load_description(g_fuzz_file));
    (void)d;
  } catch (const Error&) {
  } catch (const YAML::Exception&) {
  }
  std::remove(g_fuzz_file.c_str());
  return 0;
}
