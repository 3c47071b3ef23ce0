// Fonts and text: CreateFontIndirect, the face mapper (an alias table onto the bundled
// Liberation and DejaVu faces, then fontconfig), metrics, measuring and drawing.
//
// Promises: glyphs are rendered without anti-aliasing; advances are whole pixels taken from the
// hinted glyphs; there is no kerning and no ligature, so the measured width of a string is
// exactly the width it is drawn with (plus the DC's character extra per character). Text in the
// program's code page is converted to Unicode here and nowhere else.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/text_internal.h"
#include "platform/win32/text.h"

namespace gdi {

namespace {
// Created on the first call and kept for the life of the process. A failed start is remembered as
// null, which realize tests before it opens a face.
FT_Library ft() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Faces the program and pieces name, and the bundled face that stands in for each.
struct Alias {
  const char* name;
  const char* family;
  BYTE pitch_family;
};
// Matched by find_alias without regard to case. Only the family bits of pitch_family are used:
// realize masks the pitch bits off and sets the fixed flag from the font file.
const Alias kAliases[] = {
    {"Arial", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"Helvetica", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"Helv", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"MS Sans Serif", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"Microsoft Sans Serif", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"MS Shell Dlg", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"MS Shell Dlg 2", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"System", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"Small Fonts", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {"Tahoma", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
    {"Verdana", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
    {"Arial Narrow", "Liberation Sans Narrow", VARIABLE_PITCH | FF_SWISS},
    {"Times New Roman", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {"Times", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {"Tms Rmn", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {"MS Serif", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {"Roman", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {"Georgia", "DejaVu Serif", VARIABLE_PITCH | FF_ROMAN},
    {"Courier New", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {"Courier", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {"Fixedsys", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {"Terminal", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {"Lucida Console", "DejaVu Sans Mono", FIXED_PITCH | FF_MODERN},
    {"Modern", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {"Symbol", "DejaVu Sans", VARIABLE_PITCH | FF_DECORATIVE},
    {"Wingdings", "DejaVu Sans", VARIABLE_PITCH | FF_DECORATIVE},
};

const Alias* find_alias(const char* name) {
  for (const Alias& a : kAliases)
    if (strcasecmp(a.name, name) == 0) return &a;
  return nullptr;
}

// strnlen is needed because a LOGFONTA may fill all LF_FACESIZE bytes and have no terminator.
std::string face_name(const LOGFONTA& lf) {
  size_t n = strnlen(lf.lfFaceName, LF_FACESIZE);
  return std::string(lf.lfFaceName, n);
}

// The family to ask fontconfig for.
std::string family_for(const LOGFONTA& lf) {
  // The order decides the result: an alias wins, then the name as given, and the pitch and family
  // bits count only when the name is empty.
  std::string name = face_name(lf);
  if (const Alias* a = find_alias(name.c_str())) return a->family;
  if (!name.empty()) return name;
  int family = lf.lfPitchAndFamily & 0xF0;
  // The low two bits hold the pitch and the high four the family. Fixed pitch is tested first, so
  // FIXED_PITCH | FF_ROMAN gives the mono face, not the serif one.
  if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || family == FF_MODERN) return "Liberation Mono";
  if (family == FF_ROMAN) return "Liberation Serif";
  return "Liberation Sans";
}

}  // namespace

// Fontconfig, started once and finished at exit so its configuration is not left behind.
bool fc_ready() {
  // The static initializer runs once, so the exit handler is registered at most once, and a failed
  // FcInit is remembered rather than retried.
  static bool ok = [] {
    if (!FcInit()) return false;
    std::atexit([] { FcFini(); });
    return true;
  }();
  return ok;
}

namespace {
// A font file as fontconfig names it; index picks the face inside a collection file. An empty path
// means nothing was found.
struct FileRef {
  std::string path;
  int index = 0;
  std::string family;
  std::string style;
};

// Asks fontconfig for the closest file and remembers the answer per family, boldness and slant.
// Returns false when there is no usable path, though *out is still written.
bool match_file(const std::string& family, int weight, bool italic, FileRef* out) {
  static std::map<std::string, FileRef> cache;
  // Weight is reduced to two classes split at 600, so 700 and 900 share one entry, such as
  // "Liberation Sans|1|0" for upright bold. The pattern below uses the same split and must stay in
  // step with this key.
  std::string key = family + "|" + std::to_string(weight >= 600) + "|" + std::to_string(italic);
  auto it = cache.find(key);
  if (it != cache.end()) {
    *out = it->second;
    return !out->path.empty();
  }
  FileRef ref;
  if (fc_ready()) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Unknown faces fall back onto the bundled sans face, never onto whatever the host prefers.
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcPatternAddInteger(p, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(p, FC_OUTLINE, FcTrue);
    // Fontconfig expects both substitutions, in this order, before FcFontMatch; they apply the
    // configured rules and then fill in the values still unset.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, p, &res);
    if (m) {
      FcChar8* file = nullptr;
      FcChar8* fam = nullptr;
      FcChar8* style = nullptr;
      int idx = 0;
      // The strings returned by the pattern belong to m, so they are copied into ref before
      // FcPatternDestroy releases them.
      if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) ref.path = reinterpret_cast<char*>(file);
      if (FcPatternGetInteger(m, FC_INDEX, 0, &idx) == FcResultMatch) ref.index = idx;
      if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch) ref.family = reinterpret_cast<char*>(fam);
      if (FcPatternGetString(m, FC_STYLE, 0, &style) == FcResultMatch) ref.style = reinterpret_cast<char*>(style);
      FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
  }
  // A miss is stored too, with its empty path, so a family that failed once does not go back to
  // fontconfig.
  cache[key] = ref;
  *out = ref;
  return !ref.path.empty();
}

// Divides rounding to nearest, with halves away from zero; b must be positive. 5/2 becomes (10 +
// 2) / 4 = 3, and -5/2 becomes -3. Plain integer division would truncate and shrink the metrics
// scaled with it.
int round_div(int64_t a, int64_t b) { return int(a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b))); }
}  // namespace

// The face has a single owner. Copying a FontFace would release the same FT_Face twice, so it is
// passed around by shared_ptr or plain pointer.
FontFace::~FontFace() {
  if (face) FT_Done_Face(face);
}

// Renders a code point on first use and keeps it. The returned reference stays good while further
// glyphs are added, because map nodes do not move. A glyph that fails to load is kept as well,
// empty and with zero advance.
const Glyph& FontFace::glyph(uint32_t cp) {
  auto it = glyphs.find(cp);
  if (it != glyphs.end()) return it->second;
  Glyph g;
  if (face) {
    FT_UInt gi = FT_Get_Char_Index(face, cp);
    // Symbol fonts usually place their characters in the private range from 0xF000, so 0x41 is
    // retried as 0xF041. If gi is still 0, the font's missing-glyph shape is loaded.
    if (gi == 0 && symbol_map) gi = FT_Get_Char_Index(face, 0xF000 + cp);
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
      FT_GlyphSlot s = face->glyph;
      // Outline coordinates are in 1/64 pixel, so 1 << 6 thickens by one pixel. This has to happen
      // before rendering turns the outline into a bitmap.
      if (synth_bold && s->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&s->outline, 1 << 6);
      if (FT_Render_Glyph(s, FT_RENDER_MODE_MONO) == 0) {
        // The advance is in 1/64 pixel and is rounded to whole pixels: 437 gives (437 + 32) >> 6 =
        // 7. Synthetic bold adds the pixel by which the outline grew.
        g.advance = int((s->advance.x + 32) >> 6) + (synth_bold ? 1 : 0);
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.w = int(s->bitmap.width);
        g.h = int(s->bitmap.rows);
        g.bits.resize(size_t(g.w) * g.h);
        for (int y = 0; y < g.h; ++y) {
          const uint8_t* row = s->bitmap.buffer + ptrdiff_t(y) * s->bitmap.pitch;
          // The monochrome bitmap packs eight pixels to a byte, leftmost in the high bit, and is
          // unpacked to one byte per pixel. For x = 10 that is byte 1, shifted right by 5.
          for (int x = 0; x < g.w; ++x) g.bits[size_t(y) * g.w + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
      }
    }
  }
  return glyphs.emplace(cp, std::move(g)).first->second;
}

// Turns a logical font into an opened, sized face with its metrics in device pixels. The cache
// holds weak pointers, so a face is closed when the last font using it goes, and an expired entry
// is replaced at the end.
std::shared_ptr<FontFace> realize(const LOGFONTA& lf) {
  // One face per distinct rendering: everything that changes what is drawn is in the key.
  static std::map<std::string, std::weak_ptr<FontFace>> cache;
  int weight = lf.lfWeight == 0 ? FW_NORMAL : int(lf.lfWeight);
  bool italic = lf.lfItalic != 0;
  std::string family = family_for(lf);
  FileRef ref;
  // The result is not tested here: a miss leaves ref.path empty, and that leads to the fallback
  // metrics further down.
  match_file(family, weight, italic, &ref);
  std::string key = ref.path + "#" + std::to_string(ref.index) + "#" + std::to_string(lf.lfHeight) + "#" +
                    std::to_string(lf.lfWidth) + "#" + std::to_string(weight >= 600) + "#" + std::to_string(italic) +
                    "#" + std::to_string(lf.lfUnderline != 0) + "#" + std::to_string(lf.lfStrikeOut != 0) + "#" +
                    std::to_string(lf.lfCharSet);
  auto it = cache.find(key);
  if (it != cache.end()) {
    if (auto sp = it->second.lock()) return sp;
  }
  auto f = std::make_shared<FontFace>();
  f->family = ref.family.empty() ? family : ref.family;
  f->style = ref.style;
  // The family bits come from the request, with FF_SWISS if it gives none. An alias overrides
  // them, and a face that proves to be fixed width ends up as FF_MODERN.
  f->pitch_family = BYTE((lf.lfPitchAndFamily & 0xF0) ? lf.lfPitchAndFamily & 0xF0 : FF_SWISS);
  if (const Alias* a = find_alias(face_name(lf).c_str())) f->pitch_family = a->pitch_family & 0xF0;
  if (ft() && !ref.path.empty() && FT_New_Face(ft(), ref.path.c_str(), ref.index, &f->face) != 0) f->face = nullptr;
  int height = lf.lfHeight;
  if (f->face) {
    FT_Face fc = f->face;
    // Either table may be absent, which gives null. The code below then falls back to FreeType's
    // own figures or to a fixed proportion.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(fc, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(fc, FT_SFNT_HHEA));
    int upem = fc->units_per_EM ? fc->units_per_EM : 2048;
    int asc_u = os2 ? os2->usWinAscent : fc->ascender;
    // FreeType's descender is negative below the baseline, while usWinDescent is positive, hence
    // the sign change.
    int desc_u = os2 ? os2->usWinDescent : -fc->descender;
    // Guards the division by asc_u + desc_u below; the whole em then counts as ascent.
    if (asc_u + desc_u <= 0) asc_u = upem, desc_u = 0;
    if (height == 0) height = 16;
    // A negative height gives the em size directly, a positive one the cell height, which must be
    // scaled down to an em. With 1000 units per em, ascent 900 and descent 250, height 23 gives 23
    // * 1000 / 1150 = 20, the same as height -20.
    int ppem = height < 0 ? -height : std::max(1, round_div(int64_t(height) * upem, asc_u + desc_u));
    ppem = std::clamp(ppem, 1, 2048);
    int ppem_x = ppem;
    int avg_u = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    // A requested width is an average character width, so it sets the horizontal size alone. With
    // an average of 500 in 1000 units, width 12 gives ppem_x 24. Zero or negative keeps the
    // natural proportions.
    if (lf.lfWidth > 0) ppem_x = std::clamp(round_div(int64_t(lf.lfWidth) * upem, avg_u), 1, 4096);
    FT_Set_Pixel_Sizes(fc, FT_UInt(ppem_x), FT_UInt(ppem));
    f->ppem = ppem;
    f->ascent = round_div(int64_t(asc_u) * ppem, upem);
    f->descent = round_div(int64_t(desc_u) * ppem, upem);
    // Summed from the two rounded parts so that ascent + descent equals height exactly. The total
    // can therefore differ by a pixel from the height asked for. Continuing the example at 20
    // ppem: 18 + 5 = 23, with internal leading 3.
    f->height = f->ascent + f->descent;
    f->internal_leading = f->height - ppem;
    int gap = 0;
    // The part of the line gap that the taller Windows cell already covers is taken off. With gap
    // 100, a Windows cell of 1150 and hhea 900 - (-200) = 1100, 50 units remain, which is 1 pixel
    // at 20 ppem.
    if (hhea) gap = std::max(0, hhea->Line_Gap - ((asc_u + desc_u) - (hhea->Ascender - hhea->Descender)));
    f->external_leading = round_div(int64_t(gap) * ppem, upem);
    f->ave_width = std::max(1, round_div(int64_t(avg_u) * ppem_x, upem));
    f->max_width = round_div(int64_t(fc->max_advance_width) * ppem_x, upem);
    f->fixed = FT_IS_FIXED_WIDTH(fc);
    f->units_per_em = upem;
    // FreeType counts positions upwards from the baseline. The sign is flipped because
    // underline_pos is stored as pixels below it.
    f->underline_pos = -round_div(int64_t(fc->underline_position) * ppem, upem);
    f->underline_size = std::max(1, round_div(int64_t(fc->underline_thickness) * ppem, upem));
    // A zero position or size in the table is treated as missing and replaced by an estimate.
    f->strikeout_pos = os2 && os2->yStrikeoutPosition ? round_div(int64_t(os2->yStrikeoutPosition) * ppem, upem)
                                                      : f->ascent / 3;
    f->strikeout_size = os2 && os2->yStrikeoutSize ? std::max(1, round_div(int64_t(os2->yStrikeoutSize) * ppem, upem))
                                                   : f->underline_size;
    // Thickening applies only when bold was asked for and the file found is not bold itself;
    // otherwise the strokes would be thickened twice.
    f->synth_bold = weight >= 600 && !(fc->style_flags & FT_STYLE_FLAG_BOLD);
    f->symbol_map = lf.lfCharSet == SYMBOL_CHARSET;
    if (f->fixed) f->pitch_family = FF_MODERN;
  } else {
    // No face at all: a box-free fallback with plausible metrics so layout still works.
    if (height == 0) height = 16;
    // Without a font file the height counts as the em whatever its sign. For 16 this gives ascent
    // 12 and descent 4, so the two still add up to the height.
    f->ppem = std::abs(height);
    f->ascent = f->ppem * 4 / 5;
    f->descent = f->ppem - f->ascent;
    f->height = f->ppem;
    f->ave_width = std::max(1, f->ppem / 2);
    f->max_width = f->ppem;
  }
  f->weight = weight;
  f->italic = italic;
  f->underline = lf.lfUnderline != 0;
  f->strikeout = lf.lfStrikeOut != 0;
  f->charset = lf.lfCharSet;
  cache[key] = f;
  return f;
}

// Returns the face to use for the DC's current font and mapping, or null without a font. The font
// object owns the face, so callers must not free the pointer or keep it. A later call at other
// sizes may drop a scaled face.
FontFace* dc_face(const Dc* dc) {
  Font* font = font_of(dc->st.font);
  if (!font) return nullptr;
  if (!font->face) font->face = realize(font->lf);
  if (dc->st.map_mode == MM_TEXT) return font->face.get();
  // Heights and widths are logical units: a scaling mapping draws the font at another size.
  int h = font->lf.lfHeight, w = font->lf.lfWidth;
  // The sign carries meaning (negative is em height, positive is cell height), so it is kept,
  // while abs removes any flip caused by an axis that runs the other way.
  int dh = h < 0 ? -std::abs(ly_to_dy(dc, -h)) : std::abs(ly_to_dy(dc, h));
  int dw = std::abs(lx_to_dx(dc, w));
  if (dh == h && dw == w) return font->face.get();
  for (auto& [key, face] : font->scaled)
    if (key == std::pair{dh, dw}) return face.get();
  // At most eight sizes are kept per font. The oldest goes first, and its face is closed if
  // nothing else shares it.
  if (font->scaled.size() >= 8) font->scaled.erase(font->scaled.begin());
  LOGFONTA lf = font->lf;
  lf.lfHeight = dh;
  lf.lfWidth = dw;
  font->scaled.emplace_back(std::pair{dh, dw}, realize(lf));
  return font->scaled.back().second.get();
}

// The program's 8-bit text as code points, each with the index of its first byte.
void decode_text(const char* s, int n, std::vector<uint32_t>* cps, std::vector<int>* first_byte) {
  cps->clear();
  if (first_byte) first_byte->clear();
  if (!s || n <= 0) return;
  int i = 0;
  while (i < n) {
    int len = 1;
    // A lead byte takes its partner only if that lies within the count and is not zero; a lead
    // byte at the end of the text is converted on its own.
    if (IsDBCSLeadByte(BYTE(s[i])) && i + 1 < n && s[i + 1]) len = 2;
    WCHAR w[2] = {0, 0};
    int got = MultiByteToWideChar(CP_ACP, 0, s + i, len, w, 2);
    // One code point is stored per character even when conversion fails; the raw byte value then
    // stands in, so cps and first_byte keep the same length.
    cps->push_back(got > 0 ? uint32_t(w[0]) : uint32_t(BYTE(s[i])));
    if (first_byte) first_byte->push_back(i);
    i += len;
  }
}

int text_width(const Dc* dc, FontFace* f, const std::vector<uint32_t>& cps) {
  int w = 0;
  // The extra spacing is converted to device units once and added after each character, the last
  // included. The layout function in the drawing code adds up the same way, and the two must
  // agree.
  int extra = lx_to_dx(dc, dc->st.char_extra);
  for (uint32_t cp : cps) w += f->glyph(cp).advance + extra;
  return w;
}

// Values are written in device pixels; GetTextMetricsA converts them to logical units afterwards
// when the mapping needs it.
void fill_text_metrics(FontFace* f, TEXTMETRICA* tm) {
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = f->height;
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  tm->tmInternalLeading = f->internal_leading;
  tm->tmExternalLeading = f->external_leading;
  tm->tmAveCharWidth = f->ave_width;
  tm->tmMaxCharWidth = f->max_width;
  tm->tmWeight = f->weight;
  tm->tmOverhang = 0;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->italic ? 0xFF : 0;
  tm->tmUnderlined = f->underline ? 0xFF : 0;
  tm->tmStruckOut = f->strikeout ? 0xFF : 0;
  // TMPF_FIXED_PITCH works backwards in the Win32 interface: the bit is set for variable pitch
  // fonts and clear for fixed ones.
  tm->tmPitchAndFamily = BYTE(f->pitch_family | TMPF_VECTOR | TMPF_TRUETYPE | (f->fixed ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = f->charset;
}

void text_shutdown() {}

}  // namespace gdi

using namespace gdi;

// Stores a copy of the request with its name forced to end in a zero. No font file is opened here;
// that waits until dc_face first needs it.
HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) return HFONT();
  auto f = std::make_unique<Font>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return HFONT(add_object(std::move(f)));
}

HFONT CreateFontA(int height, int width, int esc, int orient, int weight, DWORD italic, DWORD underline,
                  DWORD strikeout, DWORD charset, DWORD out_prec, DWORD clip_prec, DWORD quality, DWORD pitch,
                  LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = esc;
  lf.lfOrientation = orient;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeout);
  lf.lfCharSet = BYTE(charset);
  lf.lfOutPrecision = BYTE(out_prec);
  lf.lfClipPrecision = BYTE(clip_prec);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitch);
  // Copies one byte less than the array holds; lf was zeroed, so the terminator is already in
  // place.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? dc_face(dc) : nullptr;
  if (!f || !tm) return FALSE;
  fill_text_metrics(f, tm);
  // Vertical and horizontal values go through separate conversions because the axes may scale
  // differently. abs keeps the sizes positive when an axis is flipped.
  if (dc->st.map_mode != MM_TEXT) {
    for (LONG* v : {&tm->tmHeight, &tm->tmAscent, &tm->tmDescent, &tm->tmInternalLeading, &tm->tmExternalLeading})
      *v = std::abs(dy_to_ly(dc, *v));
    for (LONG* v : {&tm->tmAveCharWidth, &tm->tmMaxCharWidth}) *v = std::abs(dx_to_lx(dc, *v));
  }
  return TRUE;
}

// Meant to be called twice: with a null buffer it returns the size needed, then it fills the
// buffer. It returns 0 without an opened font file or when the buffer cannot hold the fixed
// structure.
UINT GetOutlineTextMetricsA(HDC hdc, UINT size, OUTLINETEXTMETRICA* otm) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? dc_face(dc) : nullptr;
  if (!f || !f->face) return 0;
  Font* font = font_of(dc->st.font);
  std::string family = f->family, face = font ? face_name(font->lf) : f->family;
  if (face.empty()) face = family;
  std::string style = f->style.empty() ? "Regular" : f->style;
  std::string full = family + " " + style;
  // The 4 accounts for the terminators of the four names stored behind the structure.
  UINT need = UINT(sizeof(OUTLINETEXTMETRICA) + family.size() + face.size() + style.size() + full.size() + 4);
  if (!otm) return need;
  if (size < sizeof(OUTLINETEXTMETRICA)) return 0;
  OUTLINETEXTMETRICA o{};
  o.otmSize = need;
  fill_text_metrics(f, &o.otmTextMetrics);
  int ppem = f->ppem, upem = f->units_per_em;
  auto sc = [&](int v) { return round_div(int64_t(v) * ppem, upem); };
  FT_Face fc = f->face;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(fc, FT_SFNT_OS2));
  o.otmfsSelection = os2 ? os2->fsSelection : 0;
  o.otmfsType = os2 ? os2->fsType : 0;
  o.otmsCharSlopeRise = 1;
  o.otmsCharSlopeRun = 0;
  o.otmItalicAngle = 0;
  o.otmEMSquare = UINT(upem);
  o.otmAscent = sc(os2 ? os2->sTypoAscender : fc->ascender);
  o.otmDescent = sc(os2 ? os2->sTypoDescender : fc->descender);
  o.otmLineGap = UINT(std::max(0, sc(os2 ? os2->sTypoLineGap : 0)));
  // Capital and x heights exist in the OS/2 table only from version 2 on; for older tables the
  // ascender, or half of it, is used.
  o.otmsCapEmHeight = UINT(sc(os2 && os2->version >= 2 ? os2->sCapHeight : fc->ascender));
  o.otmsXHeight = UINT(sc(os2 && os2->version >= 2 ? os2->sxHeight : fc->ascender / 2));
  o.otmrcFontBox = RECT{sc(int(fc->bbox.xMin)), sc(int(fc->bbox.yMax)), sc(int(fc->bbox.xMax)), sc(int(fc->bbox.yMin))};
  o.otmMacAscent = sc(fc->ascender);
  o.otmMacDescent = sc(fc->descender);
  o.otmMacLineGap = UINT(std::max(0, sc(fc->height - fc->ascender + fc->descender)));
  o.otmusMinimumPPEM = 9;
  o.otmsStrikeoutSize = UINT(f->strikeout_size);
  o.otmsStrikeoutPosition = f->strikeout_pos;
  o.otmsUnderscoreSize = f->underline_size;
  // Turned back to the upward-positive direction this structure uses, undoing the flip made in
  // realize.
  o.otmsUnderscorePosition = -f->underline_pos;
  size_t off = sizeof(OUTLINETEXTMETRICA);
  std::string names[4] = {family, face, style, full};
  uintptr_t* slots[4] = {&o.otmpFamilyName, &o.otmpFaceName, &o.otmpStyleName, &o.otmpFullName};
  auto* bytes = reinterpret_cast<char*>(otm);
  // The name slots hold byte offsets from the start of the structure, not addresses. A name that
  // does not fit in size is not copied, although its offset is still set.
  for (int i = 0; i < 4; ++i) {
    *slots[i] = off;
    if (off + names[i].size() + 1 <= size) std::memcpy(bytes + off, names[i].c_str(), names[i].size() + 1);
    off += names[i].size() + 1;
  }
  std::memcpy(otm, &o, sizeof o);
  return need;
}

int GetTextFaceA(HDC hdc, int size, LPSTR out) {
  Dc* dc = dc_of(hdc);
  Font* font = dc ? font_of(dc->st.font) : nullptr;
  if (!font) return 0;
  std::string name = face_name(font->lf);
  // An alias is reported under the name the program asked for, so "Arial" stays "Arial" although
  // another face draws it. For other names, the family actually found is reported when it differs.
  if (!find_alias(name.c_str())) {
    FontFace* f = dc_face(dc);
    if (f && (name.empty() || strcasecmp(f->family.c_str(), name.c_str()) != 0)) name = f->family;
  }
  // The two results count differently: the size query includes the terminator, while a copy
  // returns the characters written without it. A size of 5 for "Arial" writes "Aria" and returns
  // 4.
  if (!out) return int(name.size() + 1);
  if (size <= 0) return 0;
  size_t n = std::min(name.size(), size_t(size - 1));
  std::memcpy(out, name.data(), n);
  out[n] = 0;
  return int(n);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? dc_face(dc) : nullptr;
  if (!f || !size || count < 0 || (count > 0 && !text)) return FALSE;
  std::vector<uint32_t> cps;
  decode_text(text, count, &cps, nullptr);
  // Both corners are mapped and subtracted, so the origin of the mapping cancels out and only the
  // extent is left.
  POINT o = dp_to_lp(dc, 0, 0), e = dp_to_lp(dc, text_width(dc, f, cps), f->height);
  size->cx = std::abs(e.x - o.x);
  size->cy = std::abs(e.y - o.y);
  return TRUE;
}
BOOL GetTextExtentPointA(HDC hdc, LPCSTR text, int count, SIZE* size) {
  return GetTextExtentPoint32A(hdc, text, count, size);
}

// Measures like GetTextExtentPoint32A but also reports how many bytes fit in max_extent and the
// running width after each one. The size returned covers the whole text, not just the part that
// fits.
BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int count, int max_extent, int* fit, int* extents, SIZE* size) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? dc_face(dc) : nullptr;
  if (!f || !size || count < 0 || (count > 0 && !text)) return FALSE;
  std::vector<uint32_t> cps;
  std::vector<int> first;
  decode_text(text, count, &cps, &first);
  int extra = lx_to_dx(dc, dc->st.char_extra), x = 0, fits = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    x += f->glyph(cps[i]).advance + extra;
    // The running total is kept in device pixels and converted afresh at each step, so rounding
    // errors do not build up along the string.
    int lx = std::abs(dx_to_lx(dc, x));
    // The count is in bytes and takes in whole characters: a two-byte character starting at byte 3
    // raises it to 5.
    if (lx <= max_extent) fits = first[i] + (i + 1 < first.size() ? first[i + 1] - first[i] : count - first[i]);
    if (extents) {
      int end = i + 1 < first.size() ? first[i + 1] : count;
      // Both bytes of a double-byte character receive the same extent, since the array is indexed
      // by byte.
      for (int b = first[i]; b < end; ++b) extents[b] = lx;
    }
  }
  if (fit) *fit = fits;
  size->cx = std::abs(dx_to_lx(dc, x));
  size->cy = std::abs(dy_to_ly(dc, f->height));
  return TRUE;
}

BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, int* widths) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? dc_face(dc) : nullptr;
  // Limits the range to 65536 entries; the caller's array must hold last - first + 1 of them.
  if (!f || !widths || last < first || last - first > 0xFFFF) return FALSE;
  for (UINT c = first; c <= last; ++c) {
    char ch = char(c & 0xFF);
    std::vector<uint32_t> cps;
    decode_text(&ch, 1, &cps, nullptr);
    // The plain glyph advance, without the DC's extra character spacing.
    widths[c - first] = cps.empty() ? 0 : std::abs(dx_to_lx(dc, f->glyph(cps[0]).advance));
  }
  return TRUE;
}
BOOL GetCharWidth32A(HDC hdc, UINT first, UINT last, int* widths) { return GetCharWidthA(hdc, first, last, widths); }
