// The description an external function library carries: its entries found by name in the
// section's bytes (damaged and foreign bytes give none), the section read from the library of our
// own and from files that are no such library, and the loaded libraries freed when asked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/host_path.h"
#include "shell/dllheader.h"
#include "shell/extfn_libs.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

// One entry as the macro of q5w/dllheader.h lays it out (4-byte aligned).
std::vector<uint8_t> entry(const char* name, const std::string& bytes, uint32_t count_override = 0xFFFFFFFF) {
  std::vector<uint8_t> e(60 + bytes.size(), 0);
  std::memcpy(e.data(), "Q5WDLH1", 8);
  std::strncpy(reinterpret_cast<char*>(e.data() + 8), name, 47);
  const uint32_t n = count_override == 0xFFFFFFFF ? uint32_t(bytes.size()) : count_override;
  std::memcpy(e.data() + 56, &n, 4);
  std::memcpy(e.data() + 60, bytes.data(), bytes.size());
  e.resize((e.size() + 3) & ~size_t(3), 0);
  return e;
}
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::string found(const std::vector<uint8_t>& section, const char* name) {
  std::vector<uint8_t> out;
  if (!dll_header_find(section.data(), section.size(), name, &out)) return "(none)";
  return std::string(out.begin(), out.end());
}

TEST(DllHeader, EntriesAreFoundByNameWithinTheSection) {
  const std::string three("\0L\0L\0", 5);
  const std::vector<uint8_t> good = join({entry("#1", std::string("A=b\0\0", 5)), std::vector<uint8_t>(8, 0),
                                          entry("Triple", three)});
  const std::vector<uint8_t> past = join({entry("#1", "abc", 100)});  // its count runs past the end
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 4);  // the last entry's bytes are cut short
  struct Case {
    const std::vector<uint8_t>* section;
    const char* name;
    std::string expect;
  } cases[] = {
      {&good, "#1", std::string("A=b\0\0", 5)},
      {&good, "TRIPLE", three},  // names ignore case; padding between entries is skipped
      {&good, "Double", "(none)"},
      {&past, "#1", "(none)"},
      {&cut, "Triple", "(none)"},
      {&cut, "#1", std::string("A=b\0\0", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(found(*c.section, c.name), c.expect) << c.name;
  EXPECT_EQ(found({}, "#1"), "(none)");
}

TEST(DllHeader, TheSectionIsReadFromTheLibraryFileOnly) {
  std::vector<uint8_t> section;
  ASSERT_TRUE(dll_header_read_file(std::string(Q5W_BINARY_DIR) + "/bin/extfn.u32", &section));
  EXPECT_EQ(found(section, "triple"), std::string("\0L\0L\0", 5));
  EXPECT_EQ(found(section, "Far"), std::string("nosuch.u32\0L\0L\0", 15));

  // A file that is no 64-bit ELF library, a truncated one, and one whose section headers lie
  // beyond its end have no description.
  const std::string dir = testing::TempDir();
  std::ifstream in(std::string(Q5W_BINARY_DIR) + "/bin/extfn.u32", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string moved = whole;
  const uint64_t far_away = 1ull << 40;
  std::memcpy(&moved[0x28], &far_away, 8);  // e_shoff
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"mz.u32", "MZ a Windows library"}, {"half.u32", whole.substr(0, whole.size() / 2)},
               {"moved.u32", moved}, {"empty.u32", ""}};
  for (const auto& f : files) {
    const std::string path = dir + f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    section.assign(3, 1);
    EXPECT_FALSE(dll_header_read_file(path, &section)) << f.name;
    EXPECT_TRUE(section.empty()) << f.name;
    std::remove(path.c_str());
  }
}

TEST(ExtFnLibraries, ADescriptionLoadsTheLibraryAndUnloadingFreesIt) {
  ASSERT_TRUE(fsp_manager_exists() || fsp_manager_create());
  ASSERT_TRUE(fs_file_table());
  const std::string host = std::string(Q5W_BINARY_DIR) + "/bin/extfn.u32";
  FileSpec* spec = nullptr;
  ASSERT_EQ(fsp_new_from_path(windows_path_for_host_argument(host).c_str(), &spec), 0);
  uint8_t out[64] = {};
  EXPECT_EQ(extfn_library_resource(spec, "near", out, sizeof out), 14);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "extfn.u32");
  EXPECT_EQ(extfn_library_resource(spec, "Nothing", out, sizeof out), -1);
  EXPECT_NE(extfn_library_entry(spec, "ext_twice"), nullptr);
  EXPECT_EQ(extfn_loaded_count(), 1);  // loaded once for both
  void* probe = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  dlclose(probe);
  extfn_unload_all();
  EXPECT_EQ(extfn_loaded_count(), 0);
  EXPECT_EQ(dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // the library is gone
  fsp_dispose(spec);
}

// A library named with the 16-bit extension is the 32-bit one already loaded; a missing one is
// not kept in the table.
TEST(ExtFnLibraries, TheOlderNameFindsTheLoadedLibrary) {
  ASSERT_TRUE(fsp_manager_exists() || fsp_manager_create());
  ASSERT_TRUE(fs_file_table());
  auto spec_of = [](const std::string& host) {
    FileSpec* spec = nullptr;
    EXPECT_EQ(fsp_new_from_path(windows_path_for_host_argument(host).c_str(), &spec), 0);
    return spec;
  };
  const std::string bin = std::string(Q5W_BINARY_DIR) + "/bin";
  FileSpec* u32 = spec_of(bin + "/extfn.u32");
  FileSpec* ucd = spec_of(bin + "/EXTFN.UCD");
  FileSpec* missing = spec_of(bin + "/nosuch.u32");
  EXPECT_NE(extfn_library_entry(u32, "ext_add"), nullptr);
  EXPECT_NE(extfn_library_entry(ucd, "ext_twice"), nullptr);
  EXPECT_EQ(extfn_loaded_count(), 1);
  EXPECT_EQ(extfn_library_entry(missing, "ext_add"), nullptr);
  EXPECT_EQ(extfn_loaded_count(), 1);
  extfn_unload_all();
  for (FileSpec* s : {u32, ucd, missing}) fsp_dispose(s);
}

}  // namespace
