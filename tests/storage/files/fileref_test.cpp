// Stored file references: both stored layouts, item kinds and their conversions, resolving, and
// the native form of stored paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "storage/files/fileref.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

// Checks stored file references by assembling their bytes by hand, reading them into a FileRef and
// writing the result back out. Small helpers build the input and collect the output, and the tests
// follow items through conversion, display and resolving to a FileSpec. The fixture keeps the file
// spec manager alive only for the length of a test, so specs are disposed inside the test body.
class FileRefTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fsp_manager_create()); }
  void TearDown() override { fsp_manager_destroy(); }
};

// Low byte first, so 11 becomes 0B 00 00 00. The cast to unsigned comes before the shift so that a
// negative value shifts in zeros rather than sign bits.
void put32(std::vector<uint8_t>* v, int32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
}
// The + 1 takes the terminating zero along, which the stored lengths count: "C:\A\B.X32" is 10
// characters and goes out as 11 bytes.
void put_text(std::vector<uint8_t>* v, const char* s) { v->insert(v->end(), s, s + std::strlen(s) + 1); }

std::vector<uint8_t> written(const FileRef* r) {
  // fsp_ref_write gets no buffer length, so the size asked for here has to cover everything it
  // writes.
  std::vector<uint8_t> out(static_cast<size_t>(fsp_ref_stored_size(r)));
  EXPECT_EQ(fsp_ref_write(r, out.data()), 0);
  return out;
}

TEST_F(FileRefTest, VersionOneWithOnlyThePathPairWritesTwoPositions) {
  std::vector<uint8_t> b;
  put32(&b, 1);
  // Four positions are announced, and each follows as a 32-bit length with that many bytes; a
  // length of 0 leaves the position empty. The pair at position 1 takes 4 + 11 + 4 = 19 bytes.
  put32(&b, 4);
  put32(&b, 0);  // position 0 empty
  std::vector<uint8_t> pair;
  put32(&pair, 11);
  put_text(&pair, "C:\\A\\B.X32");
  put32(&pair, 0);
  put32(&b, static_cast<int32_t>(pair.size()));
  b.insert(b.end(), pair.begin(), pair.end());
  put32(&b, 0);
  put32(&b, 0);
  FileRef* r = fsp_ref_new();
  ASSERT_EQ(fsp_ref_read(r, b.data(), static_cast<uint32_t>(b.size())), 0);
  // Positions 2 and 3 were stored empty and are dropped, while the empty position 0 stays as a
  // null entry so that the pair keeps its index 1.
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0], nullptr);
  ASSERT_NE(r->items[1], nullptr);
  EXPECT_STREQ(path_text_chars(r->items[1]->text), "C:\\A\\B.X32");
  const auto out = written(r);
  EXPECT_EQ(out[4], 2);  // n counts positions up to the highest filled one
  FileRef* again = fsp_ref_new();
  ASSERT_EQ(fsp_ref_read(again, out.data(), static_cast<uint32_t>(out.size())), 0);
  EXPECT_STREQ(path_text_chars(again->items[1]->text), "C:\\A\\B.X32");
  fsp_ref_delete(again);
  fsp_ref_delete(r);
}

TEST_F(FileRefTest, OlderLayoutAndItsMark) {
  std::vector<uint8_t> b;
  // The leading number is the text length with its zero, 6 for "BEEPS". The whole comes to 4 + 6 +
  // 4 + 4 = 18 bytes.
  put32(&b, 6);
  put_text(&b, "BEEPS");
  put32(&b, 0);
  put32(&b, 0);
  ASSERT_EQ(b.size(), 18u);
  FileRef* r = fsp_ref_new();
  ASSERT_EQ(fsp_ref_read(r, b.data(), 18), 0);
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_STREQ(path_text_chars(r->items[0]->text), "BEEPS");
  uint32_t mark = 0;
  FileSpec* s = fsp_ref_resolve(r, &mark);  // through a temporary kind-1 item
  EXPECT_EQ(mark, 1u);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(std::string(s->text()).find("BEEPS"), std::string::npos);
  fsp_dispose(s);
  // mark still holds 1 from the first call, so the 0 below shows that resolving writes it even
  // with nothing to hand over.
  fsp_dispose(fsp_ref_resolve(r, &mark));
  EXPECT_EQ(mark, 0u);  // handed over once
  fsp_ref_delete(r);
}

TEST_F(FileRefTest, DamagedLayoutsAreRefusedWithinTheirBytes) {
  FileRef* r = fsp_ref_new();
  std::vector<uint8_t> b;
  put32(&b, 1);
  put32(&b, 1);
  put32(&b, 500);  // an entry larger than the stored bytes
  put_text(&b, "x");
  EXPECT_EQ(fsp_ref_read(r, b.data(), static_cast<uint32_t>(b.size())), 8004);
  std::vector<uint8_t> p;
  put32(&p, 1);
  put32(&p, 2);
  put32(&p, 0);
  std::vector<uint8_t> pair;
  // The entry is only 4 + 5 = 9 bytes long, so a length of 99 inside it is refused, with a
  // different code from the oversized entry above.
  put32(&pair, 99);  // first length past its entry
  put_text(&pair, "C:\\A");
  put32(&p, static_cast<int32_t>(pair.size()));
  p.insert(p.end(), pair.begin(), pair.end());
  EXPECT_EQ(fsp_ref_read(r, p.data(), static_cast<uint32_t>(p.size())), 5000);
  const uint8_t tiny[] = {1, 0};
  EXPECT_NE(fsp_ref_read(r, tiny, sizeof tiny), 0);
  fsp_ref_delete(r);
}

TEST_F(FileRefTest, ConversionsAndDisplayTexts) {
  auto colon = ref_item_new(kRefColonPath);
  ASSERT_EQ(path_text_set(&colon->text, "Disk:Folder:File"), 0);
  auto pair = ref_item_convert(*colon, kRefPathPair);
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(path_text_chars(pair->text), "C:\\Disk\\Folder\\File");
  auto back = ref_item_convert(*pair, kRefColonPath);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(path_text_chars(back->text), "Disk:Folder:File");
  EXPECT_EQ(ref_item_convert(*colon, kRefInternet), nullptr);
  // With both texts present and different, here only in letter case, the second is shown in
  // parentheses after the first.
  ASSERT_EQ(path_text_set(&pair->second, "C:\\DISK\\FOLDER\\FILE"), 0);
  std::string d;
  ref_item_display_text(*pair, &d);
  EXPECT_EQ(d, "C:\\Disk\\Folder\\File (C:\\DISK\\FOLDER\\FILE)");
  auto raw = ref_item_new(7);
  ref_item_display_text(*raw, &d);
  EXPECT_EQ(d, "Unknown");
  // A kind-2 item stored without text round-trips its numbers big-endian.
  FileRef* r = fsp_ref_new();
  auto vol = ref_item_new(kRefColonPath);
  vol->has_text = false;
  // The bytes of the number differ, so a swap on only one side of the round trip shows up in the
  // value.
  vol->volume = 0x0102;
  vol->folder = 0x03040506;
  vol->value = 7;
  vol->name = "Name";
  ASSERT_EQ(fsp_ref_set_item(r, std::move(vol), kRefColonPath), 0);
  const auto out = written(r);
  FileRef* again = fsp_ref_new();
  ASSERT_EQ(fsp_ref_read(again, out.data(), static_cast<uint32_t>(out.size())), 0);
  const FileRefItem& v = *again->items[kRefColonPath];
  EXPECT_EQ(v.volume, 0x0102);
  EXPECT_EQ(v.folder, 0x03040506u);
  EXPECT_EQ(v.value, 7u);
  EXPECT_EQ(v.name, "Name");
  fsp_ref_delete(again);
  fsp_ref_delete(r);
}

// One leading colon gives the current folder and each further one a parent step, so ":::a:b"
// becomes "..\..\a\b". Later colons become separators, except in a web address, which passes
// through unchanged.
TEST(PathColonToNative, Forms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"::Sounds:beep", "..\\Sounds\\beep"}, {":beep", ".\\beep"},
      {":::a:b", "..\\..\\a\\b"},           {"C:\\X\\Y", "C:\\X\\Y"},
      {"C:/X:Y", "C:\\X\\Y"},               {"http://host/a:b", "http://host/a:b"},
      {"plain\\name", "plain\\name"},
  };
  for (const auto& c : cases) {
    char out[64];
    path_colon_to_native(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

// A fake engine that evaluates property 1650 of icon 0x10007 to a colon path, and knows no other.
int fake_expr_text(int32_t icon, int property, char* out, int size) {
  out[0] = 0;
  if (icon != 0x10007 || property != 1650) return 1000;
  std::snprintf(out, size_t(size), "%s", ":media:beep.wav");
  return 0;
}

TEST_F(FileRefTest, PathExpressionReferences) {
  const EngineServices saved = engine_services();
  EngineServices fake = saved;
  fake.icon_expr_text = fake_expr_text;
  services_install(fake);
  RecordStream rs;
  record_stream_set(&rs, 0x10007, 1650);
  // Stored form: kind 2 and the property; format 1 reserves 10 bytes and writes nothing.
  EXPECT_EQ(record_stream_stored_size(rs, 0), 6);
  EXPECT_EQ(record_stream_stored_size(rs, 1), 10);
  uint8_t b[10] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(record_stream_write(rs, b, 1), 0);
  EXPECT_EQ(b[0], 0xEE);
  EXPECT_EQ(record_stream_write(rs, b, 0), 0);
  // 1650 is 0x0672, stored low byte first as 72 06 after the four-byte kind 2.
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{2, 0, 0, 0, 0x72, 0x06}));
  EXPECT_EQ(record_stream_write(rs, nullptr, 0), 8004);
  RecordStream back;
  EXPECT_EQ(record_stream_read(&back, b, 6), 0);
  EXPECT_EQ(back.property, 1650);
  EXPECT_EQ(record_stream_read(&back, b, 5), 8004);
  EXPECT_EQ(record_stream_read(&back, nullptr, 6), 8006);
  EXPECT_EQ(record_stream_stored_size_of(b, 6), 6);
  const uint8_t kind3[] = {3, 0, 0, 0, 12, 0, 0, 0};
  // For kind 3 the size comes from the second number, 12, although only 8 bytes are passed in.
  EXPECT_EQ(record_stream_stored_size_of(kind3, 8), 12);
  EXPECT_EQ(record_stream_stored_size_of(kind3, 3), 0);
  // Resolving: the value in native form, relative to the piece's folder.
  char shown[64];
  record_stream_display_text(rs, shown, sizeof shown);
  EXPECT_STREQ(shown, ".\\media\\beep.wav");
  FileSpec* f = record_stream_resolve(rs);
  ASSERT_NE(f, nullptr);
  char name[64] = {};
  fsp_get_name(f, name, sizeof name);
  EXPECT_STREQ(name, "beep.wav");
  fsp_dispose(f);
  EXPECT_FALSE(fsp_expr_item_is_internet(rs));
  // Without the property: nothing.
  RecordStream none;
  record_stream_set(&none, 0x10008, 1650);
  EXPECT_EQ(record_stream_resolve(none), nullptr);
  // shown still holds the earlier path, so the empty result proves the buffer is cleared on
  // failure.
  record_stream_display_text(none, shown, sizeof shown);
  EXPECT_STREQ(shown, "");
  services_install(saved);
}

}  // namespace
