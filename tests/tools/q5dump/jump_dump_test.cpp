// q5dump on the learner's jump stack and a piece's library links: the records the index names
// (link table, link names, library list, library references) are decoded with their file
// references in every stored form, and a resume file is shown record by record; damaged bytes
// show as damaged, never read past, and the verdict matches what the player does with them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../tool_test.h"

namespace {

using tooltest::kBin;
using tooltest::run;

// Quotes a string as one shell word. Inside single quotes the shell treats every character as
// itself except the quote, so each quote closes the string, adds an escaped one and opens it
// again: it's becomes 'it'\''s'.
std::string sh(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

using Bytes = std::vector<uint8_t>;

// Stores the low byte first and drops everything above 16 bits, which put32 relies on for its
// upper half.
void put16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
// Writes the low half before the high half, so the four bytes are little-endian: 1000 becomes e8
// 03 00 00.
void put32(Bytes* b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The closing zero is part of the stored text, which is why lengths written in front of a text are
// size() + 1.
void text(Bytes* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
  b->push_back(0);
}
// Builds one tagged field: tag, size, data, then a zero byte when the size is odd so that the next
// field starts on an even offset. The size leaves out that pad byte and has only 16 bits. Fields
// are simply put one after another; the caller adds the closing tag 0.
void entry(Bytes* b, uint16_t tag, const Bytes& data) {
  put16(b, tag);
  put16(b, uint32_t(data.size()));
  b->insert(b->end(), data.begin(), data.end());
  if (data.size() & 1) b->push_back(0);
}

// A version-1 reference with one path pair at position 1.
Bytes pair_ref(const std::string& path, const std::string& second = "") {
  Bytes item;
  put32(&item, uint32_t(path.size() + 1));
  text(&item, path);
  // A missing second path is stored as a length of 0 with no bytes after it, not as an empty text
  // with its zero.
  put32(&item, second.empty() ? 0 : uint32_t(second.size() + 1));
  if (!second.empty()) text(&item, second);
  Bytes r;
  // The four numbers are the version, the count of positions, the size of position 0, which is
  // empty, and the size of position 1, whose bytes follow. With a 17-character path given twice
  // the item is 2 * (4 + 18) = 44 bytes and the whole reference 16 + 44 = 60.
  put32(&r, 1);
  put32(&r, 2);
  put32(&r, 0);
  put32(&r, uint32_t(item.size()));
  r.insert(r.end(), item.begin(), item.end());
  return r;
}

std::string hex(const Bytes& b) {
  std::string s;
  // Room for two hex digits, the space and the closing zero that snprintf writes.
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// Each test builds its records byte by byte with the helpers above and lets q5dump read them,
// either inside a piece made by pack or as a bare resume file made by write. File names are joined
// to dir_ with a slash and quoted with sh before they reach the shell.
class JumpDump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tooltest::built({"q5dump", "q5pack"})) GTEST_SKIP() << "tools not built";
    dir_ = tooltest::make_temp_dir("jump_dump_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  void write(const std::string& name, const Bytes& b) {
    // Binary mode keeps the bytes exactly as built; these files are mostly not text.
    std::ofstream f(dir_ + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // Packs a piece whose index names the given records as words 5, 6, 7 and 36 (records 200..203).
  std::string pack(const Bytes& links, const Bytes& names, const Bytes& list, const Bytes& refs) {
    std::ofstream y(dir_ + "/p.yaml");
    y << "kind: piece\nroot: {kind: map, title: \"Main\"}\nrecords:\n"
      << "  - {number: 200, bytes: \"" << hex(links) << "\"}\n"
      << "  - {number: 201, bytes: \"" << hex(names) << "\"}\n"
      << "  - {number: 202, bytes: \"" << hex(list) << "\"}\n"
      << "  - {number: 203, bytes: \"" << hex(refs) << "\"}\n"
      << "index:\n  - {word: 5, value: 200}\n  - {word: 6, value: 201}\n  - {word: 7, value: 202}\n"
      << "  - {word: 36, value: 203}\n";
    // Closing here flushes the YAML to disk. Without it q5pack could start on a file whose last
    // part is still in the stream's buffer.
    y.close();
    std::string out;
    EXPECT_EQ(run(kBin + "q5pack " + sh(dir_ + "/p.yaml") + " -o " + sh(dir_ + "/p.q5r"), &out), 0) << out;
    return dir_ + "/p.q5r";
  }
  // Demands status 0 for every dump, also for damaged input: damage is something q5dump reports in
  // its text, not a failure to run. Calls that should fail use run directly.
  std::string dump(const std::string& args) {
    std::string out;
    EXPECT_EQ(run(kBin + "q5dump " + args, &out), 0) << out;
    return out;
  }
  std::string dir_;
};

// Makes the head of a table: flags 8000, which are negative as a signed 16-bit number, four zero
// bytes and the count. The ten bytes are then padded to the size of one entry, so entry n starts
// at n * entry_bytes.
Bytes header(uint32_t count, size_t entry_bytes) {
  Bytes b;
  put16(&b, 0x8000);
  put32(&b, 0);
  put32(&b, count);
  b.resize(entry_bytes, 0);
  return b;
}

// The fields add up to 16 bytes, the entry size the tests pass to header for a link table. The
// name is a byte offset into the link-name record, not an index.
Bytes link(uint16_t flags, uint16_t library, uint16_t icon, uint16_t type, uint32_t name) {
  Bytes b;
  put16(&b, flags);
  put16(&b, 0);
  put16(&b, library);
  put16(&b, icon);
  put16(&b, type);
  put16(&b, 0);
  put32(&b, name);
  return b;
}

// Names start after a head of eight bytes, and byte 4 holds the offset where the pool ends. Only
// that one byte is set, so a pool must stay below 256 bytes. For "shared-calc" and "moved" the
// offsets are 8 and 8 + 12 = 20, and the end is 26.
Bytes pool(const std::vector<std::string>& names) {
  Bytes b(8, 0);
  for (const std::string& n : names) text(&b, n);
  b[4] = uint8_t(b.size());
  return b;
}

TEST_F(JumpDump, LibraryLinksAndEveryFormOfReference) {
  Bytes links = header(3, 16);
  // The first two links use the real name offsets 8 and 20. The third uses 400, far past the 26
  // bytes of the pool, to check that one bad offset spoils only its own line.
  for (const Bytes& l : {link(1, 1, 7, 8, 8), link(3, 2, 9, 1, 20), link(1, 1, 4, 8, 400)}) links.insert(links.end(), l.begin(), l.end());
  Bytes list = header(3, 512);
  for (uint16_t flags : {0x0001, 0x0101, 0x2001}) {
    Bytes e(512, 0);
    e[0] = uint8_t(flags);
    e[1] = uint8_t(flags >> 8);
    // The header fills the first 512 bytes, so the size so far divided by 512 gives 1, 2 and 3 as
    // the entries' numbers. These are the numbers the references in record 203 use as their tags.
    e[2] = uint8_t(list.size() / 512);
    e[8] = 42;
    list.insert(list.end(), e.begin(), e.end());
  }
  Bytes refs;
  entry(&refs, 1, pair_ref("C:\\course\\lib.q5e", "C:\\COURSE\\LIB.Q5E"));
  // The older layout: three entries, the first a path.
  Bytes old;
  // This layout has no version in front; it is three lengths, each followed by its bytes. The
  // total is 4 + 6 + 4 + 4 = 18, the size expected below.
  put32(&old, 6);
  text(&old, "a.q5e");
  put32(&old, 0);
  put32(&old, 0);
  entry(&refs, 2, old);
  // Version 1 with a colon path (big-endian value and flag), an internet location and raw bytes.
  Bytes v1;
  put32(&v1, 1);
  // Five positions: 0 and 1 stay empty, then the colon path at 2, the internet location at 3 and
  // the raw bytes at 4. Each one is a size followed by that many bytes.
  put32(&v1, 5);
  for (int i = 0; i < 2; ++i) put32(&v1, 0);
  // The value 9 takes four bytes and the flag two, high byte first, unlike the other numbers here.
  // With the 13 characters and their zero the item is 6 + 14 = 20 bytes.
  Bytes colon{0, 0, 0, 9, 0, 1};
  text(&colon, "::Sounds:beep");
  put32(&v1, uint32_t(colon.size()));
  v1.insert(v1.end(), colon.begin(), colon.end());
  put32(&v1, 17);
  text(&v1, "http://x.test/a.");
  put32(&v1, 3);
  v1.insert(v1.end(), {0xde, 0xad, 0x01});
  entry(&refs, 3, v1);
  put16(&refs, 0);
  const std::string piece = pack(links, pool({"shared-calc", "moved"}), list, refs);

  std::string out = dump(sh(piece) + " --record 200");
  EXPECT_NE(out.find("link table: header flags 8000, 3 links\n"), std::string::npos) << out;
  EXPECT_NE(out.find("link 1: flags 0001 (in use) library 1 icon 7 type 8 name at 8 \"shared-calc\""), std::string::npos) << out;
  EXPECT_NE(out.find("link 2: flags 0003 (in use, resolved) library 2 icon 9 type 1 name at 20 \"moved\""), std::string::npos) << out;
  EXPECT_NE(out.find("name at 400 (name offset outside the link-name record: damaged)"), std::string::npos) << out;
  out = dump(sh(piece) + " --record 202");
  EXPECT_NE(out.find("library 1: flags 0001 (in use) number 1 values 42 0 0 slot 0"), std::string::npos) << out;
  EXPECT_NE(out.find("library 2: flags 0101 (in use, internal) number 2"), std::string::npos) << out;
  EXPECT_NE(out.find("library 3: flags 2001 (in use, declined) number 3"), std::string::npos) << out;
  out = dump(sh(piece) + " --record 203");
  for (const char* want : {
           "field 1 (60 bytes), the reference of library list entry number 1:",
           "file reference, version 1, 2 positions (60 bytes):",
           "0: empty",
           "1 path pair (44 bytes): \"C:\\course\\lib.q5e\", second \"C:\\COURSE\\LIB.Q5E\"",
           "file reference, older layout (18 bytes):",
           "0 path (6 bytes): \"a.q5e\"",
           "file reference, version 1, 5 positions",
           "2 colon path (20 bytes): value 9 text \"::Sounds:beep\"",
           "3 internet location (17 bytes): \"http://x.test/a.\"",
           "4 raw bytes (3 bytes): dead01",
       })
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  // Every reference in the record is well formed, so none may be reported as refused by the
  // player.
  EXPECT_EQ(out.find("refuses"), std::string::npos) << out;
}

TEST_F(JumpDump, DamagedLinkRecordsShowAsDamaged) {
  // A link table that counts more links than it holds, a pool whose end lies beyond it, a list
  // without a valid header, and references whose sizes run past their bytes.
  Bytes links = header(9, 16);
  const Bytes one = link(1, 1, 7, 8, 8);
  links.insert(links.end(), one.begin(), one.end());
  Bytes names = pool({"x"});
  // The pool is really 8 + 2 = 10 bytes long. An end of 200 makes the whole pool invalid, so even
  // the good name offset 8 of the link is no longer looked up.
  names[4] = 200;
  Bytes list = header(1, 512);
  // This clears the high byte of the 8000 flags, and with it the sign bit that marks a valid
  // header.
  list[1] = 0;  // flags not negative
  Bytes refs, bad_size, bad_pair, short_ref{1, 0};
  put32(&bad_size, 1);
  put32(&bad_size, 2);
  put32(&bad_size, 0);
  put32(&bad_size, 1000);  // position 1 runs far past the reference
  put32(&bad_pair, 1);
  put32(&bad_pair, 2);
  put32(&bad_pair, 0);
  // Here the item itself fits, with eight bytes for two lengths. The fault lies one level deeper,
  // in the first length of 50, so a check of the item's size alone would not find it.
  put32(&bad_pair, 8);
  put32(&bad_pair, 50);  // the first length runs past the item
  put32(&bad_pair, 0);
  entry(&refs, 1, bad_size);
  entry(&refs, 2, bad_pair);
  entry(&refs, 3, short_ref);
  // The fields before it take 4 + 16, 4 + 24 and 4 + 2 bytes, so this one starts at 54. It claims
  // 200 bytes, but the record ends at 60, and both numbers appear in the expected message.
  refs.insert(refs.end(), {4, 0, 200, 0, 1, 2});  // a field that runs past the record
  const std::string piece = pack(links, names, list, refs);
  std::string out = dump(sh(piece) + " --record 200");
  EXPECT_NE(out.find("link table: header flags 8000, 9 links (damaged: the record holds 1)"), std::string::npos) << out;
  EXPECT_NE(out.find("name at 8 (the link-name record is damaged)"), std::string::npos) << out;
  EXPECT_EQ(out.find("link 2:"), std::string::npos) << out;
  out = dump(sh(piece) + " --record 201");
  EXPECT_NE(out.find("link names: not a valid string pool (end 200, record of 10 bytes: damaged)"), std::string::npos) << out;
  out = dump(sh(piece) + " --record 202");
  EXPECT_NE(out.find("not a valid header (damaged; the player takes no libraries)"), std::string::npos) << out;
  out = dump(sh(piece) + " --record 203");
  for (const char* want : {"1: size 1000 runs past the reference (damaged)", "first length 50 runs past the item (damaged)",
                           "file reference: 2 bytes, too short for either layout (damaged)",
                           "entry at 54 (tag 4, 200 bytes) runs past the 60 bytes (damaged)",
                           "the player refuses it (error"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

// A stack of the given records, each {piece, records, variables}.
Bytes stack(const std::vector<Bytes>& records) {
  Bytes b;
  // The count is a field of its own, tag 1, two bytes with only the low one set. The records then
  // take the tags 101, 102 and so on in order, the last being the top of the stack.
  entry(&b, 1, Bytes{uint8_t(records.size()), 0});
  for (size_t i = 0; i < records.size(); ++i) entry(&b, uint16_t(101 + i), records[i]);
  put16(&b, 0);
  return b;
}

Bytes jump_record(const std::string& piece, const std::string& records, const std::string& vars) {
  Bytes r;
  entry(&r, 1, pair_ref(piece));
  entry(&r, 2, pair_ref(records));
  // Without variables the field is left out altogether instead of being stored as an empty text,
  // as record b in the resume test does.
  if (!vars.empty()) {
    Bytes t;
    text(&t, vars);
    entry(&r, 3, t);
  }
  put16(&r, 0);
  return r;
}

TEST_F(JumpDump, ResumeFileIsShownAndDamageIsRefused) {
  const Bytes a = jump_record("C:\\course\\a.q5r", "C:\\data\\a.rec", "sh*, score");
  const Bytes b = jump_record("C:\\course\\b.q5r", "C:\\data\\b.rec", "");
  write("RESUME.QP0", stack({a, b}));
  std::string out = dump("--resume " + sh(dir_ + "/RESUME.QP0"));
  for (const char* want : {"jump stack of 2 records (the last one on top)", "record 1 (tag 101,", "piece:",
                           "1 path pair (24 bytes): \"C:\\course\\a.q5r\", no second text", "user records:",
                           "variables carried: \"sh*, score\"", "record 2 (tag 102,",
                           "the player takes this stack (2 records)"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  Bytes no_end_text = a;
  // "sh*, score" is 11 bytes with its zero, an odd size, so entry adds a pad byte and the zero
  // sits four from the end. A text of odd length would have no pad and its zero would sit at
  // size() - 3. The pad is zero too but lies outside the field, so it cannot end the text.
  no_end_text[no_end_text.size() - 4] = 'x';  // the variables' zero (before its pad byte and the end tag)
  Bytes no_piece;
  entry(&no_piece, 2, pair_ref("C:\\data\\a.rec"));
  put16(&no_piece, 0);
  Bytes cut = stack({a});
  cut.resize(cut.size() - 10);
  Bytes miscounted = stack({a});
  // Byte 4 is the low byte of the count, after the tag and size of the first field. The stack now
  // promises two records while only tag 101 is there.
  miscounted[4] = 2;
  // Each row gives a damaged file and a text its dump must still contain. The one without a piece
  // shows "user records:", which proves that the rest of a record is displayed although the player
  // would refuse it.
  const struct {
    const char* name;
    Bytes bytes;
    const char* shows;
  } cases[] = {
      {"empty", {}, "no end tag within its 0 bytes (damaged)"},
      {"cut", cut, "runs past the"},
      {"miscounted", miscounted, "record 2 (tag 102): missing (damaged)"},
      {"no piece", stack({no_piece}), "user records:"},
      {"text without end", stack({no_end_text}), "(no end within its bytes: damaged)"},
      {"too large", Bytes(70000, 1), "larger than a jump stack can be"},
  };
  for (const auto& c : cases) {
    write("bad.QP0", c.bytes);
    out = dump("--resume " + sh(dir_ + "/bad.QP0"));
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("the player refuses this file as damaged (5001) and starts afresh"), std::string::npos)
        << c.name << "\n" << out;
  }
  // A file that cannot be found gives status 1, while options that do not go together give 2.
  EXPECT_EQ(run(kBin + "q5dump --resume " + sh(dir_ + "/none.QP0"), &out), 1) << out;
  EXPECT_EQ(run(kBin + "q5dump --resume x --tree", &out), 2) << out;
}

// The resume file the player itself writes (A jumped to B with a way back, B quit the program)
// reads back in full: both records, their pieces and user records, taken by the player.
TEST_F(JumpDump, TheResumeFileThePlayerWritesIsShownWhole) {
  // SetUp looks only for q5dump and q5pack, so the player needs its own check here.
  if (access((kBin + "q5w").c_str(), X_OK) != 0) GTEST_SKIP() << "player not built";
  const std::string cases = std::string(Q5W_SOURCE_DIR) + "/tests/pieces/quit-and-resume/";
  std::string out;
  ASSERT_EQ(run(kBin + "q5pack " + sh(cases + "piece.yaml") + " -o " + sh(dir_ + "/a.q5r"), &out), 0) << out;
  ASSERT_EQ(run(kBin + "q5pack " + sh(cases + "b.q5r.yaml") + " -o " + sh(dir_ + "/b.q5r"), &out), 0) << out;
  std::ofstream(dir_ + "/script.txt") << "at 1000 close\n";
  // The settings in front of the command hold for this one run. XDG_CONFIG_HOME points into the
  // temporary directory, so the player's resume file lands where the search below looks and the
  // user's own settings stay untouched. The script closes the program, which ends the run without
  // anyone at the screen.
  ASSERT_EQ(run("Q5W_BACKEND=headless Q5W_SCRIPT=" + sh(dir_ + "/script.txt") + " XDG_CONFIG_HOME=" + sh(dir_ + "/home") +
                    " " + kBin + "q5w " + sh(dir_ + "/a.q5r"),
                &out),
            0)
      << out;
  // find also succeeds when nothing matches, so an empty output has to be checked separately, and
  // before pop_back, which needs a string that is not empty.
  ASSERT_EQ(run("find " + sh(dir_ + "/home") + " -name RESUME.QP0", &out), 0) << out;
  ASSERT_FALSE(out.empty()) << "no resume file written";
  out.pop_back();  // the newline
  out = dump("--resume " + sh(out));
  // The names end with the closing quote of the printed path, so the temporary directory in front
  // of them does not matter. The second piece is expected as b.Q5R, with its extension in
  // capitals.
  for (const char* want : {"jump stack of 2 records (the last one on top)", "a.q5r\"", "b.Q5R\"", "a.rec\"", "b.rec\"",
                           "the player takes this stack (2 records)"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
}

}  // namespace
