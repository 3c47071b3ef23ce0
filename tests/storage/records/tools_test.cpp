// q5pack and q5dump on the whole-file fixture: the built piece is reproducible byte for byte,
// its tree prints as expected, a refused file prints the error's text on standard error with
// status 1, and a record beyond its type's cap is refused while a large one shows its first 64 KB.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "foundation/le_bytes.h"
#include "storage/records/recspace.h"

using namespace q5test;

namespace {

class Tools : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    pack_ = std::string(Q5W_BINARY_DIR) + "/bin/q5pack";
    dump_ = std::string(Q5W_BINARY_DIR) + "/bin/q5dump";
    if (access(pack_.c_str(), X_OK) != 0 || access(dump_.c_str(), X_OK) != 0) GTEST_SKIP() << "tools not built";
  }
  static int run(const std::string& cmd, std::string* out) {
    out->clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string pack_, dump_;
};

TEST_F(Tools, PackIsReproducibleAndTheTreePrints) {
  const std::string src = std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/records/tree.yaml";
  std::string out;
  ASSERT_EQ(run(pack_ + " " + src + " -o " + host("a.q5r"), &out), 0) << out;
  ASSERT_EQ(run(pack_ + " " + src + " -o " + host("b.q5r"), &out), 0) << out;
  EXPECT_EQ(read_bytes(host("a.q5r")), read_bytes(host("b.q5r")));
  ASSERT_EQ(run(dump_ + " --tree " + host("a.q5r"), &out), 0);
  const std::vector<uint8_t> want = read_bytes(std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/records/tree.expected");
  EXPECT_EQ(out, std::string(want.begin(), want.end()));
  ASSERT_EQ(run(dump_ + " " + host("a.q5r") + " --all", &out), 0);
  EXPECT_NE(out.find("kind \"PCRS\""), std::string::npos);
  EXPECT_NE(out.find("a raw record"), std::string::npos);
}

TEST_F(Tools, APieceAppendedToAProgramFileOpens) {
  std::vector<uint8_t> stub(300, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  write_bytes(host("stub.exe"), stub);
  const std::string src = std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/records/tree.yaml";
  std::string out;
  ASSERT_EQ(run(pack_ + " " + src + " -o " + host("game.exe") + " --stub " + host("stub.exe"), &out), 0) << out;
  const std::vector<uint8_t> b = read_bytes(host("game.exe"));
  ASSERT_GT(b.size(), 300u);
  EXPECT_EQ(b[0x20], 300 & 0xFF);
  EXPECT_EQ(b[0x21], 300 >> 8);
  ASSERT_EQ(run(dump_ + " --tree " + host("game.exe"), &out), 0);
  const std::vector<uint8_t> want = read_bytes(std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/records/tree.expected");
  EXPECT_EQ(out, std::string(want.begin(), want.end()));
  // The appended piece has a compact directory right after its header, counting its end entry,
  // and holds the same records as the piece written on its own.
  const size_t h = 300 + 32;
  EXPECT_EQ(le::u16(&b[h + 54]) & 2, 2);
  EXPECT_EQ(le::u32(&b[h + 12]), 14 * le::u32(&b[h + 16]));
  EXPECT_EQ(le::u32(&b[h + 20]), h + 74);
  EXPECT_EQ(le::u32(&b[h + 4]), b.size());
  ASSERT_EQ(run(pack_ + " " + src + " -o " + host("a.q5r"), &out), 0) << out;
  ASSERT_EQ(open("a.q5r", 3, 0, kKindPiece), 0);
  ASSERT_EQ(open("game.exe", 4, 0, kKindPiece), 0);
  const uint32_t highest = rec_slot_open(3)->dir.back().number;
  EXPECT_EQ(le::u32(&b[h + 16]), highest + 1);
  for (uint32_t n = 1; n <= highest; ++n) {
    RecordDirEntry full, compact;
    ASSERT_TRUE(rec_dir_lookup(rec_id(4, n), &compact, nullptr)) << n;
    if (!rec_dir_lookup(rec_id(3, n), &full, nullptr)) {
      EXPECT_EQ(compact.unpacked_length, 0u) << n << ": a number between records is an empty record";
      continue;
    }
    EXPECT_EQ(compact.type, full.type) << n;
    EXPECT_EQ(compact.packing, full.packing) << n;
    EXPECT_EQ(get(rec_id(4, n)), get(rec_id(3, n))) << n;
  }
}

TEST_F(Tools, ARefusedNodeEndsItsListInTheTree) {
  const std::string src = std::string(Q5W_SOURCE_DIR) + "/tests/fixtures/records/tree.yaml";
  std::string out;
  ASSERT_EQ(run(pack_ + " " + src + " -o " + host("a.q5r"), &out), 0) << out;
  // Node 0x0a, the root's first child, gets a header offset beyond its block.
  ASSERT_EQ(open("a.q5r", 3, kOpenWritable, kKindPiece), 0);
  uint32_t number = 1;
  RecordDirEntry e;
  while (rec_dir_lookup(rec_id(3, number), &e, nullptr) && e.type != 36) ++number;
  std::vector<uint8_t> block = get(rec_id(3, number));
  ASSERT_GT(block.size(), 512u);
  block[20] = 0xF0;
  block[21] = 0xFF;
  ASSERT_EQ(put(rec_id(3, number), 36, block), 0);
  ASSERT_EQ(rec_file_save(3), 0);
  ASSERT_EQ(rec_file_close(3), 0);
  ASSERT_EQ(run(dump_ + " --tree " + host("a.q5r"), &out), 0);
  EXPECT_EQ(out, "10001 Map \"Root\"\n  1000a (refused: its header lies outside its block)\n");
}

TEST_F(Tools, RefusedFilesPrintTheErrorText) {
  write_bytes(host("junk.q5r"), {'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  std::string out;
  EXPECT_EQ(run(dump_ + " --tree " + host("junk.q5r") + " 2>&1", &out), 1);
  EXPECT_EQ(out.rfind("q5dump: " + host("junk.q5r") + ": ", 0), 0u) << out;
  EXPECT_EQ(run(dump_ + " " + host("missing.q5r") + " 2>&1", &out), 1);
  EXPECT_EQ(out.rfind("q5dump: " + host("missing.q5r") + ": ", 0), 0u) << out;
}

TEST_F(Tools, LargeRecordsAreCappedAndShownInPart) {
  // A link table (type 5) one byte beyond what 16-bit link indexes can need, and media data of
  // 200 KB: zeros, so both are small in the file.
  const uint32_t cap = rec_unpacked_cap(kKindPiece, 5);
  ASSERT_EQ(cap, 16u * 65537u);
  PieceDescription d;
  d.root.type = 6;
  std::vector<uint8_t> media(200 * 1024);
  for (size_t i = 0; i < media.size(); ++i) media[i] = uint8_t(i % 7);
  d.records.push_back({300, 5, std::vector<uint8_t>(cap + 1, 0)});
  d.records.push_back({301, 62, media});
  ASSERT_EQ(build(d, "big.q5r"), 0);
  const std::string file = host("big.q5r");
  std::string out;
  EXPECT_EQ(run(dump_ + " " + file + " --all 2>&1", &out), 1);
  EXPECT_NE(out.find("q5dump: " + file + ": record 300: file is damaged"), std::string::npos) << out.substr(0, 4000);
  // Record 301: its first 64 KB, 4096 rows of 16 bytes, then what was left out.
  EXPECT_NE(out.find("  00fff0  00 01 02 03 04 05 06 00 01 02 03 04 05 06 00 01  ................\n"
                     "  ... 139264 more bytes (--full shows them)\n"),
            std::string::npos);
  EXPECT_EQ(out.find("  010000 "), std::string::npos);
  EXPECT_LT(out.size(), 600u * 1024u);
  ASSERT_EQ(run(dump_ + " " + file + " --record 301 --full", &out), 0);
  EXPECT_NE(out.find("  031ff0  "), std::string::npos);
  EXPECT_EQ(out.find("more bytes"), std::string::npos);
}

}  // namespace
