// Fonts of styled text and of the interface (see fonts.h).
#include "presentation/text/fonts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "foundation/utils.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/styles.h"

namespace {

// Turns stored font descriptors into measured records, makes GDI fonts from those, and serves the
// numbered interface fonts from resources. A descriptor in foreign byte order goes through
// font_desc_swap first; font_desc_to_record then unpacks it, and font_record_fix_and_measure
// settles character set, height and metrics, which font_create copies beside the new font.
// Interface fonts share the array g_ui, built on demand. The owned mark of a FontHandle decides
// who deletes the GDI font, so copies given out of the cache have it cleared.
int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
void swap16(uint8_t* p) { std::swap(p[0], p[1]); }

// The metrics block (height through the outline values) in its stored order.
void block_read(const uint8_t* b, FontRecord* r) {
  // The caller has checked the size with font_desc_valid. Bytes 22 and 23 are single values, the
  // rest are 16-bit words; the four outline values sit at 26, 28, 30 and 32.
  r->height = rd16(b);
  r->measured = rd16(b + 2);
  r->outline = rd16(b + 4);
  r->reserved[0] = rd16(b + 6);
  r->reserved[1] = rd16(b + 8);
  r->cell_height = rd16(b + 10);
  r->ascent = rd16(b + 12);
  r->descent = rd16(b + 14);
  r->internal_leading = rd16(b + 16);
  r->external_leading = rd16(b + 18);
  r->max_width = rd16(b + 20);
  r->pitch_family = b[22];
  r->charset = b[23];
  r->overhang = rd16(b + 24);
  for (int i = 0; i < 4; ++i) r->outline_values[i] = rd16(b + 26 + 2 * i);
}

// Version 1 has the block right behind its 24 leading bytes, later versions two bytes further on.
int block_offset(int version) { return version == 1 ? 24 : 26; }

// Keeps a computed height within int16_t, where a plain cast could wrap and flip its sign.
int16_t clamp_height(int h) { return static_cast<int16_t>(std::clamp(h, -16384, 16384)); }

void copy_face(char* dst, const char* src) {
  // Clearing all 32 bytes and copying at most 31 leaves a NUL at the end, which strncpy alone does
  // not promise for a long name.
  std::memset(dst, 0, 32);
  if (src) std::strncpy(dst, src, 31);
}

bool is_system_face(const char* face) { return !std::strcmp(face, "System") || !std::strcmp(face, "@System"); }

struct FaceInfo {
  int found = 0;
  BYTE charset = 0;
  BYTE pitch = 0;
};
int take_face(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM lp) {
  auto* f = reinterpret_cast<FaceInfo*>(lp);
  f->found = 1;
  f->charset = lf->lfCharSet;
  f->pitch = lf->lfPitchAndFamily;
  // The first font of the family is enough, so 0 ends the enumeration.
  return 0;
}

// An information context serves for measuring without drawing. The caller must release it with
// DeleteDC, and it may be null.
HDC display_ic() { return CreateICA("DISPLAY", nullptr, nullptr, nullptr); }

LOGFONTA logfont_of(const FontRecord& r, int height, bool with_style) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  // Style bit 1 is bold, 2 italic, 4 underline: 5 gives weight 700 with an underline. The System
  // faces stay at 400 even when bold is asked for.
  lf.lfWeight = (with_style && (r.style_bits & 1) && !is_system_face(r.face)) ? 700 : 400;
  lf.lfItalic = with_style && (r.style_bits & 2) ? 1 : 0;
  lf.lfUnderline = with_style && (r.style_bits & 4) ? 1 : 0;
  lf.lfCharSet = r.charset;
  lf.lfPitchAndFamily = r.pitch_family;
  std::memcpy(lf.lfFaceName, r.face, sizeof lf.lfFaceName < 32 ? sizeof lf.lfFaceName : 32);
  lf.lfFaceName[sizeof lf.lfFaceName - 1] = 0;
  return lf;
}

bool is_outline_at(HDC ic, const FontRecord& r, int height, TEXTMETRICA* tm) {
  LOGFONTA lf = logfont_of(r, height, false);
  HFONT f = CreateFontIndirectA(&lf);
  if (!f) return false;
  HGDIOBJ old = SelectObject(ic, f);
  TEXTMETRICA m{};
  const bool ok = GetTextMetricsA(ic, &m) != 0;
  // The font must be out of the context before DeleteObject, which does not delete a selected one.
  SelectObject(ic, old);
  DeleteObject(f);
  if (tm) *tm = m;
  return ok && (m.tmPitchAndFamily & TMPF_TRUETYPE);
}

// Fills the metrics from the unstyled font at r->height, so the height must be settled before.
// Without a context or a font the record keeps its old values.
void measure(FontRecord* r) {
  HDC ic = display_ic();
  if (!ic) return;
  LOGFONTA lf = logfont_of(*r, r->height, false);
  HFONT f = CreateFontIndirectA(&lf);
  if (!f) {
    DeleteDC(ic);
    return;
  }
  const BYTE charset = r->charset, pitch = r->pitch_family;
  HGDIOBJ old = SelectObject(ic, f);
  TEXTMETRICA tm{};
  if (GetTextMetricsA(ic, &tm)) {
    r->cell_height = static_cast<int16_t>(tm.tmHeight);
    r->ascent = static_cast<int16_t>(tm.tmAscent);
    r->descent = static_cast<int16_t>(tm.tmDescent);
    r->internal_leading = static_cast<int16_t>(tm.tmInternalLeading);
    r->external_leading = static_cast<int16_t>(tm.tmExternalLeading);
    r->max_width = static_cast<int16_t>(tm.tmMaxCharWidth);
    r->overhang = static_cast<int16_t>(tm.tmOverhang);
    // Clears the values of an earlier face, which would otherwise remain when the new one is no
    // outline font.
    std::fill(std::begin(r->outline_values), std::end(r->outline_values), int16_t{0});
    if (tm.tmPitchAndFamily & TMPF_TRUETYPE) {
      OUTLINETEXTMETRICA otm{};
      otm.otmSize = sizeof otm;
      if (GetOutlineTextMetricsA(ic, sizeof otm, &otm)) {
        r->outline_values[0] = static_cast<int16_t>(otm.otmAscent);
        r->outline_values[1] = static_cast<int16_t>(otm.otmDescent);
        r->outline_values[2] = static_cast<int16_t>(otm.otmLineGap);
        r->outline_values[3] = static_cast<int16_t>(otm.otmEMSquare);
      }
      r->outline = 1;
    } else {
      // A face may be served by a bitmap font at this size and by an outline font at a larger one,
      // so it is tried once more at 36 pixels. The helper selects the current font back before it
      // returns.
      r->outline = is_outline_at(ic, *r, -36, nullptr) ? 1 : 0;
    }
    r->measured = 1;
  }
  SelectObject(ic, old);
  DeleteObject(f);
  DeleteDC(ic);
  r->charset = charset;
  r->pitch_family = pitch;
}

}  // namespace

// 16.16 fixed point: 87381 / 65536 is about 4/3, that is 96 pixels to 72 points, and 32768 rounds
// to nearest. 12 points give 1081340 >> 16 = 16 pixels, 10 points give 13. The 64-bit product
// cannot overflow.
int points_to_pixels(int points) { return static_cast<int>((static_cast<int64_t>(points) * 87381 + 32768) >> 16); }
// The factor is 49152 / 65536 = 3/4: 16 pixels give 819200 >> 16 = 12 points, and 13 give 10.
int pixels_to_points(int pixels) { return static_cast<int>((static_cast<int64_t>(pixels) * 49152 + 32768) >> 16); }

// ---- stored descriptors ------------------------------------------------------------------------
bool font_desc_valid(const uint8_t* d, size_t n) {
  if (!d || n < 2) return false;
  const int v = rd16(d);
  // Rejects unknown versions before asking for their size, since font_desc_size answers for any
  // number. The version word must already be in this machine's order.
  return v >= 1 && v <= 3 && n >= static_cast<size_t>(font_desc_size(v));
}

int font_desc_size(int version) { return version == 1 || version == 2 ? kFontDescV2Size : kFontDescV3Size; }

// Returns the version. When that is unknown or the data too short, only the version word has been
// swapped.
int font_desc_swap(uint8_t* d, size_t n, bool from_foreign) {
  if (!d || n < 2) return 0;
  // The version must be readable here to find the other fields, so it is swapped first on the way
  // in and last on the way out.
  if (from_foreign) swap16(d);
  const int v = rd16(d);
  if (v >= 1 && v <= 3 && n >= static_cast<size_t>(font_desc_size(v))) {
    for (int off : {2, 4, 6}) swap16(d + off);
    // Bytes 8 to 11 are raw and stay as they are; the six words behind them are the ones
    // stored_metric reads.
    for (int off = 12; off < 24; off += 2) swap16(d + off);
    const int b = block_offset(v);
    for (int off = 0; off < 22; off += 2) swap16(d + b + off);
    // Resumes at 24 to step over the two single bytes at 22 and 23.
    for (int off = 24; off < kFontMetricsBlock; off += 2) swap16(d + b + off);
    if (v == 3) swap16(d + b + kFontMetricsBlock);
  }
  if (!from_foreign) swap16(d);
  return v;
}

// Gives a font number when flag 0x10 is set and a point size otherwise; by_number tells which. An
// invalid descriptor gives 0 with by_number 0.
int font_desc_key(const uint8_t* d, size_t n, int* by_number) {
  if (by_number) *by_number = 0;
  if (!font_desc_valid(d, n)) return 0;
  if (rd16(d + 4) & 0x10) {
    if (by_number) *by_number = 1;
    return rd16(d + 6);
  }
  const int v = rd16(d);
  const uint8_t* b = d + block_offset(v);
  if (v == 3) return rd16(b + kFontMetricsBlock);
  // Older versions store no point size, so it comes from cell height less internal leading: 19 - 3
  // = 16 pixels is 12 points.
  return pixels_to_points(rd16(b + 10) - rd16(b + 16));
}

bool font_desc_to_record(const uint8_t* d, size_t n, const char* face, FontRecord* r) {
  if (!r || !font_desc_valid(d, n)) return false;
  font_record_init(r);
  const int v = rd16(d);
  copy_face(r->face, face);
  r->style_bits = rd16(d + 2);
  r->flags = rd16(d + 4);
  r->font_number = rd16(d + 6);
  // Keeps bytes 8 to 23 as stored, so the metrics of a font given by number stay available to
  // stored_metric.
  std::memcpy(r->stored, d + 8, 16);
  r->stored[16] = r->stored[17] = 0;
  const uint8_t* b = d + block_offset(v);
  block_read(b, r);
  // The point size has to be worked out before the measuring below, which replaces the stored cell
  // height and leading with this display's values.
  if (v == 3)
    r->point_size = rd16(b + kFontMetricsBlock);
  else if (r->height != 0)
    r->point_size = static_cast<int16_t>(pixels_to_points(r->cell_height - r->internal_leading));
  font_record_fix_and_measure(r);
  return true;
}

// ---- records -----------------------------------------------------------------------------------
void font_record_init(FontRecord* r) { *r = FontRecord{}; }

// Expects the face to be set, and either a height or a point size. Run it again after changing one
// of them, or the metrics describe the former font.
void font_record_fix_and_measure(FontRecord* r) {
  FaceInfo info;
  if (HDC ic = display_ic()) {
    EnumFontFamiliesA(ic, r->face, take_face, reinterpret_cast<LPARAM>(&info));
    DeleteDC(ic);
  }
  // An installed face's own character set and pitch replace the stored ones, which otherwise
  // remain as hints for the font mapper.
  if (info.found) {
    r->charset = info.charset;
    r->pitch_family = info.pitch;
  }
  // No height is given, so it follows from the point size. The font map is asked under the face's
  // other name, and just its size result is used; the face stays. 12 points become -16, but with a
  // size pair 12 to 14 they become -19. Without a point size the height is -1, which
  // font_point_size takes as unknown.
  if (r->height == 0) {
    std::string mac, target;
    int size = r->point_size;
    if (fontname_other_name(r->face, &mac) && !mac.empty()) {
      int translate = 0;
      (void)fontmap_lookup(&target, &size, &translate, kFontPlatformWin, mac.c_str(), kFontPlatformMac);
      r->point_size = static_cast<int16_t>(size);
    }
    r->height = r->point_size > 0 ? clamp_height(-points_to_pixels(r->point_size)) : int16_t{-1};
  }
  measure(r);
  if (info.found) {
    r->charset = info.charset;
    r->pitch_family = info.pitch;
  }
}

void font_record_set_face(FontRecord* r, const char* face) {
  copy_face(r->face, face);
  // The old font number and the first two stored bytes belong to the former face. The height is
  // kept, so the new face comes out at the same size.
  r->font_number = 0;
  r->stored[0] = r->stored[1] = 0;
  font_record_fix_and_measure(r);
}

// A positive size is in points, a negative one is a height in pixels, and 0 merely measures again.
// Both 12 and -16 end as height -16 with 12 points.
void font_set_size(FontRecord* r, int size) {
  if (size > 0) {
    r->height = clamp_height(-points_to_pixels(size));
    r->point_size = static_cast<int16_t>(std::min(size, 0x7FFF));
  } else if (size < 0) {
    r->point_size = static_cast<int16_t>(std::min(pixels_to_points(-size), 16384));
    r->height = clamp_height(size);
  }
  font_record_fix_and_measure(r);
}

// Needs no new measuring, because measure ignores the style; font_create applies it.
void font_set_style(FontRecord* r, int style_bits) { r->style_bits = static_cast<int16_t>(style_bits); }

int font_point_size(FontRecord* r) {
  // Worked out on first use and then kept in the record, which is why the parameter is not const.
  // A height of -1 carries no size and is left out.
  if (r->point_size == 0 && r->height != -1)
    r->point_size = static_cast<int16_t>(pixels_to_points(r->cell_height - r->internal_leading));
  return r->point_size;
}

namespace {
// Kind 0 lets the record decide: flag 0x10 selects the stored metrics (2), otherwise the measured
// ones (1). For other kinds the metric functions below return 0.
int kind_of(const FontRecord& r, int kind) { return kind == 0 ? ((r.flags & 0x10) ? 2 : 1) : kind; }
// The stored block's metrics: six i16 after the four raw bytes; the third to fifth are ascent,
// descent and leading.
int stored_metric(const FontRecord& r, int i) { return rd16(r.stored + 4 + 2 * i); }
}  // namespace

int font_ascent(const FontRecord& r, int kind) {
  const int k = kind_of(r, kind);
  return k == 1 ? r.ascent : k == 2 ? stored_metric(r, 2) : 0;
}
int font_descent(const FontRecord& r, int kind) {
  const int k = kind_of(r, kind);
  return k == 1 ? r.descent : k == 2 ? stored_metric(r, 3) : 0;
}
int font_leading(const FontRecord& r, int kind) {
  const int k = kind_of(r, kind);
  return k == 1 ? r.external_leading : k == 2 ? stored_metric(r, 4) : 0;
}
int font_line_height(const FontRecord& r, int kind) {
  return font_ascent(r, kind) + font_descent(r, kind) + font_leading(r, kind);
}

// ---- created fonts -----------------------------------------------------------------------------
bool font_create(const FontRecord& r, FontHandle* out) {
  *out = FontHandle{};
  LOGFONTA lf = logfont_of(r, r.height, true);
  HFONT f = CreateFontIndirectA(&lf);
  if (f) {
    out->font = f;
    out->owned = 1;
  } else {
    // A stock object must not be deleted, so owned stays clear for the fallback.
    out->font = HFONT(GetStockObject(SYSTEM_FONT));
  }
  // The metrics are those of the record, measured without style, and not read back from the font
  // just made.
  out->ascent = r.ascent;
  out->descent = r.descent;
  out->max_width = r.max_width;
  out->external_leading = r.external_leading;
  out->line_height = r.ascent + r.descent + r.external_leading;
  return out->font != HFONT{};
}

// Clearing both fields makes a second call harmless. The font must no longer be selected into a
// context.
void font_delete(FontHandle* f) {
  if (f->owned && f->font) DeleteObject(f->font);
  f->font = HFONT{};
  f->owned = 0;
}

void font_select_into_dc(FontSelection* saved, HDC dc, const FontHandle& f) {
  saved->dc = dc;
  saved->previous = SelectObject(dc, f.font);
  // With baseline alignment the y given to text_out is the baseline, not the top of the text.
  saved->align = SetTextAlign(dc, TA_BASELINE);
  saved->bk_mode = SetBkMode(dc, TRANSPARENT);
}

void font_selection_restore(const FontSelection& s) {
  if (!s.dc) return;
  SelectObject(s.dc, s.previous);
  SetTextAlign(s.dc, s.align);
  SetBkMode(s.dc, s.bk_mode);
  // Comes last, since the font can be deleted only after the previous one is selected back.
  if (s.made) DeleteObject(s.made);
}

// Describes the font currently selected in dc, style included. On failure out is unchanged; its
// font and owned mark are not touched in either case.
void font_get_metrics(HDC dc, FontHandle* out) {
  TEXTMETRICA tm{};
  if (!GetTextMetricsA(dc, &tm)) return;
  out->ascent = tm.tmAscent;
  out->descent = tm.tmDescent;
  out->max_width = tm.tmMaxCharWidth;
  out->external_leading = tm.tmExternalLeading;
  // tmHeight is ascent plus descent, so this is the same sum that font_create forms.
  out->line_height = tm.tmExternalLeading + tm.tmHeight;
}

void font_copy_metrics(const FontHandle& f, FontMetrics* out) {
  out->ascent = f.ascent;
  out->descent = f.descent;
  out->max_width = f.max_width;
  out->external_leading = f.external_leading;
  out->line_height = f.line_height;
}

void text_out(HDC dc, int x, int y, const char* text, int length) {
  if (dc && text && length > 0) TextOutA(dc, x, y, text, length);
}

int text_width(HDC dc, const char* text, int length) {
  SIZE s{};
  if (!dc || !text || length <= 0 || !GetTextExtentPoint32A(dc, text, length, &s)) return 0;
  return s.cx;
}

int text_extent_cx(HDC dc, const char* text, int length) { return text_width(dc, text, length); }

// ---- interface fonts -----------------------------------------------------------------------------
namespace {

constexpr int kUiFonts = 16;
constexpr int kUiFontResourceType = 258;

struct UiFont {
  FontHandle handle;
  // Set after the first attempt, also when that fell back to the stock font, so a failed font is
  // not tried again.
  int created = 0;
};
// Null before ui_font_cache and after ui_font_cache_free; ui_font_get then makes a font for each
// call.
UiFont* g_ui = nullptr;

bool load_ui_logfont(int n, LOGFONTA* lf) {
  HMODULE m = platform_program_instance();
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(n), MAKEINTRESOURCEA(kUiFontResourceType));
  if (!r) return false;
  const auto* b = static_cast<const uint8_t*>(LockResource(LoadResource(m, r)));
  const DWORD size = SizeofResource(m, r);
  // The fixed part is five 16-bit words and eight single bytes; the face name fills the rest.
  if (!b || size < 18) return false;
  *lf = LOGFONTA{};
  lf->lfHeight = rd16(b);
  lf->lfWidth = rd16(b + 2);
  lf->lfEscapement = rd16(b + 4);
  lf->lfOrientation = rd16(b + 6);
  lf->lfWeight = rd16(b + 8);
  lf->lfItalic = b[10];
  lf->lfUnderline = b[11];
  lf->lfStrikeOut = b[12];
  lf->lfCharSet = b[13];
  lf->lfOutPrecision = b[14];
  lf->lfClipPrecision = b[15];
  lf->lfQuality = b[16];
  lf->lfPitchAndFamily = b[17];
  // The name needs no NUL in the resource: 24 bytes leave a name of 6, and at most 31 are copied.
  const size_t face = std::min<size_t>(size - 18, sizeof lf->lfFaceName - 1);
  std::memcpy(lf->lfFaceName, b + 18, face);
  lf->lfFaceName[face] = 0;
  lf->lfFaceName[strnlen(lf->lfFaceName, sizeof lf->lfFaceName)] = 0;
  return true;
}

FontHandle make_ui_font(int n) {
  FontHandle h;
  LOGFONTA lf{};
  bool have = false;
  // Number 14 follows the system's menu font on a new shell; if that query fails, the stock font
  // is used and not the resource.
  if (n == 14 && os_has_new_shell()) {
    NONCLIENTMETRICSA ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
      lf = ncm.lfMenuFont;
      have = true;
    }
  } else {
    have = load_ui_logfont(n, &lf);
    // Character set 0 has no double-byte characters, so in that mode the system font's set is
    // taken instead.
    if (have && str_dbcs_mode() && lf.lfCharSet == 0) {
      LOGFONTA sys{};
      if (GetObjectA(GetStockObject(SYSTEM_FONT), sizeof sys, &sys)) lf.lfCharSet = sys.lfCharSet;
    }
  }
  HFONT f = have ? CreateFontIndirectA(&lf) : HFONT{};
  if (f) {
    h.font = f;
    h.owned = 1;
  } else {
    h.font = HFONT(GetStockObject(SYSTEM_FONT));
  }
  HDC ic = display_ic();
  // Without a display context nothing can be measured; fixed values keep layout code from working
  // with empty metrics.
  if (!ic) {
    h.ascent = 10;
    h.descent = 2;
    h.max_width = 10;
    h.external_leading = 2;
    h.line_height = 13;
    return h;
  }
  HGDIOBJ old = SelectObject(ic, h.font);
  TEXTMETRICA tm{};
  if (GetTextMetricsA(ic, &tm)) {
    h.ascent = tm.tmAscent;
    h.descent = tm.tmDescent;
    h.max_width = tm.tmMaxCharWidth;
    h.external_leading = tm.tmExternalLeading;
    h.line_height = h.ascent + h.descent + h.external_leading;
  }
  SelectObject(ic, old);
  DeleteDC(ic);
  return h;
}

}  // namespace

// May be called repeatedly. On 0 (no memory) the interface fonts still work, only uncached.
int ui_font_cache() {
  if (!g_ui) g_ui = new (std::nothrow) UiFont[kUiFonts]();
  return g_ui ? 1 : 0;
}

// Handles obtained from the cache earlier become invalid here, so none may still be selected into
// a context.
void ui_font_cache_free() {
  if (!g_ui) return;
  for (int i = 0; i < kUiFonts; ++i)
    if (g_ui[i].created) font_delete(&g_ui[i].handle);
  delete[] g_ui;
  g_ui = nullptr;
}

void ui_font_get(int n, FontHandle* out) {
  // Numbers outside 1 to 16 fall back to font 1, which keeps the index n - 1 inside the array.
  if (n < 1 || n > kUiFonts) n = 1;
  if (!g_ui) {
    *out = make_ui_font(n);
    return;
  }
  UiFont& u = g_ui[n - 1];
  if (!u.created) {
    u.handle = make_ui_font(n);
    u.created = 1;
  }
  *out = u.handle;
  // The cache remains the owner, so font_delete on the copy leaves the shared font alive. In the
  // uncached branch above the mark stays set, and the caller has to delete the font.
  out->owned = 0;
}

namespace {
// A font of the cache for a moment: deleted after use only when it was made for this call.
struct UiFontUse {
  explicit UiFontUse(int n) { ui_font_get(n, &f); }
  ~UiFontUse() { font_delete(&f); }
  FontHandle f;
};
}  // namespace

HFONT ui_font_handle(int n) {
  FontHandle f;
  ui_font_get(n, &f);
  return f.font;
}

void ui_font_select(FontSelection* saved, HDC dc, int n) {
  FontHandle f;
  ui_font_get(n, &f);
  font_select_into_dc(saved, dc, f);
  // Passes an uncached font to the selection, whose restore deletes it; a cached one is not
  // recorded.
  saved->made = f.owned ? f.font : HFONT{};
}

int ui_font_text_width(HDC dc, int n, const char* text, int length) {
  // Declared first so that its destructor runs after the old font is selected back. A null dc
  // measures on the screen's context.
  UiFontUse u(n);
  HDC use = dc ? dc : GetDC(HWND{});
  if (!use) return 0;
  HGDIOBJ old = SelectObject(use, u.f.font);
  const int w = text_width(use, text, length);
  SelectObject(use, old);
  if (!dc) ReleaseDC(HWND{}, use);
  return w;
}

void ui_font_text_out(HDC dc, int n, int x, int y, const char* text, int length) {
  UiFontUse u(n);
  FontSelection s;
  font_select_into_dc(&s, dc, u.f);
  text_out(dc, x, y, text, length);
  // Must run before u goes out of scope, as u may delete the font that is still selected until
  // then.
  font_selection_restore(s);
}

// The temporary lives to the end of the full expression, so the value is read before the font is
// deleted.
int ui_font_ascent(int n) { return UiFontUse(n).f.ascent; }
int ui_font_descent(int n) { return UiFontUse(n).f.descent; }
int ui_font_ascent_descent(int n) {
  UiFontUse u(n);
  return u.f.ascent + u.f.descent;
}
int ui_font_line_height(int n) { return UiFontUse(n).f.line_height; }
int ui_font_max_width(int n) { return UiFontUse(n).f.max_width; }
int ui_font_leading(int n) { return UiFontUse(n).f.external_leading; }
