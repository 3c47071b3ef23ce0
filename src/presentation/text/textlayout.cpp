// Layout and drawing of editable text objects.
#include "presentation/text/textlayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/gdi.h"
#include "platform/win32/text.h"
#include "presentation/formats/pig.h"
#include "presentation/image/palette.h"
#include "presentation/text/fonts.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"
#include "presentation/text/textbreak.h"
#include "ui/cursors.h"

namespace {
int32_t g_error = 0;
constexpr int kMaxLines = 4681;  // 65534 bytes of line entries
constexpr int kLongText = 5000;  // a complete layout of a longer text shows the wait cursor
constexpr uint16_t kWaitCursor = 5;
constexpr COLORREF kPaletteRelative = 0x02000000;
constexpr int kFaceUnderline = 4;
int16_t i16(int v) { return static_cast<int16_t>(v); }

// Measures with the fonts of a style table, one created font per style for the measurer's life.
class StyleMeasurer final : public TextMeasurer {
 public:
  StyleMeasurer(HDC dc, int slot, int kind) : dc_(dc), slot_(slot), kind_(kind) {}
  ~StyleMeasurer() override {
    if (dc_ && old_) SelectObject(dc_, old_);
    for (auto& [k, f] : fonts_) font_delete(&f);
  }
  int width(int style, const char* text, int n) override {
    if (n <= 0 || !dc_) return 0;
    FontHandle* f = font(style);
    if (!f) return 0;
    select(f);
    return text_width(dc_, text, n);
  }
  void metrics(int style, int* a, int* d) override {
    *a = style_font_metric_a(dc_, style, slot_, kind_);
    *d = style_font_metric_b(dc_, style, slot_, kind_) + style_font_metric_c(dc_, style, slot_, kind_);
    if (*a == 0 && *d == 0) {
      if (FontHandle* f = font(style)) *a = f->ascent, *d = f->descent + f->external_leading;
    }
  }
  FontHandle* font(int style) {
    auto it = fonts_.find(style);
    if (it == fonts_.end()) {
      FontHandle f;
      // A style the table does not know draws in the stand-in font.
      if (!style_make_font(style, slot_, &f) && !font_create(FontRecord{}, &f)) return nullptr;
      if (dc_) {
        HGDIOBJ was = SelectObject(dc_, f.font);
        font_get_metrics(dc_, &f);
        SelectObject(dc_, was);
      }
      it = fonts_.emplace(style, f).first;
    }
    return &it->second;
  }
  void select(FontHandle* f) {
    if (current_ == f) return;
    HGDIOBJ prev = SelectObject(dc_, f->font);
    if (!old_) old_ = prev;
    current_ = f;
  }

 private:
  HDC dc_;
  int slot_, kind_;
  std::map<int, FontHandle> fonts_;
  HGDIOBJ old_ = nullptr;
  FontHandle* current_ = nullptr;
};

int run_end(const EditRecord* e, size_t k) { return k + 1 < e->runs.size() ? e->runs[k + 1].first : e->text_length(); }

// Width of [a, b) across runs; hidden runs count 0.
int measure(const EditRecord* e, TextMeasurer& m, int a, int b) {
  int w = 0;
  for (size_t k = size_t(edit_run_at(e, a)); k < e->runs.size() && a < b; ++k) {
    const int z = std::min(b, run_end(e, k));
    if (z > a && !(e->runs[k].flags & kRunHidden)) w += m.width(e->runs[k].style, e->text.data() + a, z - a);
    a = std::max(a, z);
  }
  return w;
}

// The next usable stop after x: its absolute x, and whether it is a decimal stop; false when none.
bool next_stop(const TextRuler& r, int x, int* stop, bool* decimal) {
  for (int32_t v : r.tabs) {
    const int a = std::abs(v);
    if (a > x - r.tab_origin && r.tab_origin + a < r.right) {
      *stop = r.tab_origin + a;
      *decimal = v < 0;
      return true;
    }
  }
  return false;
}

// Where a tab at position q moves x to; false when the line must end before it.
bool tab_to(const EditRecord* e, TextMeasurer& m, const TextRuler& r, int q, int line_x, int* x) {
  bool any = false;
  for (int32_t v : r.tabs) any |= r.tab_origin + std::abs(v) > line_x && r.tab_origin + std::abs(v) < r.right;
  if (!any) {
    *x += m.width(e->runs[size_t(edit_run_at(e, q))].style, " ", 1);
    return *x <= r.right;
  }
  int stop = 0;
  bool decimal = false;
  if (!next_stop(r, *x, &stop, &decimal)) return false;
  if (!decimal) {
    *x = stop;
    return true;
  }
  int z = q + 1;
  while (z < e->text_length() && e->text[size_t(z)] != '.' && uint8_t(e->text[size_t(z)]) >= '!') ++z;
  const int w = std::min(measure(e, m, q + 1, z), std::max(stop - *x - 3, 0));
  *x = std::max(*x, stop - w);
  return true;
}

struct Fit {
  int end = 0;    // first position of the next line
  int width = 0;  // x reached by the line's content less its start x
  bool tab = false;
};

Fit fit_line(const EditRecord* e, TextMeasurer& m, const TextRuler& r, int s, int x0) {
  const std::string& t = e->text;
  const int len = e->text_length();
  int p = s, x = x0;
  Fit f;
  auto hang = [&](int at) {
    while (at < len && t[size_t(at)] == ' ') ++at;
    if (at < len && t[size_t(at)] == '\r') ++at;
    return at;
  };
  // In double-byte text a character may take two bytes, which always stay together, and a word
  // ends after a character where a line may break before the next (the break classes: never
  // between two word characters, before a closing mark or after an opening one).
  const bool dbcs = str_dbcs_mode();
  auto two = [&](int at) { return dbcs && at + 1 < len && IsDBCSLeadByte(BYTE(t[size_t(at)])); };
  auto char_end = [&](int at) { return at + (two(at) ? 2 : 1); };
  while (p < len) {
    int q = p;
    while (q < len && t[size_t(q)] != '\r' && t[size_t(q)] != '\t') ++q;
    // Whole words: leading spaces and the non-spaces after them that stay together.
    int k = p, wx = x;
    while (k < q) {
      const int z = text_next_word_boundary(t.data(), k, q, kWordBreakClasses);
      const int w = measure(e, m, k, z);
      if (wx + w > r.right) break;
      wx += w;
      k = z;
    }
    if (k < q) {
      if (k == s) {
        // Not one word fits: characters one at a time; the line's first character always goes.
        int c = s;
        int cx = x;
        while (c < q) {
          const int next = std::min(char_end(c), q);
          const int w = measure(e, m, c, next);
          if (cx + w > r.right && c > s) break;
          cx += w;
          c = next;
        }
        f.end = c;
        f.width = cx - x0;
        return f;
      }
      f.end = hang(k);
      f.width = wx - x0;
      return f;
    }
    x = wx;
    p = q;
    if (p >= len) break;
    if (t[size_t(p)] == '\r') {
      f.end = p + 1;
      f.width = x - x0;
      return f;
    }
    // A tab.
    int tx = x;
    if (!tab_to(e, m, r, p, x0, &tx)) {
      if (p == s) {
        tx = x + m.width(e->runs[size_t(edit_run_at(e, p))].style, " ", 1);
      } else {
        f.end = p;
        f.width = x - x0;
        return f;
      }
    }
    x = tx;
    f.tab = true;
    ++p;
  }
  f.end = len;
  f.width = x - x0;
  return f;
}

bool paragraph_start(const EditRecord* e, int p) { return p == 0 || e->text[size_t(p - 1)] == '\r'; }

int style_bits(const EditRecord* e, int style) { return style_get_style_bits(style, e->style_table); }

// Ascent and descent of a line, with the baseline shifts of its raised and lowered runs.
void line_metrics(EditRecord* e, TextMeasurer& m, int a, int b, int* ascent, int* descent) {
  int ma = 0, md = 0;
  const size_t first = size_t(edit_run_at(e, a));
  int plain_ascent = -1;
  for (size_t k = first + 1; k-- > 0;) {
    if (!(style_bits(e, e->runs[k].style) & 0x60)) {
      int d = 0;
      m.metrics(e->runs[k].style, &plain_ascent, &d);
      break;
    }
  }
  for (size_t k = first; k < e->runs.size() && (e->runs[k].first < b || k == first); ++k) {
    TextRun& run = e->runs[k];
    int ra = 0, rd = 0;
    m.metrics(run.style, &ra, &rd);
    const int bits = style_bits(e, run.style);
    const int half = std::max(plain_ascent, 0) / 2;
    run.shift = 0;
    if (bits & 0x20) {
      run.shift = half;
      ra += half;
    } else if (bits & 0x40) {
      run.shift = -half;
      rd += half;
    } else {
      plain_ascent = ra;
    }
    ma = std::max(ma, ra);
    md = std::max(md, rd);
  }
  *ascent = ma;
  *descent = md;
}

int line_height(const EditRecord* e, int a, int d) {
  if (e->line_spacing < 0x7000) return d + e->line_spacing + a;
  return (e->line_spacing - 0x6FFE) * ((a + d + 1) / 2);
}

// Justified lines: the x added after each position of a line.
std::vector<int> gap_shares(const EditRecord* e, int a, int b, int free_width) {
  std::vector<int> add(size_t(b - a), 0);
  int from = a;
  for (int i = a; i < b; ++i)
    if (e->text[size_t(i)] == '\t') from = i + 1;
  int last = b - 1;
  while (last >= from && (e->text[size_t(last)] == ' ' || e->text[size_t(last)] == '\r')) --last;
  // Every space is a gap, its share added after it; in double-byte text a double-byte space is
  // one too, and so is each point between two other characters where the line could break.
  std::vector<int> gaps;
  const std::string& t = e->text;
  if (str_dbcs_mode()) {
    const int len = e->text_length();
    auto size = [&](int at) { return at + 1 < len && IsDBCSLeadByte(BYTE(t[size_t(at)])) ? 2 : 1; };
    auto space = [&](int at) {
      return t[size_t(at)] == ' ' || (size(at) == 2 && t[size_t(at)] == '\x81' && t[size_t(at) + 1] == '\x40');
    };
    for (int i = from; i < last;) {
      const int n = i + size(i);
      if (space(i)) gaps.push_back(n - 1);
      else if (n <= last && !space(n) && text_break_allowed(t.data() + i, t.data() + n)) gaps.push_back(n - 1);
      i = n;
    }
  } else {
    for (int i = from; i < last; ++i)
      if (t[size_t(i)] == ' ') gaps.push_back(i);
  }
  const int c = static_cast<int>(gaps.size());
  if (c == 0 || free_width <= 0) return add;
  auto T = [&](int k) { return int((int64_t(free_width) * 1024 / c * k + 512) >> 10); };
  for (int k = 1; k <= c; ++k) {
    const int share = k == c ? free_width - T(c - 1) : T(k) - T(k - 1);
    add[size_t(gaps[size_t(k - 1)] - a)] = std::max(share, 0);
  }
  return add;
}

bool justified_line(const EditRecord* e, const TextRuler& r, int a, int b) {
  return r.alignment == 3 && b < e->text_length() && b > a && e->text[size_t(b - 1)] != '\r';
}

TextRuler ruler_for_line(const EditRecord* e, int first) {
  int p = first;
  while (p > 0 && e->text[size_t(p - 1)] != '\r') --p;
  return text_ruler_at(e, p);
}
}  // namespace

TextRuler text_ruler_at(const EditRecord* e, int position) {
  TextRuler r;
  const int style = e->runs.empty() ? 2 : e->runs[size_t(edit_run_at(e, position))].style;
  const int slot = e->style_table;
  r.alignment = style_get_alignment(style, slot);
  r.left = e->view_rect.left + style_get_left_indent(style, slot);
  r.right = e->view_rect.right - style_get_right_indent(style, slot);
  r.tab_origin = e->view_rect.left;
  r.indent = style_get_first_indent(style, slot);
  if (r.left + r.indent < 0) r.indent = -r.left;
  r.indent = std::min(r.indent, r.right - r.left - 20);
  if (const std::vector<int32_t>* tabs = style_get_tabs(style, slot)) r.tabs = *tabs;
  return r;
}

int32_t text_layout_error() { return g_error; }

void text_draw_underline(HDC dc, int x, int baseline, int width, COLORREF colour) {
  if (!dc || width <= 0) return;
  HBRUSH b = CreateSolidBrush(GetNearestColor(dc, colour));
  const RECT r{x, baseline + 1, x + width, baseline + 2};
  FillRect(dc, &r, b);
  DeleteObject(b);
}

int text_layout_with(EditRecord* e, TextMeasurer& m, RECT* changed) {
  g_error = 0;
  if (!e) return 0;
  auto bottom = [&] { return e->lines.empty() ? e->layout_rect.top : e->lines.back().top; };
  if (e->layout_from == kLayoutShiftOnly) {
    for (TextLine& l : e->lines) l.top += e->shift_dy, l.baseline += e->shift_dy, l.left += e->shift_dx;
    e->shift_dx = e->shift_dy = 0;
    e->layout_from = kLayoutValid;
    return bottom();
  }
  if (e->layout_from == kLayoutValid && !e->lines.empty()) return bottom();
  const int from = e->layout_from < 0 || e->lines.empty() ? 0 : e->layout_from;
  const int old_bottom = bottom();
  const std::vector<TextLine> saved = e->lines;
  int li = e->lines.size() >= 2 ? std::max(text_line_of_position(e, from) - 1, 0) : 0;
  if (from == 0) li = 0;
  e->lines.resize(size_t(li));
  int p = li == 0 ? 0 : saved[size_t(li)].first;
  int top = li == 0 ? e->layout_rect.top - (e->has_scroll ? e->scroll.position : 0) : saved[size_t(li)].top;
  const int first_top = top;
  const int len = e->text_length();
  TextRuler r = ruler_for_line(e, p);
  // A failed layout puts the previous line table back (its positions kept inside the text now
  // held, which may be shorter than the one it was made for) and leaves the layout valid.
  auto fail = [&](int32_t error) {
    e->lines = saved;
    int16_t last = 0;
    for (TextLine& l : e->lines) {
      l.first = std::clamp<int16_t>(l.first, last, i16(len));
      last = l.first;
    }
    e->layout_from = kLayoutValid;
    g_error = error;
    return bottom();
  };
  // A table that would pass 65534 bytes stops the layout with 8002; one that cannot grow shows
  // message 22 and stops with 8.
  auto room = [&]() -> int32_t {
    if (static_cast<int>(e->lines.size()) >= kMaxLines) return kLayoutTooBig;
    if (e->lines.size() < e->lines.capacity()) return 0;
    try {
      e->lines.reserve(std::min<size_t>(e->lines.size() + std::max<size_t>(10, e->lines.size() / 2), kMaxLines + 1));
    } catch (const std::bad_alloc&) {
      show_message(kLayoutNoRoomMessage);
      return kLayoutNoRoom;
    }
    return 0;
  };
  do {
    if (const int32_t err = room()) return fail(err);
    const bool para = paragraph_start(e, p);
    if (para) r = text_ruler_at(e, p);
    const int indent = para ? r.indent : 0;
    const int x0 = r.left + indent;
    const Fit f = fit_line(e, m, r, p, x0);
    int a = 0, d = 0;
    line_metrics(e, m, p, std::max(f.end, p + 1), &a, &d);
    TextLine l;
    l.first = i16(p);
    l.top = top;
    l.baseline = top + a;
    l.left = x0;
    const int remaining = (r.right - x0) - f.width;
    if (r.alignment == 1) l.left += remaining / 2;
    else if (r.alignment == 2) l.left += remaining + (indent < 0 ? indent : 0);
    e->lines.push_back(l);
    top += line_height(e, a, d);
    p = f.end;
  } while (p < len);
  if (len > 0 && e->text[size_t(len - 1)] == '\r') {
    // The empty line after a final carriage return.
    int a = 0, d = 0;
    line_metrics(e, m, len, len + 1, &a, &d);
    r = text_ruler_at(e, len);
    if (const int32_t err = room()) return fail(err);
    e->lines.push_back(TextLine{i16(len), top, r.left + r.indent, top + a});
    top += line_height(e, a, d);
  }
  if (const int32_t err = room()) return fail(err);
  // A scrolling text whose last line ends above the window's top has scrolled past its end.
  if (e->has_scroll && top < 0) return fail(kLayoutTooBig);
  e->lines.push_back(TextLine{i16(len), top, e->layout_rect.left, top});
  e->layout_from = kLayoutValid;
  if (changed) {
    *changed = RECT{e->view_rect.left, first_top, e->view_rect.right + (e->has_scroll ? 16 : 0), std::max(old_bottom, top)};
  }
  return e->has_scroll ? top + e->scroll.position + e->scroll.overflow : top;
}

int text_layout(EditRecord* e, RECT* changed) {
  if (!e) return 0;
  // A long text laid out from its start shows the wait cursor meanwhile.
  const bool wait = (e->layout_from == kLayoutAll || e->layout_from == 0) && e->text_length() > kLongText;
  const CursorRef was = cursor_current_ref();
  if (wait) set_cursor_by_id(kWaitCursor);
  HDC dc = GetDC(nullptr);
  int r = 0;
  {
    StyleMeasurer m(dc, e->style_table, e->keep_metrics && e->source_platform != 1 ? e->source_platform : 1);
    r = text_layout_with(e, m, changed);
  }
  ReleaseDC(nullptr, dc);
  if (wait) cursor_set_ref(was);
  return r;
}

int text_line_of_y(const EditRecord* e, int y) {
  if (!e || e->lines.size() < 2) return -1;
  if (y < e->lines[0].top) return 0;
  if (y >= e->lines.back().top) return -1;
  int found = 0;
  for (int i = 0; i + 1 < static_cast<int>(e->lines.size()); ++i)
    if (e->lines[size_t(i)].top <= y) found = i;
  return found;
}

int text_line_of_position(const EditRecord* e, int position) {
  if (!e || e->lines.size() < 2) return 0;
  int found = 0;
  for (int i = 0; i + 1 < static_cast<int>(e->lines.size()); ++i)
    if (e->lines[size_t(i)].first <= position) found = i;
  return found;
}

std::vector<int> text_line_xs(EditRecord* e, TextMeasurer& m, int line) {
  std::vector<int> xs;
  if (!e || line < 0 || line + 1 >= static_cast<int>(e->lines.size())) return xs;
  const int a = e->lines[size_t(line)].first, b = std::max<int>(e->lines[size_t(line) + 1].first, a);
  const TextRuler r = ruler_for_line(e, a);
  const int x0 = e->lines[size_t(line)].left;
  std::vector<int> add;
  if (justified_line(e, r, a, b)) {
    const Fit f = fit_line(e, m, r, a, x0);
    add = gap_shares(e, a, b, (r.right - x0) - f.width);
  }
  int x = x0;
  xs.push_back(x);
  // A double-byte character is measured whole: both its bytes end where it ends.
  const bool dbcs = str_dbcs_mode();
  int trail = -1;
  for (int i = a; i < b; ++i) {
    if (e->text[size_t(i)] == '\t') {
      if (!tab_to(e, m, r, i, x0, &x)) x += m.width(e->runs[size_t(edit_run_at(e, i))].style, " ", 1);
    } else if (i == trail) {
      // The second byte of a double-byte character measured with its first.
    } else if (e->text[size_t(i)] != '\r') {
      const bool two = dbcs && i + 1 < b && IsDBCSLeadByte(BYTE(e->text[size_t(i)]));
      x += measure(e, m, i, i + (two ? 2 : 1));
      if (two) trail = i + 1;
    }
    if (!add.empty()) x += add[size_t(i - a)];
    xs.push_back(x);
  }
  return xs;
}

int text_position_at(EditRecord* e, TextMeasurer& m, int x, int y, int mode, bool* at_end) {
  if (at_end) *at_end = false;
  if (!e || e->lines.size() < 2) return mode == 1 ? 0 : -1;
  if (y < e->lines[0].top) return mode == 1 ? 0 : -1;
  if (y >= e->lines.back().top) return mode == 1 ? e->text_length() : -1;
  const int line = text_line_of_y(e, y);
  const int a = e->lines[size_t(line)].first, b = e->lines[size_t(line) + 1].first;
  const std::vector<int> xs = text_line_xs(e, m, line);
  const bool ends_cr = b > a && e->text[size_t(b - 1)] == '\r';
  const int last = ends_cr ? b - 1 : b;
  // Positions step by characters: a double-byte character is never entered between its bytes.
  const bool dbcs = str_dbcs_mode();
  for (int i = a, next = a; i < last; i = next) {
    next = std::min(i + (dbcs && i + 1 < last && IsDBCSLeadByte(BYTE(e->text[size_t(i)])) ? 2 : 1), last);
    const int l = xs[size_t(i - a)], rgt = xs[size_t(next - a)];
    if (x < rgt) {
      if (mode == 1 && x >= l && (x - l) * 2 >= (rgt - l)) return next;
      return (mode != 1 && x < l) ? (i == a ? -1 : i) : i;
    }
  }
  if (mode != 1) return -1;
  if (!ends_cr && last < e->text_length() && at_end) *at_end = true;
  return last;
}

int text_position_at(EditRecord* e, int x, int y, int mode, bool* at_end) {
  HDC dc = GetDC(nullptr);
  int r = 0;
  {
    StyleMeasurer m(dc, e ? e->style_table : 0, 1);
    r = text_position_at(e, m, x, y, mode, at_end);
  }
  ReleaseDC(nullptr, dc);
  return r;
}

RECT text_char_rect(EditRecord* e, TextMeasurer& m, int position) {
  RECT rc{};
  if (!e || e->lines.size() < 2) return rc;
  position = std::clamp(position, 0, e->text_length());
  int line = text_line_of_position(e, position);
  if (line + 1 >= static_cast<int>(e->lines.size())) line = static_cast<int>(e->lines.size()) - 2;
  const int a = e->lines[size_t(line)].first;
  if (position == a && line > 0 && !paragraph_start(e, a) && (e->caret_at_line_end || e->text[size_t(a)] == '\t')) --line;
  const std::vector<int> xs = text_line_xs(e, m, line);
  const int first = e->lines[size_t(line)].first;
  const size_t i = size_t(std::clamp(position - first, 0, static_cast<int>(xs.size()) - 1));
  rc.left = xs.empty() ? e->lines[size_t(line)].left : xs[i];
  rc.top = e->lines[size_t(line)].top;
  rc.bottom = e->lines[size_t(line) + 1].top;
  rc.right = rc.left + 1;
  return rc;
}

RECT text_char_rect(EditRecord* e, int position) {
  HDC dc = GetDC(nullptr);
  RECT r{};
  {
    StyleMeasurer m(dc, e ? e->style_table : 0, 1);
    r = text_char_rect(e, m, position);
  }
  ReleaseDC(nullptr, dc);
  return r;
}

int text_measure(EditRecord* e, TextMeasurer& m, int start, int n) {
  if (!e) return 0;
  start = std::clamp(start, 0, e->text_length());
  return measure(e, m, start, std::min(start + std::max(n, 0), e->text_length()));
}

int text_measure(EditRecord* e, int start, int n) {
  HDC dc = GetDC(nullptr);
  int r = 0;
  {
    StyleMeasurer m(dc, e ? e->style_table : 0, 1);
    r = text_measure(e, m, start, n);
  }
  ReleaseDC(nullptr, dc);
  return r;
}

namespace {

// Draw mode 2: the stretch is drawn black on white into a one-bit bitmap that is combined with
// the screen so that the pixels under the glyphs are inverted. False when the bitmap cannot be
// made (the caller then draws the stretch plainly).
bool invert_stretch(HDC dc, const FontHandle& f, int x, int baseline, const char* s, int n) {
  SIZE sz{};
  if (!GetTextExtentPoint32A(dc, s, n, &sz)) return false;
  const int w = sz.cx + 16, h = f.ascent + f.descent + 16;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return false;
  HBITMAP bmp = CreateBitmap(w, h, 1, 1, nullptr);
  if (!bmp) {
    DeleteDC(mem);
    return false;
  }
  HGDIOBJ old_bmp = SelectObject(mem, bmp);
  HGDIOBJ old_font = SelectObject(mem, f.font);
  PatBlt(mem, 0, 0, w, h, WHITENESS);
  SetTextColor(mem, 0x000000);
  SetBkMode(mem, TRANSPARENT);
  SetTextAlign(mem, TA_BASELINE | TA_LEFT);
  TextOutA(mem, 8, 8 + f.ascent, s, n);
  // Black source bits take the text colour (black) and invert; white ones leave the screen.
  const COLORREF ink = SetTextColor(dc, 0x000000), paper = SetBkColor(dc, 0xFFFFFF);
  BitBlt(dc, x - 8, baseline - f.ascent - 8, w, h, mem, 0, 0, 0x990066);
  SetTextColor(dc, ink);
  SetBkColor(dc, paper);
  SelectObject(mem, old_font);
  SelectObject(mem, old_bmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  return true;
}

}  // namespace

void text_draw(EditRecord* e, HDC dc, const RECT* clip) {
  if (!e || !dc) return;
  if (e->layout_from != kLayoutValid) text_layout(e);
  RECT area = e->view_rect;
  if (e->has_scroll) area.bottom += e->scroll.overflow;
  if (clip) {
    area.left = std::max(area.left, clip->left);
    area.top = std::max(area.top, clip->top);
    area.right = std::min(area.right, clip->right);
    area.bottom = std::min(area.bottom, clip->bottom);
  }
  if (area.right <= area.left || area.bottom <= area.top) return;
  const int mode = e->draw_mode;
  const bool fills = mode == 0 || mode == 4 || mode == 7;
  if (e->text.empty() && !fills) return;
  if (fills) {
    HBRUSH b = CreateSolidBrush(e->background_color & 0xFFFFFF);
    FillRect(dc, &area, b);
    DeleteObject(b);
  }
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  StyleMeasurer m(dc, e->style_table, 1);
  const int nlines = e->line_count();
  // Coloured backgrounds behind their spans: one rectangle on one line; across lines, from the
  // start to the right limit of the spanned paragraphs, the block between (from their smallest
  // left to their largest right limit) and from that left limit to the end.
  auto x_at = [&](int li, int position) {
    const std::vector<int> xs = text_line_xs(e, m, li);
    const int i = position - e->lines[size_t(li)].first;
    return xs.empty() ? e->lines[size_t(li)].left : xs[size_t(std::clamp(i, 0, static_cast<int>(xs.size()) - 1))];
  };
  for (const TextRange& g : e->ranges) {
    const int start = std::clamp<int>(g.start, 0, e->text_length()), end = std::clamp<int>(g.end, 0, e->text_length());
    if (g.kind != kRangeBackground || end <= start || nlines < 1) continue;
    const int ls = std::min(text_line_of_position(e, start), nlines - 1);
    const int le = std::min(text_line_of_position(e, end - 1), nlines - 1);
    const auto top = [&](int li) { return e->lines[size_t(li)].top; };
    const auto bottom = [&](int li) { return e->lines[size_t(li) + 1].top; };
    HBRUSH b = CreateSolidBrush(g.value & 0xFFFFFF);
    if (ls >= le) {
      const RECT rc{x_at(ls, start), top(ls), x_at(ls, end), bottom(ls)};
      FillRect(dc, &rc, b);
    } else {
      int left = 0, right = 0;
      for (int li = ls; li <= le; ++li) {
        const TextRuler r = text_ruler_at(e, e->lines[size_t(li)].first);
        left = li == ls ? r.left : std::min(left, r.left);
        right = li == ls ? r.right : std::max(right, r.right);
      }
      const RECT first{x_at(ls, start), top(ls), right, bottom(ls)};
      const RECT between{left, bottom(ls), right, top(le)};
      const RECT last{left, top(le), x_at(le, end), bottom(le)};
      for (const RECT& rc : {first, between, last})
        if (rc.right > rc.left && rc.bottom > rc.top) FillRect(dc, &rc, b);
    }
    DeleteObject(b);
  }
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  const bool opaque = mode > 7 || mode == 5 || mode == 6;
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  SetBkColor(dc, e->background_color & 0xFFFFFF);
  int start_line = std::max(text_line_of_y(e, area.top), 0);
  if (start_line > 0) --start_line;
  for (int li = start_line; li < nlines && e->lines[size_t(li)].top < area.bottom; ++li) {
    const std::vector<int> xs = text_line_xs(e, m, li);
    const int a = e->lines[size_t(li)].first, b = e->lines[size_t(li) + 1].first;
    int i = a;
    while (i < b) {
      const size_t k = size_t(edit_run_at(e, i));
      const int z0 = std::min(run_end(e, k), b);
      // A stretch: up to the run end, a tab, a carriage return or a justified gap.
      int z = i;
      while (z < z0 && e->text[size_t(z)] != '\t' && e->text[size_t(z)] != '\r' &&
             (z == i || xs[size_t(z - a)] - xs[size_t(z - 1 - a)] == measure(e, m, z - 1, z)))
        ++z;
      if (z == i) {
        ++i;
        continue;
      }
      const TextRun& run = e->runs[k];
      if (!(run.flags & kRunHidden)) {
        if (FontHandle* f = m.font(run.style)) {
          m.select(f);
          // Draw mode 3 writes in the piece's background colour, every other in the style's,
          // as a colour relative to the palette the screen has realised.
          SetTextColor(dc, kPaletteRelative | (mode == 3 ? piece_background_color(e->style_table) & 0xFFFFFF
                                                         : style_get_colour(run.style, e->style_table) & 0xFFFFFF));
          const int x = xs[size_t(i - a)], y = e->lines[size_t(li)].baseline - run.shift;
          int32_t advance = 0;
          if (e->plugin_render && !e->active &&
              plugin_services().text_draw_stretch(handle_value(dc), x, y, e->text.data() + i, z - i, run.style, e->style_table,
                                                  mode == 2 ? 2 : mode == 3 ? 1 : 0,
                                                  piece_background_color(e->style_table), &advance)) {
            // The graphics-context plug-in drew it.
          } else if (mode != 2 || !invert_stretch(dc, *f, x, y, e->text.data() + i, z - i)) {
            TextOutA(dc, x, y, e->text.data() + i, z - i);
          }
          if (str_dbcs_mode() && (style_bits(e, run.style) & kFaceUnderline))
            text_draw_underline(dc, x, y, xs[size_t(z - a)] - x, GetTextColor(dc));
        }
      }
      i = z;
    }
  }
  RestoreDC(dc, saved);
}

bool text_draw_packed(HDC dc, const uint8_t* record, uint32_t size, int style_table) {
  EditRecord* e = text_unpack_ptr(record, size, style_table, nullptr);
  if (!e) return false;
  text_layout(e);
  text_draw(e, dc, nullptr);
  edit_destroy(e);
  return true;
}

int text_op_draw(PigReader* r) {
  if (!r || !r->dc || r->op_len <= 14) return 0;
  (void)text_draw_packed(r->dc, r->op + 14, r->op_len - 14, r->slot);
  return 0;
}

// ---- word steps ----------------------------------------------------------------------------------
namespace {

struct WordText {
  const char* t;
  int n;  // bytes that may be read
  char wide_space[3] = {};
  WordText(const char* text, int length) : t(text), n(length) {
    if (str_dbcs_mode()) {
      char w[8] = {};
      str_widen_copy(" ", w, int(sizeof w), kFoldLetters | kFoldDigits | kFoldSymbols);
      if (std::strlen(w) == 2) wide_space[0] = w[0], wide_space[1] = w[1];
    }
  }
  int width(int at) const {
    return str_dbcs_mode() && at + 1 < n && IsDBCSLeadByte(BYTE(t[at])) && t[at + 1] ? 2 : 1;
  }
  bool space(int at) const {
    if (at < 0 || at >= n) return false;
    if (t[at] == ' ') return true;
    return wide_space[0] && width(at) == 2 && t[at] == wide_space[0] && t[at + 1] == wide_space[1];
  }
  // The character at `at` as a terminated copy, so that no lookup reads past the text.
  void copy(int at, char out[3]) const {
    const int w = width(at);
    out[0] = t[at], out[1] = w == 2 ? t[at + 1] : '\0', out[2] = '\0';
  }
  static int word_class(const char* c, int flags) {
    int k = char_class(c);
    if (k == 65) k = 1;
    if (k == 193) k = 129;
    if (flags & kWordSymbolsAsLetters) {
      if (k == 131) k = 129;
      if (k == 3) k = 1;
    }
    return k;
  }
  // Whether the characters at a and b (b follows a) stay together.
  bool joined(int a, int b, int flags) const {
    char ca[3], cb[3];
    copy(a, ca);
    copy(b, cb);
    if ((flags & kWordBreakClasses) && text_break_classes_join(ca, cb)) return true;
    if (flags & kWordCompareClasses) {
      const int k = word_class(ca, flags);
      return k != 0 && k == word_class(cb, flags);
    }
    return text_break_word_char(ca) && text_break_word_char(cb);
  }
};

}  // namespace

int text_next_word_boundary(const char* text, int start, int end, int flags) {
  if (!text || end <= 0) return std::max(start, 0);
  int p = std::max(start, 0);
  if (p >= end) return p;
  const WordText w(text, end);
  const int from = p;
  while (p < end && w.space(p)) p += w.width(p);
  if ((flags & kWordStopAfterSpaces) && p > from) return p;
  while (p < end && !w.space(p)) {
    const int next = p + w.width(p);
    const bool together = next < end && !w.space(next) && w.joined(p, next, flags);
    p = next;
    if (!together) break;
  }
  if (flags & kWordSkipTrailingSpaces)
    while (p < end && w.space(p)) p += w.width(p);
  return std::min(p, end);
}

int text_prev_word_boundary(const char* text, int position, int length, int lower, int flags) {
  if (!text || length <= 0) return 0;
  lower = std::clamp(lower, 0, length);
  position = std::clamp(position, lower, length);
  const WordText w(text, length);
  // Characters are counted from the lower bound, which starts a character.
  std::vector<int> starts;
  for (int q = lower; q < position; q += w.width(q)) starts.push_back(q);
  size_t i = starts.size();
  auto at = [&](size_t k) { return k < starts.size() ? starts[k] : position; };
  auto back_over_spaces = [&] {
    while (i > 0 && w.space(starts[i - 1])) --i;
  };
  if (flags & kWordStartFromSpace) {
    const size_t before = i;
    back_over_spaces();
    if ((flags & kWordStopAfterSpaces) && i < before) return at(i);
  }
  if (i > 0 && !w.space(starts[i - 1])) {
    --i;
    while (i > 0 && !w.space(starts[i - 1]) && w.joined(starts[i - 1], starts[i], flags)) --i;
  }
  if (flags & kWordSkipTrailingSpaces) back_over_spaces();
  return at(i);
}
