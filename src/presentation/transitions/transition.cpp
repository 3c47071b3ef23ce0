// The pending transition, pacing and the built-in kinds.
#include "presentation/transitions/transition.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/formats/pigdraw.h"
#include "script/lang/value.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Carries screen changes to the window gradually. exwind_set_transition records a pending kind
// with the icon that supplies its settings; a flush installs copy_hook, which passes the changed
// area to fx_run, and that finds the timing and runs a built-in or plug-in effect. Built-in
// effects copy pieces of the finished source over the target and call fx_pace before their steps,
// which returns 0 on Escape; fx_run then copies the area at once, so the target ends complete
// either way. Kinds 1 and 2 skip the hook: exzoom_object animates a temporary display member.
struct Pending {
  int kind = -1;
  int32_t icon = 0;
  uint16_t option = 0;
  bool hold = false;
} g_pending;

// Both contexts share one coordinate system, so one rectangle serves as source and target. Empty
// or crossed rectangles, which cut gives for areas that do not meet, are dropped here.
void copy(HDC dst, HDC src, const RECT& r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  BitBlt(dst, r.left, r.top, r.right - r.left, r.bottom - r.top, src, r.left, r.top, SRCCOPY);
}
RECT cut(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Pacing state of one run.
struct Pace {
  // Times are timeGetTime milliseconds. prev_end is when the last wait ended and prev_took how
  // long the drawing before that wait took; the built-in effects set total before their first
  // step.
  DWORD start = 0;
  int duration = 0;
  int total = 1;
  DWORD prev_end = 0;
  DWORD prev_took = 0;
};

bool escape_queued() {
  MSG m;
  // Looks at the first key press in the queue and takes it out if it is Escape; another key stays
  // for its usual reader.
  if (PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && m.wParam == VK_ESCAPE) {
    PeekMessageA(&m, HWND(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
    return true;
  }
  return false;
}

// 0 to abort. Step i is due at start + duration * i / total, early by twice the previous step.
int fx_pace(Pace& p, int i) {
  if (escape_queued()) return 0;
  media_services().sound_idle();  // a sound keeps going while the transition runs
  // Step 0 stops here, which gives run_plugin the abort check and the sound without a wait.
  if (i < 1 || p.duration <= 0) return 1;
  DWORD now = timeGetTime();
  DWORD took = i == 1 ? 0 : now - p.prev_end;
  // With a duration of 500 and 8 steps, step 2 is due 125 ms after the start; if prev_took were
  // 10, the wait would end at 105.
  DWORD due = p.start + DWORD(int64_t(p.duration) * i / std::max(p.total, 1));
  DWORD early = 2 * p.prev_took;
  // The signed difference keeps working when the millisecond clock wraps, and a step already late
  // goes on without waiting.
  while (int32_t(due - early - timeGetTime()) > 0) {
    MSG m;
    // Peeking lets messages sent from other threads be answered during the wait and leaves the
    // queue as it is.
    PeekMessageA(&m, HWND(), 0, 0, PM_NOREMOVE);
    // If the due moment passes after the loop's test, left wraps to a huge number and the minimum
    // still holds the sleep to 10 ms.
    DWORD left = due - early - timeGetTime();
    Sleep(std::min<DWORD>(left, 10));
  }
  p.prev_took = took;
  p.prev_end = timeGetTime();
  return 1;
}

// Kinds 8 and 9 uncover horizontal bands from the bottom up and from the top down, 10 and 11
// vertical ones from the left and from the right.
int run_bands(HDC dst, HDC src, const RECT& r, int kind, int n, Pace& p) {
  int W = r.right - r.left, H = r.bottom - r.top;
  bool vertical = kind == 10 || kind == 11;
  int extent = vertical ? W : H;
  // The band size is rounded to nearest and the step count up: 600 pixels with n = 64 gives bands
  // of 9 pixels and 67 steps. The last band reaches 3 pixels past the area and is cut.
  int h = std::max((extent + n / 2) / n, 1);
  int steps = (extent + h - 1) / h;
  p.total = steps;
  for (int i = 0; i < steps; ++i) {
    if (!fx_pace(p, i + 1)) return 0;
    RECT b;
    if (kind == 8) b = RECT{r.left, r.bottom - (i + 1) * h, r.right, r.bottom - i * h};
    else if (kind == 9) b = RECT{r.left, r.top + i * h, r.right, r.top + (i + 1) * h};
    else if (kind == 10) b = RECT{r.left + i * h, r.top, r.left + (i + 1) * h, r.bottom};
    else b = RECT{r.right - (i + 1) * h, r.top, r.right - i * h, r.bottom};
    copy(dst, src, cut(b, r));
  }
  return 1;
}

// Strips of thickness f along the inner edges of c. In a small c they reach past the opposite
// edge, so each is cut to r.
void ring(HDC dst, HDC src, const RECT& c, int f, const RECT& r) {
  copy(dst, src, cut(RECT{c.left, c.top, c.right, c.top + f}, r));
  copy(dst, src, cut(RECT{c.left, c.bottom - f, c.right, c.bottom}, r));
  copy(dst, src, cut(RECT{c.left, c.top, c.left + f, c.bottom}, r));
  copy(dst, src, cut(RECT{c.right - f, c.top, c.right, c.bottom}, r));
}

int run_frames(HDC dst, HDC src, const RECT& r, int kind, int n, Pace& p) {
  int W = r.right - r.left, H = r.bottom - r.top, m = std::min(W, H);
  int f = std::max((m + n / 2) / n, 1);
  // Kind 12 works inward from the border until nothing is left; kind 13, below, grows from the
  // middle.
  if (kind == 12) {
    p.total = std::max((m + f / 2) / (2 * f), 1);
    RECT c = r;
    for (int i = 1; c.left < c.right && c.top < c.bottom; ++i) {
      if (!fx_pace(p, i)) return 0;
      ring(dst, src, c, f, r);
      c = RECT{c.left + f, c.top + f, c.right - f, c.bottom - f};
    }
    return 1;
  }
  int steps = m / (2 * f) + 1;
  p.total = steps;
  // The start is about f pixels across on the shorter side: in 800 by 400 with f = 6, d is 197 and
  // the rectangle measures 406 by 6. Growing by 12 a step, step 34 reaches 402 and covers the 400.
  int d = (m - f) / 2;
  RECT c{r.left + d, r.top + d, r.right - d, r.bottom - d};
  for (int i = 1; i <= steps; ++i) {
    if (!fx_pace(p, i)) return 0;
    RECT cc = cut(c, r);
    ring(dst, src, cc, f, r);
    if (i == 1) copy(dst, src, cc);
    c = RECT{c.left - f, c.top - f, c.right + f, c.bottom + f};
  }
  // Rounding can leave a rim: with 15 pixels and f = 4, the two steps reach 13. This copy fills
  // it.
  copy(dst, src, r);
  return 1;
}

int run_blinds(HDC dst, HDC src, const RECT& r, int kind, int n, Pace& p) {
  int W = r.right - r.left, H = r.bottom - r.top;
  bool cols = kind == 15;
  // s is the size of a slat. Every step shows one more pixel line in each slat, so s is also the
  // step count: 600 pixels with n = 60 takes 10 steps.
  int s = std::max(((cols ? W : H) + n / 2) / n, 1);
  p.total = s;
  for (int i = 1; i <= s; ++i) {
    if (!fx_pace(p, i)) return 0;
    if (cols)
      for (int x = r.left + i - 1; x < r.right; x += s) copy(dst, src, RECT{x, r.top, x + 1, r.bottom});
    else
      for (int y = r.top + i - 1; y < r.bottom; y += s) copy(dst, src, RECT{r.left, y, r.right, y + 1});
  }
  return 1;
}

int run_sides(HDC dst, HDC src, const RECT& r, int kind, int n, Pace& p) {
  int W = r.right - r.left;
  int e = std::max((W + n / 2) / n, 1);
  if (kind == 16) {
    int k = (W + e) / (2 * e);
    p.total = std::max(k, 1);
    int l = r.left, rr = r.right;
    // Closes in from both sides by e until the two strips would overlap; the middle left over is
    // copied without a pace step.
    for (int i = 1; l + e <= rr - e; ++i) {
      if (!fx_pace(p, i)) return 0;
      copy(dst, src, RECT{l, r.top, l + e, r.bottom});
      copy(dst, src, RECT{rr - e, r.top, rr, r.bottom});
      l += e;
      rr -= e;
    }
    copy(dst, src, RECT{l, r.top, rr, r.bottom});
    return 1;
  }
  // Kind 17 opens from the middle. The strips per side are rounded to nearest: 810 pixels with e =
  // 10 gives 40 a side and a centre of 10, shown at once. When the count rounds up there is no
  // centre and the first two strips overlap.
  int k = (W + e / 2) / (2 * e);
  p.total = k + 1;
  copy(dst, src, RECT{r.left + e * k, r.top, r.right - e * k, r.bottom});
  for (int i = 1; i <= k; ++i) {
    if (!fx_pace(p, i)) return 0;
    copy(dst, src, RECT{r.left + e * (k - i), r.top, r.left + e * (k - i + 1), r.bottom});
    copy(dst, src, RECT{r.right - e * (k - i + 1), r.top, r.right - e * (k - i), r.bottom});
  }
  return 1;
}

// Grid cells of a w x h division of R.
RECT cell(const RECT& r, int cols, int rows, int cx, int cy) {
  // Multiplying before dividing makes neighbours share their edges and the last cell end on the
  // area's edge: 100 pixels in 3 columns split at 33 and 66.
  int W = r.right - r.left, H = r.bottom - r.top;
  return RECT{r.left + W * cx / cols, r.top + H * cy / rows, r.left + W * (cx + 1) / cols, r.top + H * (cy + 1) / rows};
}

int run_spiral(HDC dst, HDC src, const RECT& r, int n, Pace& p) {
  int W = r.right - r.left, H = r.bottom - r.top;
  int cols, rows;
  // The longer side gets n cells and the other a proportional number, at least 1, so cells are
  // about square: 800 by 600 with n = 16 gives 16 by 12.
  if (H < W) cols = n, rows = std::max(n * H / W, 1);
  else cols = std::max(n * W / H, 1), rows = n;
  p.total = cols * rows;
  int k = 0;
  int l = 0, t = 0, rr = cols - 1, b = rows - 1;
  auto show = [&](int x, int y) {
    ++k;
    if (!fx_pace(p, k)) return false;
    copy(dst, src, cell(r, cols, rows, x, y));
    return true;
  };
  // Each round walks a ring clockwise from its top left corner, then shrinks it. The t < b and l <
  // rr tests keep a ring of one row or one column from being shown twice.
  while (l <= rr && t <= b) {
    for (int x = l; x <= rr; ++x)
      if (!show(x, t)) return 0;
    for (int y = t + 1; y <= b; ++y)
      if (!show(rr, y)) return 0;
    if (t < b)
      for (int x = rr - 1; x >= l; --x)
        if (!show(x, b)) return 0;
    if (l < rr)
      for (int y = b - 1; y > t; --y)
        if (!show(l, y)) return 0;
    ++l, ++t, --rr, --b;
  }
  return 1;
}

int run_random(HDC dst, HDC src, const RECT& r, int n, Pace& p) {
  int W = r.right - r.left, H = r.bottom - r.top;
  // Takes the power of two at or below n, held to 4 to 128 cells because the taps table covers
  // registers of 4 to 14 bits.
  int lg = 0;
  while ((2 << lg) <= n) ++lg;
  lg = std::max(lg, 2);
  lg = std::min(lg, 7);
  int c = 1 << lg;
  int cols, rows;
  if (H < W) cols = c, rows = std::max(H * c / W, 1);
  else cols = std::max(W * c / H, 1), rows = c;
  int bits = 2 * lg;
  // A shift register gives a random-looking order without a list of cells: it runs through each
  // nonzero value of its bits once before repeating. For 32 cells a side it has 10 bits, 5 for the
  // column and 5 for the row.
  static const uint32_t taps[] = {3, 3, 23, 9, 101, 53};
  // The tap pattern is moved up until its highest bit is the register's top bit, as the right
  // shift below needs: for 10 bits, 9 becomes 0x240.
  uint32_t tap = taps[(bits - 4) / 2];
  while (!(tap & (1u << (bits - 1)))) tap <<= 1;
  uint32_t mask = (1u << bits) - 1;
  uint32_t v = (timeGetTime() * 2654435761u) & mask;
  // From zero the register would stay at zero, so it cannot start there.
  if (!v) v = 1;
  int total = cols * rows, k = 0;
  p.total = total;
  for (uint32_t i = 0; i < mask; ++i) {
    int cx = int(v >> lg), cy = int(v & ((1u << lg) - 1));
    // Values outside the grid are passed over without a pace step, so the number of steps equals
    // the number of cells.
    if (cx < cols && cy < rows) {
      if (!fx_pace(p, ++k)) return 0;
      copy(dst, src, cell(r, cols, rows, cx, cy));
    }
    v = (v & 1) ? (v >> 1) ^ tap : v >> 1;
  }
  // Cell 0, 0 belongs to the value 0, which the register does not reach, so it is shown last.
  if (!fx_pace(p, ++k)) return 0;
  copy(dst, src, cell(r, cols, rows, 0, 0));
  return 1;
}

int run_dissolve(HDC dst, HDC src, const RECT& r, Pace& p) {
  // Each pattern keeps the bits of the one before and adds 16 of the 64, so the four passes go
  // from a quarter to the whole. Smoothness plays no part.
  static const uint8_t pats[4][2] = {{0xAA, 0x00}, {0xAA, 0x55}, {0xFF, 0x55}, {0xFF, 0xFF}};
  p.total = 4;
  // A one-bit pattern brush takes its colours from the context, black for 0 bits and white for 1
  // bits here. The old colours are put back on both ways out.
  COLORREF ot = SetTextColor(dst, 0), ob = SetBkColor(dst, 0xFFFFFF);
  for (int i = 0; i < 4; ++i) {
    if (!fx_pace(p, i + 1)) {
      SetTextColor(dst, ot);
      SetBkColor(dst, ob);
      return 0;
    }
    uint8_t rows[16] = {};
    // A row of a one-bit bitmap is padded to two bytes, so the eight pixels go to the even bytes.
    for (int y = 0; y < 8; ++y) rows[2 * y] = pats[i][y & 1];
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH br = CreatePatternBrush(bm);
    HGDIOBJ old = SelectObject(dst, br);
    BitBlt(dst, r.left, r.top, r.right - r.left, r.bottom - r.top, src, r.left, r.top, 0x00CA0749);
    // The brush has to leave the context before it is deleted.
    SelectObject(dst, old);
    DeleteObject(br);
    DeleteObject(bm);
  }
  SetTextColor(dst, ot);
  SetBkColor(dst, ob);
  return 1;
}

// The hook gets the source before the target, while fx_run takes the target first. With no changed
// area inside the window nothing runs.
void copy_hook(RListId areas, HDC src, HDC dst, const RECT& window) {
  RECT u;
  if (!rlist_union(areas, &u)) return;
  u = cut(u, window);
  if (u.left >= u.right || u.top >= u.bottom) return;
  fx_run(dst, src, u, window, g_pending.kind, g_pending.icon, g_pending.option);
}

// Returns -1 when there is no usable number: the evaluation failed or gave another type.
// Properties 1047 and 1049 come in seconds and are returned in milliseconds, so 1.5 becomes 1500
// and 2 becomes 2000.
int32_t icon_number(int32_t icon, int property) {
  ExprValue v;
  value_init(&v);
  if (engine_services().icon_expr_eval(icon, property, &v) != 0) {
    value_free(&v);
    return -1;
  }
  int32_t n = -1;
  if (value_type(&v) == VT_INT) n = value_int(&v);
  else if (value_type(&v) == VT_REAL) n = int32_t(value_real(&v) * (property == 1047 || property == 1049 ? 1000 : 1));
  if (value_type(&v) == VT_INT && (property == 1047 || property == 1049)) n *= 1000;
  value_free(&v);
  return n;
}

}  // namespace

// Unlisted kinds get zeros. The returned 1, for kinds 14 and 15, makes transition_params ask for
// the whole window.
int transition_defaults(int kind, TransitionParams* out) {
  int s = 0, d = 0, caps = 0;
  RECT w = screen_rect();
  switch (kind) {
    case 1: case 2: s = 73; d = 500; break;
    case 6: s = 112; d = 2000; break;
    case 8: case 9: case 10: case 11: case 12: s = 64; d = 500; break;
    case 13: s = 65; d = 500; break;
    // Works out to slats about 10 pixels high: a height of 600 gives smoothness 68, which
    // fx_run_kind turns back into n = 60. On much taller screens the clamp below stops at 0 and
    // the slats grow.
    case 14: s = 128 - (w.bottom - w.top) / 10; d = 1000; caps = 1; break;
    case 15: s = 128 - (w.right - w.left) / 10; d = 1000; caps = 1; break;
    case 16: case 17: s = 48; d = 500; break;
    case 18: case 19: s = 96; d = 500; break;
    case 20: s = 0; d = 500; break;
    default: break;
  }
  out->smoothness = std::clamp(s, 0, 128);
  out->duration = d;
  out->valid = 1;
  return caps;
}

bool transition_params(int32_t icon, uint16_t option, int kind, TransitionParams* out) {
  uint32_t whole_prop = 0;
  int dur_expr = 1047, smooth_expr = 1048;
  bool whole = true;
  // The icon's type decides which stored property asks for the whole window and which expressions
  // give the timing. Without such a property whole stays true.
  int type = icon ? node_type(NodeId(icon)) : 0;
  if (type == 1 || type == 14) whole_prop = 0x02060308;
  else if (type == 3) whole_prop = 0x02010410;
  else if (type == 4 && option == 67) whole_prop = 0x02080308, dur_expr = 1049, smooth_expr = 1050;
  else if (type == 4) whole_prop = 0x02080204;
  else if (type == 12) whole_prop = 0x02050780;
  if (whole_prop) whole = node_get_prop(NodeId(icon), whole_prop) != 0;
  int32_t d = icon ? icon_number(icon, dur_expr) : -1;
  int32_t s = icon ? icon_number(icon, smooth_expr) : -1;
  // The defaults fill just the missing number, but the whole-window answer is then taken from the
  // kind too, in place of the stored one. Kinds above 254 have no defaults of their own and answer
  // false.
  if (d < 0 || s < 0) {
    TransitionParams def;
    if (kind > 254) {
      def = TransitionParams{};
      whole = false;
    } else {
      whole = (transition_defaults(kind, &def) & 1) != 0;
    }
    if (d < 0) d = def.duration;
    if (s < 0) s = def.smoothness;
  }
  out->duration = std::min(d, 30000);
  out->smoothness = std::min(s, 128);
  out->valid = 1;
  return whole;
}

// 1 when the effect ran to its end or the area is empty. 0 for an abort or an unlisted kind; part
// of the area may be drawn by then, so the caller copies all of it.
int fx_run_kind(HDC dst, HDC src, const RECT& r, int kind, const TransitionParams& tp) {
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  // A higher smoothness gives fewer, larger pieces: 64 leaves n = 64, and 128 still leaves 1,
  // because the effects divide by n.
  int n = std::max(128 - tp.smoothness, 1);
  Pace p;
  p.start = timeGetTime();
  p.duration = tp.duration;
  switch (kind) {
    case 6: return run_spiral(dst, src, r, n, p);
    case 8: case 9: case 10: case 11: return run_bands(dst, src, r, kind, n, p);
    case 12: case 13: return run_frames(dst, src, r, kind, n, p);
    case 14: case 15: return run_blinds(dst, src, r, kind, n, p);
    case 16: case 17: return run_sides(dst, src, r, kind, n, p);
    case 18: case 19: return run_random(dst, src, r, n, p);
    case 20: return run_dissolve(dst, src, r, p);
    default: return 0;
  }
}

namespace {
constexpr int kMsgMissingTransition = 24;
// The kind of a plug-in transition not matched to a table entry; 255 + n is entry n, so 258 is
// entry 3.
constexpr int kPluginKind = 255;

// The transition a return jump carries into the arriving piece: the leaving piece's exit
// transition's timing and, for a plug-in transition, its symbol name, display name and settings.
struct JumpRecord {
  bool filled = false;
  TransitionParams params;
  std::string symbol, display;
  std::vector<uint8_t> settings;
} g_jump;

// The names of the plug-in transitions reported as missing; each is reported once a run.
std::set<std::string> g_missing_reported;

// A text stored under a tag of an icon's properties, up to `max` bytes and its first zero.
std::string icon_tag_text(int32_t icon, uint16_t tag, size_t max) {
  uint16_t length = 0;
  void* data = node_prop_lock(NodeId(icon), tag, &length);
  if (!data) return {};
  const char* p = static_cast<const char*>(data);
  // Copied before the unlock and bounded by both length and max, so a stored text without a
  // closing zero is not read past its end.
  std::string out(p, strnlen(p, std::min<size_t>(length, max)));
  node_prop_unlock(NodeId(icon), tag, 0, data);
  return out;
}

std::vector<uint8_t> icon_tag_bytes(int32_t icon, uint16_t tag) {
  uint16_t length = 0;
  void* data = node_prop_lock(NodeId(icon), tag, &length);
  if (!data) return {};
  const auto* p = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> out(p, p + length);
  node_prop_unlock(NodeId(icon), tag, 0, data);
  return out;
}

// Message 24 under the name, once per name in a run.
void report_missing(const std::string& name) {
  if (!g_missing_reported.insert(name).second) return;
  (void)show_message(kMsgMissingTransition, name.c_str());
}

// The plug-in transition an icon names: its symbol name (tag `option` + 1) looked up in the
// plug-in transition table; found at position n the kind is 255 + n, else it stays 255 and the
// transition is reported missing under the name the icon gives it (tag `option`, else the
// symbol name).
int plugin_kind(int32_t icon, uint16_t option) {
  // The tags follow option: for 63 the name is under 63, the symbol under 64 and the settings
  // under 65, the same three fx_jump_record_fill reads.
  const std::string symbol = icon_tag_text(icon, uint16_t(option + 1), 64);
  const int32_t n = plugin_services().transition_find(symbol.c_str());
  if (n > 0) return kPluginKind + n;
  std::string name = icon_tag_text(icon, option, 64);
  report_missing(name.empty() ? symbol : name);
  return kPluginKind;
}

// A plug-in transition run over R: begun by the plug-in host, stepped (with only the abort check
// between steps, the elapsed time kept up to date) until it is done, then ended. 0 when it could
// not begin, a step failed or Escape ended it: the caller then copies R at once.
int run_plugin(HDC dst, HDC src, const RECT& r, int n, const TransitionParams& tp, const std::vector<uint8_t>& settings) {
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  const PluginServices& ps = plugin_services();
  // Slot 3 carries the elapsed milliseconds and is renewed before each step and before the end.
  int32_t params[5] = {tp.smoothness, tp.duration, tp.valid, 0, 0};
  const int32_t area[4] = {r.left, r.top, r.right, r.bottom};
  const DWORD start = timeGetTime();
  void* run = ps.transition_begin(n, handle_value(dst), handle_value(src), engine_services().registers->presentation_window,
                                  area, settings.empty() ? nullptr : settings.data(), int32_t(settings.size()), params);
  if (!run) return 0;
  Pace p;
  int result = 1;
  for (;;) {
    if (!fx_pace(p, 0)) {
      result = 0;
      break;
    }
    // The system stays responsive between steps.
    MSG m;
    PeekMessageA(&m, HWND(), 0, 0, PM_NOREMOVE);
    params[3] = int32_t(timeGetTime() - start);
    // 0 asks for another step, a positive answer means done and a negative one failure.
    const int step = ps.transition_step(run, params);
    if (step < 0) result = 0;
    if (step != 0) break;
  }
  params[3] = int32_t(timeGetTime() - start);
  // Reached on every way out once the run has begun, Escape and failure included.
  ps.transition_end(run, params);
  return result;
}
}  // namespace

// Copies what the transition needs, so that fx_run can play it later with icon 0 and read no icon.
// Resetting the record first drops the names and settings of an earlier jump.
void fx_jump_record_fill(int32_t root_icon, int kind) {
  g_jump = JumpRecord{};
  (void)transition_params(root_icon, 63, kind, &g_jump.params);
  if (kind == kPluginKind) {
    g_jump.symbol = icon_tag_text(root_icon, 64, 31);
    g_jump.display = icon_tag_text(root_icon, 63, 63);
    g_jump.settings = icon_tag_bytes(root_icon, 65);
  }
  g_jump.filled = true;
}

// An aborted, failed or unknown effect ends in a plain copy of the area, so the answer is 1 in
// every case.
int fx_run(HDC dst, HDC src, const RECT& areas, const RECT& window, int kind, int32_t icon, uint16_t option) {
  TransitionParams tp;
  RECT r = areas;
  std::vector<uint8_t> settings;
  if (icon) {
    // Widens the run from the changed area to the window when the transition asks for it.
    if (transition_params(icon, option, kind, &tp)) r = window;
    if (kind > kPluginKind) settings = icon_tag_bytes(icon, uint16_t(option + 2));
  } else {
    // The transition a return jump carried: the jump record's timing (the kind's defaults when
    // no jump filled it), over the whole window.
    if (g_jump.filled) tp = g_jump.params;
    else transition_defaults(kind, &tp);
    r = window;
    if (kind == kPluginKind) {
      const int32_t n = g_jump.filled ? plugin_services().transition_find(g_jump.symbol.c_str()) : -1;
      if (n > 0) {
        kind = kPluginKind + n;
        settings = g_jump.settings;
      } else if (n == 0) {
        // The kind stays 255 here, which matches neither branch below and so ends in the plain
        // copy.
        report_missing(g_jump.display.empty() ? g_jump.symbol : g_jump.display);
      } else {
        kind = 0;  // no plug-in transitions at all
      }
    }
  }
  int done = 0;
  if (kind < kPluginKind) done = fx_run_kind(dst, src, r, kind, tp);
  else if (kind > kPluginKind) done = run_plugin(dst, src, r, kind - kPluginKind, tp, settings);
  if (!done) copy(dst, src, r);
  return 1;
}

// Returns 1 when a held transition refuses to be cleared, otherwise 0.
int exwind_set_transition(int kind, int32_t icon, uint16_t option) {
  // Resolved before the comparison, so that two different plug-in transitions do not pass for the
  // same kind 255.
  if (kind == kPluginKind && icon) kind = plugin_kind(icon, option);
  // A request for the kind already pending also leaves the pending icon and option as they are.
  if (kind == g_pending.kind) return 0;
  if (g_pending.kind != -1) {
    if (kind == 0 && g_pending.hold) return 1;
    // The waiting change is shown with the old transition before the new one replaces it. Kinds 1
    // and 2 are replaced without a flush, since a flush would not animate them.
    if (g_pending.kind != 1 && g_pending.kind != 2) exwind_flush_transition(false);
  }
  g_pending.kind = kind;
  g_pending.icon = icon;
  g_pending.option = option;
  return 0;
}

// An ordinary request for kind 0, so a held transition survives it and an unheld one may be
// flushed first.
void exwind_clear_transition() { exwind_set_transition(0, 0, 0); }
int exwind_get_transition_kind() { return g_pending.kind; }
int32_t exwind_get_transition_icon() { return g_pending.icon; }
// Replaces the kind alone: no flush, no hold test and no plug-in lookup.
void exwind_set_transition_kind(int kind) { g_pending.kind = kind; }
void exwind_set_transition_hold(bool on) { g_pending.hold = on; }
bool exwind_transition_held() { return g_pending.hold; }

void exwind_flush_transition(bool reset) {
  // Nothing reaches the window while a walk over the icon objects runs (a message to one of them
  // may ask for a flush): the change waits for the next flush.
  if (icon_obj_walking() || !screen_update_needed()) return;
  int k = g_pending.kind;
  // -1 and 0 carry no effect and the zooms draw through their own member, so these go to the
  // window directly.
  bool hook = k != -1 && k != 0 && k != 1 && k != 2;
  if (hook) screen_set_transition_hook(copy_hook);
  screen_update_now();
  // Taken out again so that updates made outside a flush do not run the effect.
  if (hook) screen_set_transition_hook(nullptr);
  // Skipped when the flush returns early above, so the pending transition waits together with the
  // change.
  if (reset) g_pending = Pending{0, 0, 0, false};
}

// ---- the zoom ---------------------------------------------------------------------------------
// The temporary member of a zoom: class data u32 image bitmap (the picture drawn on black), u32
// mask bitmap (white where the picture leaves the screen as it is), i32 width, i32 height.
namespace {

constexpr int kZoomData = 16;

int32_t zoom_member_handler(uint8_t* m, int message, DispMsgBlock* b) {
  if (message != DMSG_DRAW) return dispobj_default_handler(m, message, b);
  RECT r = dm_bounds(m);
  if (r.left >= r.right || r.top >= r.bottom || !rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
  // The member borrows these bitmaps: exzoom_object owns them and frees them after erasing the
  // member.
  const HBITMAP image(le::u32(dm_data(m))), mask(le::u32(dm_data(m) + 4));
  const int w = le::i32(dm_data(m) + 8), h = le::i32(dm_data(m) + 12);
  HDC src = CreateCompatibleDC(b->dc);
  if (src) {
    // This mode drops rows and columns without blending them, which keeps the mask black and white
    // and in step with the image.
    const int old_mode = SetStretchBltMode(b->dc, COLORONCOLOR);
    // A one-bit source is drawn in the context's colours, so the mask needs black for its 0 bits
    // and white for its 1 bits.
    const COLORREF ot = SetTextColor(b->dc, 0), ob = SetBkColor(b->dc, 0xFFFFFF);
    HGDIOBJ old = SelectObject(src, mask);
    // The AND blackens the picture's shape and leaves the rest; the OR then adds the image, whose
    // black surroundings change nothing.
    StretchBlt(b->dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, w, h, SRCAND);
    SelectObject(src, image);
    StretchBlt(b->dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, w, h, SRCPAINT);
    SelectObject(src, old);
    SetTextColor(b->dc, ot);
    SetBkColor(b->dc, ob);
    SetStretchBltMode(b->dc, old_mode);
    DeleteDC(src);
  }
  // Removes the clip selected for this member, which would otherwise cut whatever is drawn next in
  // this context.
  SelectClipRgn(b->dc, HRGN{});
  return 0;
}

// The picture of a display icon's object drawn at its natural size: on black (the image) and as a
// mask that is white where the picture draws nothing. False when it cannot be had.
struct ZoomPicture {
  HBITMAP image{}, mask{};
  int w = 0, h = 0;
};

// May be called again: zoom_picture_prepare frees on failure and exzoom_object frees once more at
// its end, when the record is already empty.
void zoom_picture_free(ZoomPicture* z) {
  if (z->image) DeleteObject(z->image);
  if (z->mask) DeleteObject(z->mask);
  *z = ZoomPicture{};
}

bool zoom_picture_prepare(int slot, uint16_t record, int w, int h, ZoomPicture* out) {
  if (!record || w <= 0 || h <= 0) return false;
  const RecordId id = rec_id(slot, record);
  MemHandle pic = rec_load(id);
  if (!pic) return false;
  HDC screen = GetDC(HWND{});
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen), m = CreateCompatibleDC(screen);
  out->w = w;
  out->h = h;
  out->image = CreateCompatibleBitmap(screen, w, h);
  HBITMAP white = CreateCompatibleBitmap(screen, w, h);
  out->mask = CreateBitmap(w, h, 1, 1, nullptr);
  // One test for all the handles: any failure skips the drawing and goes on to the shared cleanup.
  bool ok = a && b && m && out->image && white && out->mask;
  if (ok) {
    HGDIOBJ oa = SelectObject(a, out->image), ob = SelectObject(b, white), om = SelectObject(m, out->mask);
    PatBlt(a, 0, 0, w, h, BLACKNESS);
    PatBlt(b, 0, 0, w, h, WHITENESS);
    const POINT at{0, 0};
    for (HDC dc : {a, b}) {
      PigDrawRequest rq;
      rq.dc = dc;
      rq.picture = pic;
      rq.slot = slot;
      rq.origin = &at;
      pig_draw(rq);
    }
    // Where the two drawings differ the picture drew nothing: their difference is white there, and
    // white becomes the mask's 1 bits.
    BitBlt(b, 0, 0, w, h, a, 0, 0, SRCINVERT);
    // The conversion to one bit compares with the background colour of the source context, hence b
    // and not m.
    SetBkColor(b, 0xFFFFFF);
    BitBlt(m, 0, 0, w, h, b, 0, 0, SRCCOPY);
    // The bitmaps must leave these contexts before they can be deleted or selected into another
    // one.
    SelectObject(a, oa);
    SelectObject(b, ob);
    SelectObject(m, om);
  }
  if (white) DeleteObject(white);
  for (HDC dc : {a, b, m})
    if (dc) DeleteDC(dc);
  ReleaseDC(HWND{}, screen);
  rec_release(id, 0);
  if (!ok) zoom_picture_free(out);
  return ok;
}

// A non-null answer comes with the list still locked, and the caller must unlock it; on null the
// lock is already given back.
uint8_t* locked_member(uint32_t id) {
  DisplayMemberList* l = dmlist_global();
  if (!dmlist_lock(l)) return nullptr;
  uint8_t* m = dmlist_find_top(l, id);
  if (!m) dmlist_unlock(l);
  return m;
}

void zoom_member_set(uint32_t id, const RECT& r, bool growing) {
  uint8_t* m = locked_member(id);
  if (!m) return;
  DispMsgBlock b;
  b.rect = r;
  // Invalidating works on the current bounds, so it is done with the larger of the two rectangles:
  // after the change when growing, before it when shrinking.
  if (growing) {
    dispobj_send(m, DMSG_SET_BOUNDS, &b);
    dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
  } else {
    dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
    dispobj_send(m, DMSG_SET_BOUNDS, &b);
  }
  dmlist_unlock(dmlist_global());
}

bool rect_empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
bool rect_within(const RECT& in, const RECT& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}
bool rect_equal(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Zooms the icon's object in or out with a temporary member in its place. The object is hidden
// first; zooming out leaves it hidden, and zooming in shows it again at the end, also when the
// picture or the member could not be made. Nothing happens unless the pending kind is 1 or 2.
void exzoom_object(int32_t icon, int kind, int in) {
  const int zoom = g_pending.kind;
  if ((zoom != 1 && zoom != 2) || kind != 0) return;
  uint8_t* m = icon_obj_lock(icon, uint16_t(kind));
  if (!m) return;
  if (!(dm_flags(m) & kDmShown)) {
    dmlist_unlock(dmlist_global());
    return;
  }
  dm_set_flags(m, uint16_t(dm_flags(m) & ~kDmShown));
  dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
  // Bounds and picture are read while the list is locked, since m is not to be used after the
  // unlock.
  const RECT B = dm_bounds(m);
  int slot = 0;
  uint16_t record = 0;
  display_icon_picture(m, &slot, &record);
  dmlist_unlock(dmlist_global());

  const int W = B.right - B.left, H = B.bottom - B.top;
  ZoomPicture pic;
  if (zoom_picture_prepare(slot, record, W, H, &pic)) {
    std::vector<uint8_t> rec(size_t(kDmHeader + kZoomData), 0);
    le::put16(rec.data(), uint16_t(rec.size()));
    dm_set_handler(rec.data(), zoom_member_handler);
    dm_set_flags(rec.data(), kDmShown | kDmMiddle);
    const POINT c{(B.left + B.right) / 2, (B.top + B.bottom) / 2};
    // Zooming in starts with no area, so nothing shows before the first step sets the bounds.
    dm_set_bounds(rec.data(), in ? RECT{c.x, c.y, c.x, c.y} : B);
    le::put32(rec.data() + kDmHeader, handle_value(pic.image));
    le::put32(rec.data() + kDmHeader + 4, handle_value(pic.mask));
    le::put32(rec.data() + kDmHeader + 8, uint32_t(W));
    le::put32(rec.data() + kDmHeader + 12, uint32_t(H));
    const uint32_t id = dmlist_append(dmlist_global(), rec.data());
    if (id) {
      TransitionParams tp;
      transition_params(g_pending.icon, in ? 63 : 67, zoom, &tp);
      const int n = std::max(128 - tp.smoothness, 1);
      // The pixels each moving edge travels in a step: 300 by 200 with smoothness 73 gives n = 55
      // and s = 9. Kind 2 moves the top and bottom edges and leaves the sides.
      const int s = std::max((W + H + n / 2) / n, 1);
      const int sx = zoom == 1 ? s : 0;
      RECT r = B;
      if (in) {
        // For 300 by 200, kind 1 insets all sides by 99 and starts at 102 by 2, while kind 2
        // starts at the full width, 300 by 2.
        const int d = zoom == 1 ? std::min(W, H) / 2 - 1 : 0, dy = zoom == 1 ? d : H / 2 - 1;
        r = RECT{B.left + d, B.top + dy, B.right - d, B.bottom - dy};
      }
      Pace p;
      p.start = timeGetTime();
      p.duration = tp.duration;
      // A height of 200 with s = 9 gives 12 steps, the number it takes to grow from 2 pixels to
      // 200 by 18 a step.
      p.total = H / (2 * s) + 1;
      for (int i = 1;; ++i) {
        // An abort (Escape) shows the end at once.
        const bool go_on = fx_pace(p, i) != 0;
        if (!go_on) r = in ? B : RECT{0, 0, 0, 0};
        else if (in && !rect_within(r, B)) r = B;
        zoom_member_set(id, r, in != 0);
        exwind_flush_transition(false);
        // Tested after the flush, so the final state has reached the window: the full picture, or
        // nothing when zooming out.
        if (in ? rect_equal(r, B) : rect_empty(r)) break;
        if (in) r = RECT{r.left - sx, r.top - s, r.right + sx, r.bottom + s};
        else r = RECT{r.left + sx, r.top + s, r.right - sx, r.bottom - s};
        // The edges may cross on the last step. One plain empty rectangle takes their place and
        // gets a round of its own, which clears the last picture.
        if (!in && rect_empty(r)) r = RECT{0, 0, 0, 0};
      }
      if (uint8_t* t = locked_member(id)) {
        dispobj_erase(t);
        dmlist_unlock(dmlist_global());
      }
      exwind_flush_transition(false);
    }
  }
  // Done after the erase, because the member's data still named these bitmaps.
  zoom_picture_free(&pic);
  if (in) {
    if (uint8_t* o = icon_obj_lock(icon, uint16_t(kind))) {
      dm_set_flags(o, uint16_t(dm_flags(o) | kDmShown));
      dispobj_send(o, DMSG_INVALIDATE_ALL, nullptr);
      dmlist_unlock(dmlist_global());
    }
    exwind_flush_transition(false);
  }
}
