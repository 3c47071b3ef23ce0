// Palettes read from files and the script's SetPalette: RIFF palette files and the colour tables
// of bitmaps, what does not hold a palette, and the palette that becomes the presentation's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "presentation/image/palette.h"
#include "presentation/image/palette_file.h"

namespace {

namespace fs = std::filesystem;

// A RIFF palette file of `count` entries (the header says `count`; `held` entries follow).
std::vector<uint8_t> riff(int count, int held) {
  // The 24 bytes ahead of the entries are the RIFF and data chunk headers followed by the version
  // and count words. Each entry takes four bytes, and its fourth stays 0.
  std::vector<uint8_t> b(24 + 4 * size_t(held), 0);
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out the tag and the size field itself: three entries make a 36-byte file
  // and a size of 28.
  le::put32(b.data() + 4, uint32_t(b.size() - 8));
  std::memcpy(b.data() + 8, "PAL ", 4);
  std::memcpy(b.data() + 12, "data", 4);
  // The data size follows the entries really present plus the version and count words, 16 for
  // three entries. With riff(4, 3) the count therefore disagrees with both this size and the
  // file's length.
  le::put32(b.data() + 16, uint32_t(4 + 4 * held));
  le::put16(b.data() + 20, 0x300);
  le::put16(b.data() + 22, uint16_t(count));
  for (int i = 0; i < held; ++i) {
    b[24 + 4 * size_t(i)] = uint8_t(10 + i);  // red
    b[25 + 4 * size_t(i)] = uint8_t(20 + i);  // green
    b[26 + 4 * size_t(i)] = uint8_t(30 + i);  // blue
  }
  return b;
}

// A bitmap file's headers and colour table: `bits` a pixel, `used` colours named, `held` entries.
std::vector<uint8_t> bitmap(int bits, uint32_t used, int held) {
  // 54 bytes are the 14-byte file header and the 40-byte info header. No pixels follow, so the
  // buffer ends with the colour table.
  std::vector<uint8_t> b(54 + 4 * size_t(held), 0);
  b[0] = 'B';
  b[1] = 'M';
  le::put32(b.data() + 2, uint32_t(b.size()));
  le::put32(b.data() + 14, 40);
  le::put32(b.data() + 18, 1);
  le::put32(b.data() + 22, 1);
  le::put16(b.data() + 26, 1);
  le::put16(b.data() + 28, uint16_t(bits));
  // A value of 0 stands for the full table of the bit depth, so bitmap(4, 0, 16) is complete while
  // bitmap(8, 0, 100) falls 156 entries short of 256.
  le::put32(b.data() + 46, used);
  for (int i = 0; i < held; ++i) {
    b[54 + 4 * size_t(i)] = uint8_t(200 + i);  // blue
    b[55 + 4 * size_t(i)] = uint8_t(100 + i);  // green
    b[56 + 4 * size_t(i)] = uint8_t(i);        // red
    // A nonzero fourth byte lets the test tell a copied byte from one that was cleared.
    b[57 + 4 * size_t(i)] = 4;
  }
  return b;
}

TEST(PaletteFile, RiffPalettesAndBitmapColourTables) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int count;  // -1: no palette
  } cases[] = {
      {"a RIFF palette", riff(3, 3), 3},
      {"a RIFF palette of 256", riff(256, 256), 256},
      {"a RIFF palette of more than 256", riff(257, 257), -1},
      {"a RIFF palette cut short", riff(4, 3), -1},
      {"a RIFF header alone", [] {
         // Cutting the 24-byte header to 20 leaves both chunk headers whole but drops the version
         // and count.
         auto b = riff(0, 0);
         b.resize(20);
         return b;
       }(), -1},
      {"1 bit", bitmap(1, 0, 2), 2},
      {"4 bits, 5 used", bitmap(4, 5, 5), 5},
      {"4 bits, none named", bitmap(4, 0, 16), 16},
      {"4 bits, 16 named", bitmap(4, 16, 16), 16},
      {"8 bits, 3 used", bitmap(8, 3, 3), 3},
      {"8 bits, the table cut short", bitmap(8, 0, 100), -1},
      {"24 bits", bitmap(24, 0, 0), -1},
      {"another header size", [] {
         // Everything but the header size stays as in a readable bitmap, so a refusal can be put
         // down to that field.
         auto b = bitmap(8, 2, 2);
         le::put32(b.data() + 14, 12);
         return b;
       }(), -1},
      {"neither", std::vector<uint8_t>(64, 'x'), -1},
  };
  for (const auto& c : cases) {
    LogPalette log;
    const bool ok = palette_file_read(c.bytes.data(), c.bytes.size(), &log);
    EXPECT_EQ(ok, c.count >= 0) << c.what;
    // A refused file leaves no palette to look at, and a wrongly accepted one has no expected
    // count to compare with.
    if (!ok || c.count < 0) continue;
    // The size must hold before the version and count are read from the first four bytes. Three
    // colours give 4 + 12 = 16 bytes, whichever file format they came from.
    ASSERT_EQ(log.size(), 4 + 4 * size_t(c.count)) << c.what;
    EXPECT_EQ(le::u16(log.data()), 0x300) << c.what;
    EXPECT_EQ(le::u16(log.data() + 2), c.count) << c.what;
  }
  // A bitmap's entries come as red, green, blue with the fourth byte as flags.
  LogPalette log;
  // Entry 0 is stored as 200, 100, 0, 4 and must come out as 0, 100, 200, 4.
  const auto b = bitmap(8, 2, 2);
  ASSERT_TRUE(palette_file_read(b.data(), b.size(), &log));
  EXPECT_EQ(std::vector<uint8_t>(log.begin() + 4, log.end()), (std::vector<uint8_t>{0, 100, 200, 4, 1, 101, 201, 4}));
}

class SetPalette : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q5w-setpalette-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The whole set of services is copied and just the registers pointer is swapped, so the other
    // services keep working during the test.
    saved = engine_services();
    EngineServices e = saved;
    e.registers = &registers;
    services_install(e);
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = platform_program_instance();
    c.lpszClassName = "SetPaletteTest";
    RegisterClassA(&c);
    window = CreateWindowExA(0, "SetPaletteTest", "", WS_CAPTION, 0, 0, 100, 100, HWND{}, HMENU{},
                             platform_program_instance(), nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    // The installed services point at this fixture's registers, which die with it, so the saved
    // set has to go back before the next test.
    services_install(saved);
    palette_state_reset();
    fs::remove_all(dir);
  }
  // The path the script names for a file of these bytes.
  std::string file(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed out.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string w;
    EXPECT_TRUE(windows_path_from_host(p.string(), &w));
    return w;
  }
  // Calls the script function as the interpreter would, with text arguments, and returns its
  // integer result. A result of another type becomes -1, which matches none of the expected codes.
  int32_t set_palette(std::vector<std::string> args) {
    std::vector<ExprValue> a(args.size());
    for (size_t i = 0; i < args.size(); ++i) value_set_text(&a[i], args[i].c_str());
    ExprValue r;
    value_init(&r);
    fn_set_palette(int(a.size()), a.data(), &r);
    for (ExprValue& v : a) value_free(&v);
    return value_type(&r) == VT_INT ? value_int(&r) : -1;
  }
  fs::path dir;
  EngineServices saved;
  EngineRegisters registers;
  HWND window{};
};

TEST_F(SetPalette, TheFilesPaletteBecomesCurrent) {
  // This must run before the register below is set, since the missing window is what gives 1 for
  // an otherwise good file.
  EXPECT_EQ(set_palette({file("a.pal", riff(3, 3))}), 1) << "no presentation window";
  registers.presentation_window = handle_value(window);
  // The missing file's path comes from a real file named x: its last character is dropped and
  // another name appended, so the directory exists but the file does not.
  const struct {
    const char* what;
    std::string path;
    int32_t want;
  } cases[] = {
      {"a missing file", file("x", {}).substr(0, file("x", {}).size() - 1) + "missing.pal", 3},
      {"no palette in it", file("b.bmp", bitmap(24, 0, 0)), 4},
      {"an empty file", file("c.pal", {}), 4},
      {"no path", "", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(set_palette({c.path}), c.want) << c.what;
  EXPECT_EQ(set_palette({file("d.pal", riff(3, 3))}), 0);
  // The entry checks below need a real palette, so the test stops here without one.
  ASSERT_NE(get_current_palette(), HPALETTE{});
  EXPECT_EQ(palette_entry_count(get_current_palette()), 3);
  // Entry 2 of riff is 10 + 2, 20 + 2, 30 + 2.
  EXPECT_EQ(palette_entry_colorref(get_current_palette(), 2), RGB(12, 22, 32));
  EXPECT_EQ(set_palette({file("e.bmp", bitmap(8, 2, 2))}), 0);
  // The second file replaces the first: entry 1 was 12-style RIFF data before and is now the
  // bitmap's 201, 101, 1 turned into red, green, blue order.
  EXPECT_EQ(palette_entry_colorref(get_current_palette(), 1), RGB(1, 101, 201));
  EXPECT_EQ(set_palette({}), 0) << "back to the piece's palette";
}

}  // namespace
