// Pieces written in the other byte order: every record read back through the incoming
// conversion equals the native piece's record, the file's header and directory say the order,
// and a record that cannot be converted is refused by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "build/picturebuild.h"
#include "build/piecebuild.h"
#include "engine/engine_init.h"
#include "engine/kernel/flow.h"
#include "foundation/le_bytes.h"
#include "platform/file/host_path.h"
#include "presentation/present_init.h"
#include "presentation/text/fontmap.h"
#include "script/script_init.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/recpack.h"
#include "ui/buttons.h"

namespace {

// A file that cannot be opened gives an empty vector and no error, so the size has to be checked
// before bytes are indexed.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The first byte is the highest: 00 00 00 05 gives 5. The casts come before the shifts so that a
// first byte of 0x80 or more does not reach the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A 4 x 2 24-bit bitmap: white (shows through when transparent) and three colours.
void write_bmp(const std::string& path) {
  // 54 bytes of headers and two rows of 4 x 3 = 12 bytes. A row of 12 is already a multiple of
  // four, so it needs no padding, and the file is 78 bytes long.
  std::vector<uint8_t> b(54 + 2 * 12, 0);
  b[0] = 'B';
  b[1] = 'M';
  le::put32(&b[2], uint32_t(b.size()));
  le::put32(&b[10], 54);
  le::put32(&b[14], 40);
  le::put32(&b[18], 4);
  // A positive height means the rows are stored from the bottom up: the first four pixels below
  // are the lower row.
  le::put32(&b[22], 2);
  le::put16(&b[26], 1);
  le::put16(&b[28], 24);
  // Each pixel is blue, green, red, as the format stores it, so {0, 0, 255} is red.
  const uint8_t px[8][3] = {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                            {10, 20, 30},    {255, 255, 255}, {200, 100, 50}, {0, 0, 0}};
  // Pixel 5, component 2 goes to 54 + 1 * 12 + 1 * 3 + 2 = 71.
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) b[54 + size_t(i / 4) * 12 + size_t(i % 4) * 3 + size_t(c)] = px[i][c];
  // The stream is a temporary, so the file is flushed and closed when this statement ends and can
  // be read at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Fields other than the kind and the rectangle keep their defaults; the caller sets what its shape
// needs afterwards.
PictureElement element(PictureElement::Kind k, std::array<int, 4> rect) {
  PictureElement e;
  e.kind = k;
  e.rect = rect;
  return e;
}

PieceIcon icon(int kind, const char* title) {
  PieceIcon i;
  i.type = kind;
  i.title = title;
  return i;
}

// A piece with the record types a played piece has: index, title and name pools, the name
// table, title hashes, header and property blocks (compiled code), pictures with shapes, lines,
// fills, a polygon and a masked bitmap, button types, text styles, variables and a motion path.
PieceDescription sample(const std::string& dir) {
  // `dir` must end with a slash, because file names are appended to it directly.
  PieceDescription d;
  d.root = icon(kKindMap, "Main");
  PieceIcon show = icon(kKindDisplay, "Show");
  show.name = "shown";
  PiecePicture pic;
  PictureElement r = element(PictureElement::kRect, {10, 10, 120, 80});
  r.fill = 0x3366CC;
  PictureElement o = element(PictureElement::kOval, {30, 20, 90, 70});
  o.pattern = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  PictureElement l = element(PictureElement::kLine, {0, 0, 100, 50});
  l.pen_width = 3;
  l.arrows = 2;
  // The rectangle stays all zeros; the shape is given by the points alone.
  PictureElement poly = element(PictureElement::kPolygon, {});
  poly.points = {{5, 5}, {40, 9}, {22, 30}};
  // The rectangle spans 4 by 2, the bitmap's own size.
  PictureElement bmp = element(PictureElement::kBitmap, {50, 50, 54, 52});
  // The bitmap has to be on disk before picture_build runs, as the element only names the file and
  // the folder is passed separately.
  write_bmp(dir + "four.bmp");
  bmp.file = "four.bmp";
  bmp.transparent = true;
  pic.elements = {r, o, l, poly, bmp};
  std::string error;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // description cannot do.
  EXPECT_TRUE(picture_build(pic, dir, &show.picture, &error)) << error;
  show.type_area.assign(kMinTypeArea, 0);
  PieceCode at;
  at.tag = 1025;
  at.source = "20";
  show.code.push_back(at);
  PieceIcon calc = icon(kKindCalc, "Sum");
  calc.name = "sum";
  PieceCode c;
  c.tag = 1001;
  c.calculation = true;
  c.source = "total := total + 2.5\ncount := count + 1";
  calc.code.push_back(c);
  calc.flag20 = 1;
  // A motion along a stored path of two points (property 15, 32 bytes a point).
  PieceIcon move = icon(kKindMotion, "Along");
  // Two points of 32 bytes each.
  std::vector<uint8_t> path(64);
  // Multiplying by the odd 7 gives 64 different bytes (1, 8, 15 ... and 4 again past 255, at index
  // 37), so bytes left in the wrong order cannot compare equal by chance.
  for (size_t i = 0; i < path.size(); ++i) path[i] = uint8_t(i * 7 + 1);
  move.props.emplace_back(15, path);
  // The icons are copied here; a change made to `show`, `calc` or `move` after this line would not
  // reach the piece.
  d.root.children = {show, calc, move};
  PieceVariable total;
  total.name = "total";
  // One real and one integer start value, so that both kinds are stored; the names are those the
  // calculation above uses.
  total.initial.kind = PieceValue::kReal;
  total.initial.real = 1.25;
  PieceVariable count;
  count.name = "count";
  count.initial.kind = PieceValue::kInteger;
  count.initial.integer = 7;
  d.variables = {total, count};
  PieceButtonType b;
  b.number = 52;
  b.width = 80;
  b.height = 24;
  b.states.resize(2);
  b.states[1].style = 1;
  d.buttons = {b};
  PieceTextStyle st;
  st.number = 1;
  d.styles = {st};
  // The sizes 12 and 13 differ, so a mix-up of source and target shows when the map is read back.
  d.font_map = {{2, "New York", "Times New Roman", true, {{12, 13}}, 0}, {1, "Arial", "Helvetica", false, {}, 0}};
  return d;
}

struct Opened {
  int slot = 0;
  FileSpec* spec = nullptr;
};

// Failures here do not stop the test, they are only recorded. The records of the piece are then
// reached by ids made with the same slot.
Opened open_piece(const std::string& path, int slot) {
  Opened o;
  o.slot = slot;
  EXPECT_EQ(fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &o.spec), 0);
  RecordOpenRequest req;
  req.spec = o.spec;
  req.slot = int16_t(slot);
  req.kind = kKindPiece;
  EXPECT_EQ(rec_file_open(req), 0) << path;
  EXPECT_EQ(world_attach(slot), 0) << path;
  return o;
}

// Undoes open_piece in reverse: the world lets go of the slot, the record file is closed, and the
// spec it was opened with goes last. `o` must not be used afterwards.
void close_piece(Opened* o) {
  world_release(o->slot);
  (void)rec_file_close(o->slot);
  fsp_dispose(o->spec);
}

// The directory of a full-directory file: number -> (type, byte order), read in the order the
// header's mark gives.
std::map<uint32_t, std::pair<int16_t, uint8_t>> directory(const std::vector<uint8_t>& f) {
  std::map<uint32_t, std::pair<int16_t, uint8_t>> out;
  const uint8_t* h = f.data() + 32;
  // The mark is a single byte, so it can be read before the order is known: 0 and 1 mean native,
  // other values the other order. The file must have at least 89 bytes for this.
  const bool other = h[56] != 0 && h[56] != 1;
  auto u32 = [&](const uint8_t* p) { return other ? be32(p) : le::u32(p); };
  const uint32_t count = u32(h + 16), at = u32(h + 20);
  // An entry takes 30 bytes and is read only when it lies wholly in the file: with the directory
  // at 1000, the third entry needs 1090 bytes. A cut directory gives fewer entries.
  for (uint32_t i = 0; i < count && at + (i + 1) * 30 <= f.size(); ++i) {
    const uint8_t* e = f.data() + at + i * 30;
    const int16_t type = int16_t(other ? uint16_t(e[4] << 8 | e[5]) : le::u16(e + 4));
    // The key is the low 16 bits of the number; of two entries with the same key the later one
    // stays.
    out[u32(e) & 0xFFFF] = {type, e[18]};
  }
  return out;
}

class OtherOrder : public ::testing::Test {
 protected:
  // The converters are installed before a test builds or opens a piece. The spec manager is
  // created only if an earlier test has not done so.
  void SetUp() override {
    if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
    record_tables_alloc();
    world_init();
    script_init();
    ASSERT_TRUE(present_converters_register());
    ASSERT_TRUE(button_swap_install());
    engine_converters_install();
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = testing::TempDir() + "otherorder_" + std::to_string(getpid()) + "/";
    (void)!std::system(("mkdir -p " + dir_).c_str());
  }
  void TearDown() override { (void)!std::system(("rm -rf " + dir_).c_str()); }
  // The description is taken by value, so setting the order does not touch the caller's and one
  // sample can be built both ways.
  int32_t build(PieceDescription d, bool other, const std::string& name, std::string* error) {
    d.other_order = other;
    return piece_build(d, windows_path_for_host_argument(dir_ + name).c_str(), error);
  }
  std::string dir_;
};

TEST_F(OtherOrder, EveryRecordReadsBackAsItsNativeTwin) {
  const PieceDescription d = sample(dir_);
  std::string error;
  ASSERT_EQ(build(d, false, "native.q5r", &error), 0) << error;
  ASSERT_EQ(build(d, true, "other.q5r", &error), 0) << error;
  const std::vector<uint8_t> native_bytes = read_file(dir_ + "native.q5r");
  const std::vector<uint8_t> other_bytes = read_file(dir_ + "other.q5r");
  // Stops the test before the fixed offsets below are read, the highest of which is 88.
  ASSERT_GT(other_bytes.size(), 106u);
  // The header is in the other order and says so; the kind header's version and format too.
  EXPECT_EQ(other_bytes[32 + 56], 2);
  EXPECT_EQ(be32(&other_bytes[12]), uint32_t(int32_t(kFormatPiece)));
  // A header left in native order would fail here: 05 00 00 00 reads as 0x05000000.
  EXPECT_EQ(be32(&other_bytes[32]), 5u);
  const auto native_dir = directory(native_bytes), other_dir = directory(other_bytes);
  // Equal sizes, together with the lookup of each number below, mean that both files hold the same
  // record numbers.
  ASSERT_EQ(native_dir.size(), other_dir.size());
  // The record types this piece has, every one converted (or, untyped, kept native).
  std::set<int16_t> types;
  for (const auto& [n, te] : other_dir) {
    types.insert(te.first);
    ASSERT_TRUE(native_dir.count(n)) << n;
    EXPECT_EQ(native_dir.at(n).first, te.first) << n;
    EXPECT_EQ(native_dir.at(n).second, 1) << n;
    EXPECT_EQ(te.second, rec_type_is_converted(te.first) ? 2 : 1) << "record " << n << " type " << te.first;
  }
  // Without this the comparison could pass merely because a type was absent from the sample.
  for (int16_t t : {1, 2, 4, 19, 28, 31, 36, 37, 40, 52}) EXPECT_TRUE(types.count(t)) << "no record of type " << t;
  // Both pieces are open at once in slots of their own, so one record number gives two ids to
  // compare.
  Opened a = open_piece(dir_ + "native.q5r", 3), b = open_piece(dir_ + "other.q5r", 4);
  int differing = 0;
  for (const auto& [n, te] : native_dir) {
    const RecordId ia = rec_id(3, uint16_t(n)), ib = rec_id(4, uint16_t(n));
    MemHandle ha = rec_load(ia), hb = rec_load(ib);
    ASSERT_TRUE(ha) << "record " << n;
    ASSERT_TRUE(hb) << "record " << n << " type " << te.first << " did not load from the other order";
    const uint32_t la = rec_dir_value(ia, 1), lb = rec_dir_value(ib, 1);
    EXPECT_EQ(la, lb) << n;
    const auto* pa = mem_addr_as<uint8_t>(ha);
    const auto* pb = mem_addr_as<uint8_t>(hb);
    // The copy stops at the shorter length so that a short record is not read past its end. It
    // then differs in size and fails; a longer one is caught by the length check above.
    const std::vector<uint8_t> va(pa, pa + la), vb(pb, pb + std::min(la, lb));
    if (va != vb) ++differing;
    EXPECT_EQ(va, vb) << "record " << n << " of type " << te.first << " differs after conversion";
    rec_release(ia, 0);
    rec_release(ib, 0);
  }
  EXPECT_EQ(differing, 0);
  // The font map read from the other order maps as the description says.
  for (const auto& [n, te] : other_dir) {
    if (te.first != 40) continue;
    ASSERT_EQ(fontmap_load_record(rec_id(4, uint16_t(n))), 0);
    ASSERT_EQ(fontmap_table(0).size(), 2u);
    EXPECT_EQ(fontmap_table(0)[1].source, "New York");
    EXPECT_EQ(fontmap_table(0)[1].target, "Times New Roman");
    EXPECT_EQ(fontmap_table(0)[1].source_size, 12);
    EXPECT_EQ(fontmap_table(0)[1].target_size, 13);
    ASSERT_EQ(fontmap_table(1).size(), 1u);
    EXPECT_EQ(fontmap_table(1)[0].flags, kFontMapNoTranslate);
    // The loaded map outlives this loop unless it is cleared.
    fontmap_reset();
  }
  close_piece(&a);
  close_piece(&b);
}

TEST_F(OtherOrder, ARecordThatCannotBeConvertedIsRefusedByTypeAndNumber) {
  PieceDescription d = sample(dir_);
  // A picture whose polygon's point count runs past its op converts only part-way.
  d.records.push_back({300, 52, {0x00, 0x00, 'P',  'I',  'G',  0x00, 'W',  'I',  'N',  0x00, '0',  '0',  '1',  0x00,
                                 0x05, 0x00, 0x00, 0x00, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x78, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x50, 0x00,
                                 0x06, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x71, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x78, 0x00, 0x50, 0x00, 0x8d, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x64, 0x00, 0x64, 0x00, 0xd0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x32, 0x00,
                                 0x71, 0x00, 0x32, 0x00, 0x32, 0x00, 0x3c, 0x00, 0x3c, 0x00}});
  std::string error;
  // The refusal comes while the piece is being written, not when it is opened.
  EXPECT_EQ(build(d, true, "bad.q5r", &error), kErrDamaged);
  EXPECT_NE(error.find("record 300 of type 52 cannot be converted"), std::string::npos) << error;
  // A native build of the same description is fine.
  error.clear();
  // The same bytes pass when no conversion is asked for, so the refusal above comes from the
  // conversion and not from the record being added.
  EXPECT_EQ(build(d, false, "good.q5r", &error), 0) << error;
}

}  // namespace
