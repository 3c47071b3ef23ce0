// Drawing text: TextOut, ExtTextOut (with a width array), DrawText, and the font enumeration.
//
// Promises: glyph pixels take the text colour whatever the binary raster mode; in OPAQUE mode the
// text's cell (its measured width by the font's height) is first filled with the background
// colour; TA_BASELINE puts the baseline on the given y; a string is drawn with exactly the
// advances GetTextExtentPoint32 measures.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/text_internal.h"

namespace gdi {
namespace {

// Text ready to draw: advances runs parallel to cps, and width is the sum of the advances.
struct Run {
  std::vector<uint32_t> cps;
  std::vector<int> advances;  // device pixels
  int width = 0;
};

// Fixes the pen movement of each character before anything is drawn, so alignment, background and
// glyphs share the same figures. Without dx the total equals text_width.
Run layout(const Dc* dc, FontFace* f, const char* text, int count, const int* dx) {
  Run r;
  std::vector<int> first;
  decode_text(text, count, &r.cps, &first);
  r.advances.resize(r.cps.size());
  for (size_t i = 0; i < r.cps.size(); ++i) {
    int a;
    if (dx) {
      int end = i + 1 < first.size() ? first[i + 1] : count;
      a = 0;
      // dx holds one logical width per byte, so the entries of a double-byte character are added
      // before the sum is converted to device units.
      for (int b = first[i]; b < end; ++b) a += dx[b];
      a = lx_to_dx(dc, a);
    } else {
      a = f->glyph(r.cps[i]).advance + lx_to_dx(dc, dc->st.char_extra);
    }
    r.advances[i] = a;
    r.width += a;
  }
  return r;
}

// Draws a laid-out run with its left end at device x and its cell top at device y.
void draw_run(Dc* dc, Target& t, ScreenDraw& sd, FontFace* f, const Run& run, int x, int top, const RECT* clip) {
  int base = top + f->ascent;
  RECT box{x, top, x + std::max(run.width, 0), top + f->height};
  // The box is widened by each glyph's real extent, because ink may reach outside the advance
  // cell. pen shares the type size_t with i, so a negative position wraps, and the LONG cast
  // brings it back.
  for (size_t i = 0, pen = x; i < run.cps.size(); pen += run.advances[i], ++i) {
    const Glyph& g = f->glyph(run.cps[i]);
    box.left = std::min<LONG>(box.left, LONG(pen) + g.left);
    box.right = std::max<LONG>(box.right, LONG(pen) + g.left + g.w);
    box.top = std::min<LONG>(box.top, base - g.top);
    box.bottom = std::max<LONG>(box.bottom, base - g.top + g.h);
  }
  // Clipping before the mask is allocated keeps its size bounded by the visible area, however long
  // the string is.
  if (clip) box = rect_intersect(box, *clip);
  box = rect_intersect(box, t.clip.box());
  if (rect_empty(box)) return;
  int w = box.right - box.left, h = box.bottom - box.top;
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  auto set = [&](int px, int py) {
    // Drops pixels outside the clipped box; the loops below walk whole glyphs and lines and rely
    // on this test to stay inside the mask.
    if (px >= box.left && px < box.right && py >= box.top && py < box.bottom)
      mask[size_t(py - box.top) * w + (px - box.left)] = 1;
  };
  int pen = x;
  for (size_t i = 0; i < run.cps.size(); ++i) {
    const Glyph& g = f->glyph(run.cps[i]);
    for (int gy = 0; gy < g.h; ++gy)
      for (int gx = 0; gx < g.w; ++gx)
        if (g.bits[size_t(gy) * g.w + gx]) set(pen + g.left + gx, base - g.top + gy);
    pen += run.advances[i];
  }
  auto line = [&](int y0, int thick) {
    for (int yy = y0; yy < y0 + thick; ++yy)
      for (int xx = x; xx < x + run.width; ++xx) set(xx, yy);
  };
  // The line is centred on the underline position, which is held at one pixel or more below the
  // baseline.
  if (f->underline) line(base + std::max(f->underline_pos, 1) - f->underline_size / 2, f->underline_size);
  if (f->strikeout) line(base - f->strikeout_pos, f->strikeout_size);
  PatternView ink;
  uint32_t c = resolve_color(dc, dc->st.text);
  // A monochrome target takes a mono value rather than a colour, so the resolved text colour is
  // reduced first. fill_solid does the same for the background.
  ink.color = t.mono ? mono_of(c) : c;
  pat_mask(t, sd, box.left, box.top, w, h, mask, ink, kRop3PatCopy);
}

void fill_solid(Dc* dc, Target& t, ScreenDraw& sd, const RECT& r, COLORREF color) {
  PatternView bg;
  uint32_t c = resolve_color(dc, color);
  bg.color = t.mono ? mono_of(c) : c;
  pat_rect(dc, t, sd, r, bg, kRop3PatCopy);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// Works in a fixed order: fill the caller's rectangle, lay out, align, move the current position,
// fill the text cell, then draw. The fills must come before the glyphs or they would cover them.
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const int* dx) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc || !target_of(dc, &t)) return FALSE;
  FontFace* f = dc_face(dc);
  if (!f || (count > 0 && !text) || count > 0x7FFFFFFF) return FALSE;
  ScreenDraw sd(t);
  RECT drc{};
  if (rc) drc = lrect_to_drect(dc, rc->left, rc->top, rc->right, rc->bottom);
  if (rc && (options & ETO_OPAQUE)) fill_solid(dc, t, sd, drc, dc->st.bk);
  // Comes after the rectangle fill, so a call with no text and ETO_OPAQUE still paints a plain
  // rectangle.
  if (count == 0) return TRUE;
  Run run = layout(dc, f, text, int(count), dx);
  UINT align = dc->st.align;
  // With TA_UPDATECP the x and y arguments are ignored and the DC's current position is used
  // instead.
  POINT p = (align & TA_UPDATECP) ? lp_to_dp(dc, dc->st.cur.x, dc->st.cur.y) : lp_to_dp(dc, x, y);
  int left = p.x;
  // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask and the cases compare whole
  // values instead of testing single bits.
  switch (align & TA_CENTER) {
    case TA_RIGHT: left = p.x - run.width; break;
    case TA_CENTER: left = p.x - run.width / 2; break;
    default: break;
  }
  int top = p.y;
  // TA_BASELINE includes the TA_BOTTOM bit, so the full value has to be tested first; the other
  // way round, baseline text would be placed as bottom-aligned.
  if ((align & TA_BASELINE) == TA_BASELINE) top = p.y - f->ascent;
  else if (align & TA_BOTTOM) top = p.y - f->height;
  if (align & TA_UPDATECP) {
    // Left-aligned text moves the position to its right end, right-aligned text to its left end,
    // and centred text leaves it where it was.
    int nx = (align & TA_CENTER) == TA_RIGHT ? p.x - run.width : (align & TA_CENTER) == TA_CENTER ? p.x : p.x + run.width;
    dc->st.cur = dp_to_lp(dc, nx, p.y);
  }
  const RECT* clip = (rc && (options & ETO_CLIPPED)) ? &drc : nullptr;
  // The cell is filled only if ETO_OPAQUE has not already painted the caller's rectangle with the
  // same background colour.
  if (dc->st.bk_mode == OPAQUE && !(rc && (options & ETO_OPAQUE))) {
    RECT cell{left, top, left + run.width, top + f->height};
    if (clip) cell = rect_intersect(cell, *clip);
    fill_solid(dc, t, sd, cell, dc->st.bk);
  }
  draw_run(dc, t, sd, f, run, left, top, clip);
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Checked before the cast, which would turn a negative count into a very large unsigned one.
  if (count < 0) return FALSE;
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

// ---- DrawText --------------------------------------------------------------------------------
namespace {
// A line ready to draw; underline stays -1 when no character was marked.
struct Line {
  std::string text;   // without prefix marks
  int underline = -1; // byte index of the prefixed character
};

// Replaces each tab with spaces up to the next stop, with stops every eight average character
// widths from the start of the text.
std::string expand_tabs(const Dc* dc, FontFace* f, const std::string& s) {
  std::string out;
  int tab = 8 * f->ave_width;
  for (char ch : s) {
    if (ch != '\t') {
      out += ch;
      continue;
    }
    std::vector<uint32_t> cps;
    decode_text(out.data(), int(out.size()), &cps, nullptr);
    int w = text_width(dc, f, cps);
    int space = std::max(1, f->glyph(' ').advance + dc->st.char_extra);
    // Moves on even when the text already ends on a stop. With tab 56, a width of 60 gives (60 /
    // 56 + 1) * 56 = 112, and a width of 56 also gives 112.
    int next = tab > 0 ? (w / tab + 1) * tab : w + space;
    // Whole spaces are added until the stop is reached, so the text may end slightly past it when
    // the space width does not divide the gap.
    while (w < next) {
      out += ' ';
      w += space;
    }
  }
  return out;
}

int measure(const Dc* dc, FontFace* f, const std::string& s) {
  std::vector<uint32_t> cps;
  decode_text(s.data(), int(s.size()), &cps, nullptr);
  return text_width(dc, f, cps);
}

// Removes the & marks and remembers the first marked character. "Save &As" becomes "Save As" with
// underline 5, and "A&&B" becomes "A&B" with no underline. A lone & at the end is dropped.
Line strip_prefix(const std::string& s, bool prefix) {
  Line l;
  if (!prefix) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      if (s[i + 1] != '&' && l.underline < 0) l.underline = int(l.text.size());
      l.text += s[++i];
      continue;
    }
    if (s[i] != '&') l.text += s[i];
  }
  return l;
}
}  // namespace

// Splits the text into paragraphs, breaks those into lines, strips the prefix marks and measures,
// then either returns the rectangle or draws. Measuring and drawing share the same lines, so a
// DT_CALCRECT call predicts the line breaks of a drawing call given the same width and flags.
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rc, UINT fmt) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rc || !text) return 0;
  FontFace* f = dc_face(dc);
  if (!f) return 0;
  // A negative count means zero-terminated text; otherwise reading stops at the count or at an
  // earlier zero byte.
  std::string s = count < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(count)));
  bool single = fmt & DT_SINGLELINE;
  // Device units throughout: the rectangle is mapped once.
  RECT d = lrect_to_drect(dc, rc->left, rc->top, rc->right, rc->bottom);
  int width = d.right - d.left;
  int line_h = f->height + ((fmt & DT_EXTERNALLEADING) ? f->external_leading : 0);
  std::vector<std::string> paras;
  if (single) {
    // Single-line text keeps its length: each return or line feed becomes a space, so a CR LF pair
    // turns into two.
    for (char& ch : s)
      if (ch == '\r' || ch == '\n') ch = ' ';
    paras.push_back(s);
  } else {
    size_t i = 0;
    std::string cur;
    while (i < s.size()) {
      if (s[i] == '\r' || s[i] == '\n') {
        paras.push_back(cur);
        cur.clear();
        // A CR LF pair ends one line, not two.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
        continue;
      }
      cur += s[i++];
    }
    // Pushed even when empty, so text ending in a line break has a final blank line that counts
    // towards the height.
    paras.push_back(cur);
  }
  std::vector<std::string> lines;
  for (std::string p : paras) {
    if (fmt & DT_EXPANDTABS) p = expand_tabs(dc, f, p);
    // DT_SINGLELINE overrides DT_WORDBREAK: the paragraph stays whole even if it is wider than the
    // rectangle.
    if (!(fmt & DT_WORDBREAK) || single) {
      lines.push_back(p);
      continue;
    }
    // Break at spaces; a word longer than the line is broken where it no longer fits.
    while (true) {
      // Widths are measured without the prefix marks, which are not drawn, but p keeps them so
      // that the final strip_prefix can still find them. An empty paragraph still gives one line.
      if (measure(dc, f, strip_prefix(p, !(fmt & DT_NOPREFIX)).text) <= width || p.empty()) {
        lines.push_back(p);
        break;
      }
      size_t cut = 0, last_space = std::string::npos;
      // Grows the piece a byte at a time until it is too wide, noting the longest fit and the last
      // space in it. If 8 characters of "hello world again" fit, cut is 8 and last_space is 5, so
      // "hello" is taken and "world again" remains.
      for (size_t k = 1; k <= p.size(); ++k) {
        if (measure(dc, f, strip_prefix(p.substr(0, k), !(fmt & DT_NOPREFIX)).text) > width) break;
        cut = k;
        if (p[k - 1] == ' ') last_space = k - 1;
      }
      // At least one byte is taken when there is no space to break at, so the loop advances even
      // if the width is too small for a single character. A break at a leading space takes
      // nothing, but the skip below moves past that space.
      size_t take = last_space != std::string::npos ? last_space : std::max<size_t>(cut, 1);
      lines.push_back(p.substr(0, take));
      size_t rest = take;
      while (rest < p.size() && p[rest] == ' ') ++rest;
      p = p.substr(rest);
      if (p.empty()) break;
    }
  }
  int max_w = 0;
  std::vector<Line> parsed;
  for (const std::string& l : lines) {
    parsed.push_back(strip_prefix(l, !(fmt & DT_NOPREFIX)));
    max_w = std::max(max_w, measure(dc, f, parsed.back().text));
  }
  int total_h = int(parsed.size()) * line_h;
  // Only measures: nothing is drawn, and the caller's rectangle is replaced by the bounds of the
  // text. Centred or right-aligned text keeps its horizontal placement within the original
  // rectangle.
  if (fmt & DT_CALCRECT) {
    RECT out{d.left, d.top, d.left + max_w, d.top + total_h};
    if (fmt & DT_CENTER) out = RECT{d.left + (width - max_w) / 2, d.top, d.left + (width - max_w) / 2 + max_w, d.top + total_h};
    else if (fmt & DT_RIGHT) out = RECT{d.right - max_w, d.top, d.right, d.top + total_h};
    POINT a = dp_to_lp(dc, out.left, out.top), b = dp_to_lp(dc, out.right, out.bottom);
    *rc = RECT{a.x, a.y, b.x, b.y};
    // Subtracting the mapped origin leaves a pure height. Its sign follows the mapping, so it is
    // negative where logical y grows upwards.
    return dp_to_lp(dc, 0, total_h).y - dp_to_lp(dc, 0, 0).y;
  }
  int y = d.top;
  // Vertical placement applies to single-line text alone. A 16-pixel line in a 30-pixel rectangle
  // starts (30 - 16) / 2 = 7 pixels down.
  if (single && (fmt & DT_VCENTER)) y = d.top + (d.bottom - d.top - line_h) / 2;
  else if (single && (fmt & DT_BOTTOM)) y = d.bottom - line_h;
  Target t;
  if (!target_of(dc, &t)) return 0;
  ScreenDraw sd(t);
  const RECT* clip = (fmt & DT_NOCLIP) ? nullptr : &d;
  int first_y = y;
  for (const Line& l : parsed) {
    Run run = layout(dc, f, l.text.data(), int(l.text.size()), nullptr);
    int x = d.left;
    if (fmt & DT_CENTER) x = d.left + (width - run.width) / 2;
    else if (fmt & DT_RIGHT) x = d.right - run.width;
    if (dc->st.bk_mode == OPAQUE) {
      // Covers the font height, not line_h, so any external leading between lines is left
      // unpainted.
      RECT cell{x, y, x + run.width, y + f->height};
      if (clip) cell = rect_intersect(cell, *clip);
      fill_solid(dc, t, sd, cell, dc->st.bk);
    }
    draw_run(dc, t, sd, f, run, x, y, clip);
    if (l.underline >= 0) {
      // The mark's start is the width of the text before it, and its width is the difference once
      // the marked character is included. Both rest on the same advances as layout, which keeps
      // the line under its letter.
      int ux = x + measure(dc, f, l.text.substr(0, size_t(l.underline)));
      int uw = measure(dc, f, l.text.substr(0, size_t(l.underline) + 1)) - (ux - x);
      PatternView ink;
      uint32_t c = resolve_color(dc, dc->st.text);
      ink.color = t.mono ? mono_of(c) : c;
      RECT u{ux, y + f->ascent + 1, ux + uw, y + f->ascent + 2};
      if (clip) u = rect_intersect(u, *clip);
      pat_rect(dc, t, sd, u, ink, kRop3PatCopy);
    }
    y += line_h;
  }
  // Measured from the top of the rectangle to the bottom of the last line, so a vertical offset
  // counts. The 16-pixel line centred in 30 pixels gives 16 + 7 = 23.
  int h = (y - first_y) + (first_y - d.top);
  return dp_to_lp(dc, 0, h).y - dp_to_lp(dc, 0, 0).y;
}

// ---- enumeration -----------------------------------------------------------------------------
namespace {
// Lists the installed outline families, sorted and without repeats; the list is empty if
// fontconfig did not start.
std::vector<std::string> host_families() {
  std::vector<std::string> out;
  if (!fc_ready()) return out;
  FcPattern* p = FcPatternCreate();
  FcPatternAddBool(p, FC_OUTLINE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fs = FcFontList(nullptr, p, os);
  std::set<std::string> seen;
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      FcChar8* fam = nullptr;
      if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch) {
        std::string s = reinterpret_cast<char*>(fam);
        // A name must leave room for its terminator in lfFaceName; a longer one would be cut and
        // could not be asked for again. The set drops repeats, since several fonts can share a
        // family.
        if (s.size() < LF_FACESIZE && seen.insert(s).second) out.push_back(s);
      }
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  std::sort(out.begin(), out.end());
  return out;
}

// Names offered to the program whether or not the host has them, because the alias table gives
// each one a face.
const char* const kListedAliases[] = {"Arial", "Times New Roman", "Courier New", "MS Sans Serif", "MS Serif",
                                      "System", "Symbol"};

// Realizes one face and style, describes it to the callback and returns the callback's answer,
// where 0 asks for the enumeration to stop.
int enum_one(const std::string& face, int weight, bool italic, BYTE charset, FONTENUMPROCA proc, LPARAM lp,
             const char* style) {
  ENUMLOGFONTEXA elf{};
  // lf refers into elf, so what is written here is what the callback receives. Both start zeroed,
  // so the strncpy calls below leave their strings terminated.
  LOGFONTA& lf = elf.elfLogFont;
  std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  // Negative, so the sample is realized at an em of 16 pixels; the height and width are then
  // overwritten with the measured cell before the callback sees them.
  lf.lfHeight = -16;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  std::shared_ptr<FontFace> f = realize(lf);
  lf.lfHeight = f->height;
  lf.lfWidth = f->ave_width;
  lf.lfPitchAndFamily = BYTE((f->fixed ? FIXED_PITCH : VARIABLE_PITCH) | f->pitch_family);
  // The style is added to the full name unless it is empty or "Regular": "Arial" with "Bold"
  // becomes "Arial Bold", while the regular face stays "Arial".
  std::strncpy(elf.elfFullName, (face + (style[0] && std::strcmp(style, "Regular") ? std::string(" ") + style : "")).c_str(),
               LF_FULLFACESIZE - 1);
  std::strncpy(elf.elfStyle, style, LF_FACESIZE - 1);
  std::strncpy(elf.elfScript, charset == SYMBOL_CHARSET ? "Symbol" : "Western", LF_FACESIZE - 1);
  NEWTEXTMETRICEXA tm{};
  fill_text_metrics(f.get(), &tm.ntmTm);
  tm.ntmTm.ntmSizeEM = UINT(f->units_per_em);
  tm.ntmTm.ntmCellHeight = UINT(f->height);
  tm.ntmTm.ntmAvgWidth = UINT(f->ave_width);
  return proc(&elf.elfLogFont, &tm.ntmTm, TRUETYPE_FONTTYPE, lp);
}

bool face_known(const std::string& face, const std::vector<std::string>& host) {
  for (const char* a : kListedAliases)
    if (strcasecmp(a, face.c_str()) == 0) return true;
  LOGFONTA lf{};
  std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  for (const std::string& h : host)
    if (strcasecmp(h.c_str(), face.c_str()) == 0) return true;
  return false;
}

// Without a family it reports each face once in its regular style; with one it reports up to four
// styles of that face. A callback result of 0 ends the loops at once, and otherwise the last
// result is returned.
int enum_families(const char* family, BYTE charset_filter, bool all_charsets, FONTENUMPROCA proc, LPARAM lp) {
  if (!proc) return 0;
  std::vector<std::string> host = host_families();
  int r = 1;
  auto charsets_of = [&](const std::string& face) {
    std::vector<BYTE> cs;
    bool symbol = strcasecmp(face.c_str(), "Symbol") == 0 || strcasecmp(face.c_str(), "Wingdings") == 0;
    BYTE own = symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    // Each face has one character set here, symbol or ANSI. If the filter asks for another, the
    // list is empty and the callback is not called for that face.
    if (all_charsets || charset_filter == own) cs.push_back(own);
    return cs;
  };
  if (!family || !*family) {
    std::vector<std::string> faces(std::begin(kListedAliases), std::end(kListedAliases));
    for (const std::string& h : host) faces.push_back(h);
    for (const std::string& face : faces)
      for (BYTE cs : charsets_of(face))
        if ((r = enum_one(face, FW_NORMAL, false, cs, proc, lp, "Regular")) == 0) return 0;
    return r;
  }
  std::string face = family;
  // An unknown face makes no callback and returns 1, the same value as an enumeration that found
  // nothing to report.
  if (!face_known(face, host)) return 1;
  static const struct {
    int weight;
    bool italic;
    const char* style;
  } kStyles[] = {{FW_NORMAL, false, "Regular"}, {FW_NORMAL, true, "Italic"}, {FW_BOLD, false, "Bold"},
                 {FW_BOLD, true, "Bold Italic"}};
  for (BYTE cs : charsets_of(face))
    for (const auto& st : kStyles)
      if ((r = enum_one(face, st.weight, st.italic, cs, proc, lp, st.style)) == 0) return 0;
  return r;
}
}  // namespace

int EnumFontFamiliesA(HDC hdc, LPCSTR family, FONTENUMPROCA proc, LPARAM lp) {
  if (!dc_of(hdc)) return 0;
  // all_charsets is true, so the ANSI_CHARSET passed here does not filter anything.
  return enum_families(family, ANSI_CHARSET, true, proc, lp);
}

int EnumFontFamiliesExA(HDC hdc, const LOGFONTA* lf, FONTENUMPROCA proc, LPARAM lp, DWORD) {
  if (!dc_of(hdc) || !lf) return 0;
  // One byte longer than the name field and zeroed, so a name filling all LF_FACESIZE bytes is
  // still terminated after the copy.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, lf->lfFaceName, LF_FACESIZE);
  // DEFAULT_CHARSET means no filter; another value restricts the result to faces of that character
  // set. An empty name lists the families.
  return enum_families(face, lf->lfCharSet, lf->lfCharSet == DEFAULT_CHARSET, proc, lp);
}
