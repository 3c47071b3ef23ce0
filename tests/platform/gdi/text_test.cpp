// Fonts and text: the alias table, metrics, measured width equal to drawn width, baseline
// placement, opaque cells, DrawText layout and the enumeration.
#include "gdi_test_util.h"

using namespace gdi;

namespace {

struct FontSurface : Surface {
  HFONT font;
  HGDIOBJ old_font;
  FontSurface(int w, int h, const char* face, int height, int weight = FW_NORMAL) : Surface(w, h, false, kWhite) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    font = CreateFontIndirectA(&lf);
    old_font = SelectObject(dc, font);
  }
  ~FontSurface() {
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  // Columns [first, last] holding any pixel other than white; -1 when none.
  std::pair<int, int> ink_columns(uint32_t bg = kWhite) {
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        if (at(x, y) != bg) {
          if (first < 0) first = x;
          last = x;
        }
    return {first, last};
  }
};

TEST(Text, AliasesMapOntoBundledFaces) {
  struct Case { const char* face; const char* family; } cases[] = {
      {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
      {"MS Sans Serif", "Liberation Sans"}, {"Helv", "Liberation Sans"}, {"System", "Liberation Sans"},
      {"No Such Face At All", "Liberation Sans"}};
  for (auto c : cases) {
    FontSurface s(4, 4, c.face, -12);
    OUTLINETEXTMETRICA* otm = nullptr;
    UINT need = GetOutlineTextMetricsA(s.dc, 0, nullptr);
    ASSERT_GT(need, sizeof(OUTLINETEXTMETRICA)) << c.face;
    std::vector<uint8_t> blk(need);
    otm = reinterpret_cast<OUTLINETEXTMETRICA*>(blk.data());
    ASSERT_EQ(GetOutlineTextMetricsA(s.dc, need, otm), need);
    EXPECT_STREQ(reinterpret_cast<const char*>(blk.data() + otm->otmpFamilyName), c.family) << c.face;
  }
}

TEST(Text, HeightsAndMetrics) {
  FontSurface neg(4, 4, "Arial", -20), pos(4, 4, "Arial", 20);
  TEXTMETRICA a{}, b{};
  ASSERT_TRUE(GetTextMetricsA(neg.dc, &a));
  ASSERT_TRUE(GetTextMetricsA(pos.dc, &b));
  EXPECT_EQ(a.tmHeight - a.tmInternalLeading, 20);  // character height
  EXPECT_EQ(b.tmHeight, 20);                        // cell height
  EXPECT_EQ(a.tmAscent + a.tmDescent, a.tmHeight);
  EXPECT_TRUE(a.tmPitchAndFamily & TMPF_TRUETYPE);
  FontSurface mono(4, 4, "Courier New", -13);
  TEXTMETRICA m{};
  GetTextMetricsA(mono.dc, &m);
  EXPECT_FALSE(m.tmPitchAndFamily & TMPF_FIXED_PITCH);
  SIZE i{}, w{};
  GetTextExtentPoint32A(mono.dc, "iiii", 4, &i);
  GetTextExtentPoint32A(mono.dc, "WWWW", 4, &w);
  EXPECT_EQ(i.cx, w.cx);
}

TEST(Text, MeasuredWidthIsDrawnWidth) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
    FontSurface s(200, 30, face, -16);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, RGB(255, 0, 0));
    const char* text = "Wavy text, AV To.";
    SIZE sz{};
    ASSERT_TRUE(GetTextExtentPoint32A(s.dc, text, int(std::strlen(text)), &sz));
    TextOutA(s.dc, 5, 2, text, int(std::strlen(text)));
    // The opaque cell is the measured extent, exactly.
    EXPECT_EQ(s.at(5, 2), 0xFF0000u) << face;
    EXPECT_NE(s.at(4, 2), 0xFF0000u) << face;
    EXPECT_EQ(s.at(5 + sz.cx - 1, 2), 0xFF0000u) << face;
    EXPECT_NE(s.at(5 + sz.cx, 2), 0xFF0000u) << face;
    // Drawing piece by piece at measured offsets gives the same pixels (no kerning).
    FontSurface whole(200, 30, face, -16), pieces(200, 30, face, -16);
    SetBkMode(whole.dc, TRANSPARENT);
    SetBkMode(pieces.dc, TRANSPARENT);
    TextOutA(whole.dc, 3, 3, "AVAV", 4);
    int x = 3;
    for (const char* p : {"A", "V", "A", "V"}) {
      TextOutA(pieces.dc, x, 3, p, 1);
      SIZE one{};
      GetTextExtentPoint32A(pieces.dc, p, 1, &one);
      x += one.cx;
    }
    EXPECT_EQ(whole.px(), pieces.px()) << face;
  }
}

TEST(Text, CharacterExtraAndWidthArray) {
  FontSurface s(100, 20, "Arial", -12);
  SIZE a{}, b{};
  GetTextExtentPoint32A(s.dc, "abc", 3, &a);
  SetTextCharacterExtra(s.dc, 2);
  GetTextExtentPoint32A(s.dc, "abc", 3, &b);
  EXPECT_EQ(b.cx, a.cx + 6);
  SetTextCharacterExtra(s.dc, 0);
  // A width array places every character: two 'l's 20 pixels apart.
  int dx[2] = {20, 20};
  SetBkMode(s.dc, TRANSPARENT);
  ExtTextOutA(s.dc, 10, 2, 0, nullptr, "ll", 2, dx);
  auto [first, last] = s.ink_columns();
  EXPECT_GE(last - first, 20);
  EXPECT_LE(last - first, 22);
}

TEST(Text, BaselineAlignment) {
  FontSurface top(40, 40, "Arial", -20), base(40, 40, "Arial", -20);
  TEXTMETRICA tm{};
  GetTextMetricsA(top.dc, &tm);
  SetBkMode(top.dc, TRANSPARENT);
  SetBkMode(base.dc, TRANSPARENT);
  SetTextAlign(base.dc, TA_BASELINE);
  TextOutA(base.dc, 5, 30, "H", 1);
  TextOutA(top.dc, 5, 30 - tm.tmAscent, "H", 1);
  EXPECT_EQ(top.px(), base.px());
  // The H stands on the baseline: its lowest ink row is the one just above y.
  int lowest = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (base.at(x, y) != kWhite) lowest = y;
  EXPECT_EQ(lowest, 29);
  // TA_RIGHT ends the text at x.
  FontSurface r(60, 30, "Arial", -16);
  SetTextAlign(r.dc, TA_RIGHT);
  SetBkMode(r.dc, OPAQUE);
  SetBkColor(r.dc, RGB(0, 0, 255));
  TextOutA(r.dc, 50, 2, "Ab", 2);
  EXPECT_EQ(r.at(49, 2), 0x0000FFu);
  EXPECT_NE(r.at(50, 2), 0x0000FFu);
}

// A font differing from one already made only in underline, strike-out or character set is a
// font of its own: the underlined face draws its line even when the plain one came first.
TEST(Text, UnderlineIsPartOfTheFont) {
  FontSurface plain(60, 30, "Arial", -16);
  SetBkMode(plain.dc, TRANSPARENT);
  TextOutA(plain.dc, 2, 2, "ab", 2);
  LOGFONTA lf{};
  lf.lfHeight = -16;
  lf.lfUnderline = 1;
  std::strncpy(lf.lfFaceName, "Arial", LF_FACESIZE - 1);
  Surface under(60, 30, false, kWhite);
  HFONT f = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(under.dc, f);
  SetBkMode(under.dc, TRANSPARENT);
  TEXTMETRICA tm{};
  GetTextMetricsA(under.dc, &tm);
  EXPECT_NE(tm.tmUnderlined, 0);
  TextOutA(under.dc, 2, 2, "ab", 2);
  // Below the baseline, where "ab" has no ink, the underline crosses the whole run.
  int under_rows = 0, plain_rows = 0;
  for (int y = 2 + tm.tmAscent; y < 2 + tm.tmHeight; ++y) {
    bool across = true, any = false;
    for (int x = 4; x < 14; ++x) {
      across = across && under.at(x, y) != kWhite;
      any = any || plain.at(x, y) != kWhite;
    }
    under_rows += across;
    plain_rows += any;
  }
  EXPECT_GE(under_rows, 1);
  EXPECT_EQ(plain_rows, 0);
  SelectObject(under.dc, old);
  DeleteObject(f);
}

TEST(Text, DrawTextLayout) {
  FontSurface s(120, 80, "Arial", -12);
  TEXTMETRICA tm{};
  GetTextMetricsA(s.dc, &tm);
  RECT rc{0, 0, 60, 80};
  int h = DrawTextA(s.dc, "one two three four", -1, &rc, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_GE(h / tm.tmHeight, 2);
  EXPECT_LE(rc.right, 60);
  RECT one{0, 0, 120, 80};
  EXPECT_EQ(DrawTextA(s.dc, "a\nb\r\nc", -1, &one, DT_CALCRECT), 3 * tm.tmHeight);
  // Centred single line: the ink sits in the middle.
  RECT c{0, 0, 120, 40};
  SetBkMode(s.dc, TRANSPARENT);
  DrawTextA(s.dc, "mid", -1, &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  auto [first, last] = s.ink_columns();
  EXPECT_NEAR((first + last) / 2.0, 60, 3);
  // Prefix: "&&" draws one ampersand, "&F" underlines F.
  SIZE amp{};
  GetTextExtentPoint32A(s.dc, "&", 1, &amp);
  RECT p{0, 0, 120, 80};
  DrawTextA(s.dc, "&&", -1, &p, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(p.right, amp.cx);
}

TEST(Text, EnumerationListsAliasesAndStyles) {
  Surface s(2, 2);
  std::vector<std::string> names;
  auto proc = [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD type, LPARAM lp) -> int {
    reinterpret_cast<std::vector<std::string>*>(lp)->push_back(lf->lfFaceName);
    EXPECT_EQ(type, DWORD(TRUETYPE_FONTTYPE));
    return 1;
  };
  EnumFontFamiliesA(s.dc, nullptr, proc, LPARAM(&names));
  for (const char* want : {"Arial", "Times New Roman", "Courier New", "Liberation Sans", "DejaVu Sans"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  names.clear();
  LOGFONTA lf{};
  std::strcpy(lf.lfFaceName, "Arial");
  lf.lfCharSet = ANSI_CHARSET;
  EnumFontFamiliesExA(s.dc, &lf, proc, LPARAM(&names), 0);
  EXPECT_EQ(names.size(), 4u);  // regular, italic, bold, bold italic
  names.clear();
  EXPECT_EQ(EnumFontFamiliesA(s.dc, "Nope Sans", proc, LPARAM(&names)), 1);
  EXPECT_TRUE(names.empty());
  // A callback answering 0 stops the walk.
  int calls = 0;
  auto stop = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM lp) -> int {
    ++*reinterpret_cast<int*>(lp);
    return 0;
  };
  EXPECT_EQ(EnumFontFamiliesA(s.dc, nullptr, stop, LPARAM(&calls)), 0);
  EXPECT_EQ(calls, 1);
}

TEST(Text, CodePageTextBecomesUnicode) {
  // 0x80 is the euro sign in the program's default code page; it must not draw as nothing.
  FontSurface s(40, 30, "Arial", -16);
  SIZE e{};
  GetTextExtentPoint32A(s.dc, "\x80", 1, &e);
  EXPECT_GT(e.cx, 3);
  SetBkMode(s.dc, TRANSPARENT);
  TextOutA(s.dc, 2, 2, "\x80", 1);
  EXPECT_GE(s.ink_columns().first, 0);
}

}  // namespace

namespace {
TEST(Text, ScalingMappingDrawsFontsInLogicalUnits) {
  FontSurface plain(200, 60, "Arial", -24), scaled(200, 60, "Arial", -12);
  SetMapMode(scaled.dc, MM_ANISOTROPIC);
  SetWindowExtEx(scaled.dc, 1, 1, nullptr);
  SetViewportExtEx(scaled.dc, 2, 2, nullptr);
  SetBkMode(plain.dc, TRANSPARENT);
  SetBkMode(scaled.dc, TRANSPARENT);
  TextOutA(plain.dc, 4, 4, "Scale", 5);
  TextOutA(scaled.dc, 2, 2, "Scale", 5);
  EXPECT_EQ(plain.px(), scaled.px());
  TEXTMETRICA a{}, b{};
  GetTextMetricsA(plain.dc, &a);
  GetTextMetricsA(scaled.dc, &b);
  EXPECT_EQ(b.tmHeight, (a.tmHeight + 1) / 2);  // halves, rounded
  SIZE pa{}, sb{};
  GetTextExtentPoint32A(plain.dc, "Scale", 5, &pa);
  GetTextExtentPoint32A(scaled.dc, "Scale", 5, &sb);
  EXPECT_NEAR(sb.cx * 2, pa.cx, 1);
}
}  // namespace

namespace {
TEST(Text, ExtentExCountsWhatFits) {
  FontSurface s(4, 4, "Arial", -12);
  SIZE whole{}, two{};
  GetTextExtentPoint32A(s.dc, "abcd", 4, &whole);
  GetTextExtentPoint32A(s.dc, "ab", 2, &two);
  int fit = -1, ext[4] = {};
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentExPointA(s.dc, "abcd", 4, two.cx, &fit, ext, &sz));
  EXPECT_EQ(fit, 2);
  EXPECT_EQ(ext[1], two.cx);
  EXPECT_EQ(ext[3], whole.cx);
  EXPECT_EQ(sz.cx, whole.cx);
}
}  // namespace
