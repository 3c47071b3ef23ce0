// Labels, picture-strip frames and picture pixel tests for the program's own interface.
#include "presentation/uiparts.h"

#include <cstring>

#include "foundation/strings.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pig.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/formats/pighit.h"
#include "presentation/symbols/symbols.h"
#include "presentation/text/fonts.h"
#include "presentation/text/styles.h"
#include "storage/records/recmgr.h"

namespace {

constexpr int kDefaultUiFont = 13;
constexpr int kUnderline = 4;

// Style 0 stands for the world's default style, so callers can pass an unset style straight
// through.
int label_style(int world, int style) { return style ? style : style_default(world); }

// The label's font: the style's when there is a world and the style gives one, else the
// interface font (a file without text styles labels its buttons in it). False when neither can
// be had.
bool label_font(int world, int style, int ui_font, FontHandle* out) {
  if (world > 0 && style_make_font(label_style(world, style), world, out)) return true;
  ui_font_get(ui_font ? ui_font : kDefaultUiFont, out);
  return out->font != HFONT{};
}

// Holds the screen's context for one scope, so a measurement can run without a window and the
// context is released on return.
struct ScreenDc {
  HDC dc = GetDC(HWND{});
  ~ScreenDc() { ReleaseDC(HWND{}, dc); }
};

// Selects the label's font into a screen context and reads the size from there; nothing is
// painted. Null text gives width 0 but still a height, and either output pointer may be null.
bool measure(int world, int style, int ui_font, const char* text, int32_t* width, int32_t* height) {
  FontHandle f;
  if (!label_font(world, style, ui_font, &f)) return false;
  ScreenDc screen;
  HGDIOBJ old = SelectObject(screen.dc, f.font);
  TEXTMETRICA tm{};
  GetTextMetricsA(screen.dc, &tm);
  int w = text ? text_width(screen.dc, text, static_cast<int>(std::strlen(text))) : 0;
  // The old font goes back first, because GDI must not be asked to delete a font that is still
  // selected in a context.
  SelectObject(screen.dc, old);
  font_delete(&f);
  if (width) *width = w;
  if (height) *height = tm.tmAscent - tm.tmDescent - tm.tmExternalLeading;
  return true;
}

// Answers 0 both without a world and when the style defines no colour, so a caller cannot tell
// these from a style that is defined as black. The mask keeps the low 24 bits: 0x02123456 becomes
// 0x123456.
uint32_t colour(int world, int style) {
  if (world <= 0) return 0;
  int s = label_style(world, style);
  return (style_get_defined(s, world) & kStyleColour) ? (style_get_colour(s, world) & 0xFFFFFF) : 0;
}

bool draw(uint32_t dc_id, int world, int style, int ui_font, int32_t x, int32_t y, const char* text, uint32_t c) {
  HDC dc(dc_id);
  if (!dc || !text) return false;
  const int s = world > 0 ? label_style(world, style) : 0;
  // In double-byte text mode the font's own underline is not used: a one-pixel line is drawn
  // under the text at its baseline instead.
  const bool own_underline = world > 0 && str_dbcs_mode() && (style_get_style_bits(s, world) & kUnderline);
  // The attribute is cleared in the style itself, since the font is built from the style. It is
  // set again before the result is checked, so a failed font lookup also leaves the style
  // underlined.
  if (own_underline) style_clear_attr(s, world, kUnderline);
  FontHandle f;
  bool have = label_font(world, style, ui_font, &f);
  if (own_underline) style_set_attr_bits(s, world, kUnderline, kUnderline);
  if (!have) return false;
  FontSelection saved;
  font_select_into_dc(&saved, dc, f);
  COLORREF before = SetTextColor(dc, c);
  const int n = static_cast<int>(std::strlen(text));
  TextOutA(dc, x, y, text, n);
  if (own_underline) {
    const int w = text_width(dc, text, n);
    HBRUSH b = CreateSolidBrush(c & 0xFFFFFF);
    // FillRect leaves out the right and bottom edges, so with x 10 and w 40 the line covers
    // columns 10 to 49 of the single row y.
    RECT line{x, y, x + w, y + 1};
    FillRect(dc, &line, b);
    DeleteObject(b);
  }
  SetTextColor(dc, before);
  font_selection_restore(saved);
  font_delete(&f);
  return true;
}

// Ties a loaded record to a scope. The id is declared before the handle because members are
// initialized in that order and the load uses it. A world of 0 or less, or record 0, loads nothing
// and leaves the handle null, and then nothing is released.
struct LoadedRecord {
  RecordId id;
  MemHandle h;
  LoadedRecord(int world, uint16_t record) : id(rec_id(world, record)), h(world > 0 && record ? rec_load(id) : MemHandle{}) {}
  ~LoadedRecord() {
    if (h) rec_release(id, 0);
  }
};

bool draw_part(uint32_t dc_id, int world, uint16_t record, const int32_t dest[4], const int32_t src[4]) {
  HDC dc(dc_id);
  if (!dc || !dest || !src) return false;
  LoadedRecord pic(world, record);
  if (!pic.h) return false;
  RECT bounds{};
  if (!pig_get_bounds(pic.h, &bounds)) return false;
  // The saved state includes the clip region, so RestoreDC also undoes the clipping to the
  // destination. No return may be placed between the two calls.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, dest[0], dest[1], dest[2], dest[3]);
  POINT org{0, 0};
  GetWindowOrgEx(dc, &org);
  // Shifts the whole picture so that the wanted part falls on the destination, and the clip hides
  // the rest. With a window origin of 0, dest left 10 and src left 30 give -20, which puts picture
  // column 30 at 10. Only the left and top of src are used; nothing is scaled.
  POINT at{dest[0] - src[0] - org.x, dest[1] - src[1] - org.y};
  PigDrawRequest rq;
  rq.dc = dc;
  rq.picture = pic.h;
  rq.slot = world;
  rq.origin = &at;
  pig_draw(rq);
  RestoreDC(dc, saved);
  return true;
}

// Answers -1 when the picture or its bounds cannot be had, 1 for a hit and 0 otherwise, so the
// result must not be used as a plain truth value.
int painted(int world, uint16_t record, int32_t x, int32_t y) {
  LoadedRecord pic(world, record);
  if (!pic.h) return -1;
  RECT b{};
  if (!pig_get_bounds(pic.h, &b)) return -1;
  // The point arrives relative to the picture's top left corner and is moved into the picture's
  // own coordinates: x 5 with a left bound of -20 tests -15. The rectangle passed along is the
  // three by three square around that point.
  const int px = x + b.left, py = y + b.top;
  return pig_hit_test(pic.h, world, px, py, RECT{px - 1, py - 1, px + 2, py + 2}, 1) == kPigHit ? 1 : 0;
}

int char_width(int ui_font) {
  FontHandle f;
  ui_font_get(ui_font ? ui_font : kDefaultUiFont, &f);
  if (!f.font) return 0;
  ScreenDc screen;
  HGDIOBJ old = SelectObject(screen.dc, f.font);
  TEXTMETRICA tm{};
  GetTextMetricsA(screen.dc, &tm);
  SelectObject(screen.dc, old);
  font_delete(&f);
  return tm.tmAveCharWidth;
}

bool symbol_size(uint32_t dc, int n, int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  sym_get_size(HDC(dc), n, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return w > 0 && h > 0;
}

// With a mask the answer is that of the stretch call. Without one, the size is checked first, and
// a symbol with an empty size answers false and is not drawn.
bool symbol_stretch(uint32_t dc, int n, const int32_t d[4], const int32_t s[4], int mode, int with_mask) {
  if (!dc || !d || !s) return false;
  const RECT target{d[0], d[1], d[2], d[3]}, source{s[0], s[1], s[2], s[3]};
  if (with_mask) return sym_stretch_draw(HDC(dc), n, target, source, mode) != 0;
  int w = 0, h = 0;
  sym_get_size(HDC(dc), n, &w, &h);
  if (w <= 0 || h <= 0) return false;
  sym_draw_part(HDC(dc), n, target, source, mode);
  return true;
}

bool symbol_masked(uint32_t dc, int n, int32_t x, int32_t y, int mode) {
  int w = 0, h = 0;
  sym_get_size(HDC(dc), n, &w, &h);
  if (w <= 0 || h <= 0) return false;
  sym_draw_masked(HDC(dc), n, x, y, mode);
  return true;
}

}  // namespace

void ui_parts_services_fill(PresentationServices* s) {
  s->sym_get_size = symbol_size;
  s->sym_stretch_draw = symbol_stretch;
  s->sym_draw_masked = symbol_masked;
  s->ui_font_char_width = char_width;
  s->screen_origin_set = screen_set_origin;
  s->screen_origin_get = [](int32_t* x, int32_t* y) {
    const POINT o = screen_get_origin();
    if (x) *x = o.x;
    if (y) *y = o.y;
  };
  s->screen_dc_get = [](uint32_t w) { return screen_get_dc(HWND(w)).id; };
  s->screen_dc_release = [](uint32_t w, uint32_t dc) { screen_release_dc(HWND(w), HDC(dc)); };
  // The number goes through unchanged: 0 is not replaced by the default interface font as it is
  // for labels.
  s->ui_font_handle = [](int n) {
    // Only a cached font is handed out: a fresh one (no cache) would have no owner.
    FontHandle f;
    ui_font_get(n, &f);
    if (f.owned) {
      font_delete(&f);
      return uint32_t{0};
    }
    return f.font.id;
  };
  s->style_default = style_default;
  s->label_measure = measure;
  s->style_colour = colour;
  s->label_draw = draw;
  s->picture_draw_part = draw_part;
  s->picture_point_painted = painted;
}
