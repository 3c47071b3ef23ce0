// Pictures of a description: shapes, lines and an imported bitmap with its transparent white,
// built into the stored picture a display icon names, drawn as described; q5pack writes the
// picture record and q5dump decodes it; a bitmap that cannot be read refuses the description.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "build/picturebuild.h"
#include "foundation/le_bytes.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/win32/gdi.h"
#include "presentation/formats/pigdraw.h"

#include "../tool_test.h"

namespace {

using tooltest::kBin;
using tooltest::run;

// A 2 x 2 24-bit BMP: top row red, white; bottom row white, blue.
void write_bmp(const std::string& path) {
  // 54 bytes of headers (14 for the file, 40 for the image) and two rows of 8 bytes make 70.
  // Fields not written below stay zero, which for the compression field means plain uncompressed
  // pixels.
  std::vector<uint8_t> b(54 + 16, 0);
  b[0] = 'B';
  b[1] = 'M';
  le::put32(&b[2], uint32_t(b.size()));
  le::put32(&b[10], 54);
  le::put32(&b[14], 40);
  le::put32(&b[18], 2);
  // A positive height means the rows are stored from the bottom up, so the array below begins with
  // the bottom row.
  le::put32(&b[22], 2);
  le::put16(&b[26], 1);
  le::put16(&b[28], 24);
  // A row holds 2 pixels of 3 bytes, 6 in all, and is padded with two zeros because BMP rows must
  // end on a multiple of 4 bytes.
  const uint8_t rows[16] = {255, 255, 255, 255, 0, 0, 0, 0,   // bottom: white, blue (B, G, R)
                            0, 0, 255, 255, 255, 255, 0, 0};  // top: red, white
  std::copy(rows, rows + 16, b.begin() + 54);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Gives each test its own folder holding dots.bmp. dir_ ends in a slash, so tests append bare file
// names to it.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tooltest::make_temp_dir("q5pack_picture");
    ASSERT_FALSE(dir_.empty());
    // The slash goes on only after the check. When no folder could be made dir_ stays empty and
    // remove_dir does nothing; a lone "/" would be handed to rm -rf.
    dir_ += "/";
    write_bmp(dir_ + "dots.bmp");
  }
  void TearDown() override { tooltest::remove_dir(dir_); }
  std::string dir_;
};

TEST_F(Pictures, DescriptionDrawsAsDescribed) {
  PiecePicture p;
  PictureElement rect;
  rect.rect = {0, 0, 8, 8};
  rect.fill = 0x00FF00;
  rect.has_pen = false;
  PictureElement line;
  line.kind = PictureElement::kLine;
  // For a line the four numbers are its two end points, here (0, 7) to (7, 7) along the bottom
  // edge, unlike a bitmap's position and size.
  line.rect = {0, 7, 7, 7};
  line.pen = 0x0000FF;
  PictureElement bmp;
  bmp.kind = PictureElement::kBitmap;
  bmp.file = "dots.bmp";
  bmp.rect = {4, 0, 4, 4};  // at (4, 0), stretched to 4 x 4
  bmp.transparent = true;
  // Order matters: the rectangle covers the whole 8 x 8 area, so it comes first and the line and
  // the bitmap are drawn over it.
  p.elements = {rect, line, bmp};
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(picture_build(p, dir_, &bytes, &err)) << err;
  MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  HDC dc = CreateCompatibleDC(HDC());
  HBITMAP bm = CreateBitmap(8, 8, 1, 32, nullptr);
  // Drawing on a memory DC lands in the bitmap selected into it. The old one is kept so that it
  // can be put back before bm is deleted.
  HGDIOBJ old = SelectObject(dc, bm);
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = h;
  EXPECT_EQ(pig_draw(rq), 0);
  // Pixels lie row by row, 8 to a row, so (3, 7) is index 59. The mask drops the top byte, which
  // carries no colour.
  auto px = [&](int x, int y) { return gdi::bitmap_of(bm)->px[size_t(y) * 8 + x] & 0xFFFFFF; };
  EXPECT_EQ(px(1, 1), 0x00FF00u);
  EXPECT_EQ(px(3, 7), 0x0000FFu);
  // Stretching 2 x 2 to 4 x 4 turns each source pixel into a 2 x 2 block: x 4-5 shows the left
  // column and x 6-7 the right, y 0-1 the top row and y 2-3 the bottom.
  EXPECT_EQ(px(4, 0), 0xFF0000u);  // the bitmap's red
  EXPECT_EQ(px(6, 0), 0x00FF00u);  // its white lets the rectangle show
  EXPECT_EQ(px(7, 3), 0x0000FFu);  // its blue
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  mem_free_handle(h);

  // A copy of the element that just drew, with only the file name changed, so the refusal can come
  // from nothing but the missing file.
  PictureElement missing = bmp;
  missing.file = "nosuch.png";
  p.elements = {missing};
  EXPECT_FALSE(picture_build(p, dir_, &bytes, &err));
  EXPECT_NE(err.find("nosuch.png"), std::string::npos) << err;
}

TEST_F(Pictures, PackedAndDumped) {
  if (access((kBin + "q5pack").c_str(), X_OK) != 0) GTEST_SKIP() << "q5pack not built";
  std::ofstream(dir_ + "p.yaml") << "root:\n"
                                    "  kind: map\n"
                                    "  children:\n"
                                    "    - kind: display\n"
                                    "      title: Shapes\n"
                                    "      picture:\n"
                                    "        elements:\n"
                                    "          - {rect: [0, 0, 40, 30], fill: \"#ff0000\", pen: none}\n"
                                    "          - {line: [0, 0, 39, 29], pen: [0, 0, 255], pen_width: 2, arrows: end}\n"
                                    "          - {bitmap: dots.bmp, at: [10, 10], transparent: true}\n";
  int st = 0;
  // The description names dots.bmp without a folder while the tool runs from elsewhere, so the
  // name has to be found beside p.yaml.
  std::string out = run(kBin + "q5pack '" + dir_ + "p.yaml' -o '" + dir_ + "p.q5r'", &st);
  ASSERT_EQ(st, 0) << out;
  out = run(kBin + "q5dump '" + dir_ + "p.q5r' --all", &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find("picture: "), std::string::npos) << out;
  EXPECT_NE(out.find("113 rectangle (10 bytes) (0, 0, 40, 30)"), std::string::npos) << out;
  EXPECT_NE(out.find("117 line (10 bytes) (0, 0) to (39, 29)"), std::string::npos) << out;
  // The picture keeps the bitmap's own size and depth as read from dots.bmp.
  EXPECT_NE(out.find("image 2x2 24 bits"), std::string::npos) << out;

  std::ofstream(dir_ + "bad.yaml") << "root:\n  kind: display\n  picture:\n    elements:\n"
                                      "      - {bitmap: gone.png}\n";
  out = run(kBin + "q5pack '" + dir_ + "bad.yaml' -o '" + dir_ + "bad.q5r'", &st);
  // The status must be exactly 1, the tool's refusal; a tool killed by a signal gives another
  // number and fails here.
  EXPECT_EQ(st, 1) << out;
  EXPECT_NE(out.find("gone.png"), std::string::npos) << out;
  std::ofstream(dir_ + "bad2.yaml") << "root:\n  kind: display\n  picture:\n    elements:\n"
                                       "      - {rect: [0, 0, 1, 1], colour: red}\n";
  out = run(kBin + "q5pack '" + dir_ + "bad2.yaml' -o '" + dir_ + "bad.q5r'", &st);
  EXPECT_EQ(st, 1) << out;
  EXPECT_NE(out.find("unknown key \"colour\""), std::string::npos) << out;
}

TEST_F(Pictures, BitmapFormsAreRefusedWhereTheyCannotBeKept) {
  if (access((kBin + "q5pack").c_str(), X_OK) != 0) GTEST_SKIP() << "q5pack not built";
  // Each row pairs one element with a part of the message it must cause. The first is refused
  // because dots.bmp has 24 bits.
  const struct {
    const char* element;
    const char* refusal;
  } cases[] = {
      {"{bitmap: dots.bmp, indexed: true}", "an indexed bitmap must be a BMP image of 1, 4 or 8 bits"},
      {"{bitmap: dots.bmp, indexed: true, record: true, transparent: true}", "kept inside the picture"},
      {"{rect: [0, 0, 4, 4], record: true}", "are keys of bitmaps"},
  };
  for (const auto& c : cases) {
    // Opening the stream empties r.yaml, and the temporary closes at the end of the statement, so
    // the tool reads just this row's description.
    std::ofstream(dir_ + "r.yaml") << "root:\n  kind: map\n  children:\n    - kind: display\n      picture:\n"
                                      "        elements:\n          - "
                                   << c.element << "\n";
    int st = 0;
    const std::string out = run(kBin + "q5pack '" + dir_ + "r.yaml' -o '" + dir_ + "r.q5r'", &st);
    EXPECT_EQ(st, 1) << c.element << ": " << out;
    EXPECT_NE(out.find(c.refusal), std::string::npos) << c.element << ": " << out;
  }
}

}  // namespace
