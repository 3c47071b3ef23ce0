// Raster operations: the ternary evaluator for all 256 codes, brush patterns as seen on a target,
// pattern fills and the one transfer routine behind BitBlt, StretchBlt and the DIB calls.
//
// Promises: every code gives, bit by bit, the truth table it names (pattern 0xF0, source 0xCC,
// destination 0xAA); the fast paths give the same bits as the general evaluator. In a transfer a
// destination pixel depends only on its place in the whole destination rectangle.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/gdi/gdi_internal.h"

namespace gdi {

bool rop3_uses_pat(uint8_t r) { return ((r >> 4) & 0x0F) != (r & 0x0F); }
bool rop3_uses_src(uint8_t r) { return ((r >> 2) & 0x33) != (r & 0x33); }
bool rop3_uses_dst(uint8_t r) { return ((r >> 1) & 0x55) != (r & 0x55); }

uint8_t rop2_to_rop3(int rop2) {
  // Binary codes index a 4-entry table over (pen, destination): bit (pen << 1 | dst) of rop2 - 1.
  unsigned t = static_cast<unsigned>((rop2 - 1) & 0x0F);
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((t >> ((p << 1) | d)) & 1) code |= uint8_t(1u << i);
  }
  return code;
}

static inline uint32_t rop3_general(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

namespace {
// The hot combinations of source and destination, on spans that do not overlap.
#define Q5W_SPAN2(name, op)                                                                        \
  __attribute__((target_clones("avx2", "default"))) void name(uint32_t* __restrict d,               \
                                                              const uint32_t* __restrict s, int n) { \
    for (int i = 0; i < n; ++i) d[i] op s[i];                                                      \
  }
Q5W_SPAN2(span_and, &=)
Q5W_SPAN2(span_xor, ^=)
#undef Q5W_SPAN2

// d[i] |= s[i]. The image of a masked draw is black around its shape, and ORing black changes
// nothing: where the processor has 256-bit integer vectors, 32 source pixels that are all black
// leave their destination pixels unread and unwritten.
__attribute__((target_clones("avx2", "default"))) void span_or_plain(uint32_t* __restrict d,
                                                                      const uint32_t* __restrict s, int n) {
  for (int i = 0; i < n; ++i) d[i] |= s[i];
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void span_or_avx2(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
  constexpr int kVectors = 4;
  int i = 0;
  for (; i + 8 * kVectors <= n; i += 8 * kVectors) {
    __m256i v[kVectors];
    __m256i any = _mm256_setzero_si256();
    for (int k = 0; k < kVectors; ++k) {
      v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8 * k));
      any = _mm256_or_si256(any, v[k]);
    }
    if (_mm256_testz_si256(any, any)) continue;
    for (int k = 0; k < kVectors; ++k) {
      __m256i* at = reinterpret_cast<__m256i*>(d + i + 8 * k);
      _mm256_storeu_si256(at, _mm256_or_si256(_mm256_loadu_si256(at), v[k]));
    }
  }
  for (; i < n; ++i) d[i] |= s[i];
}
// Set while the program starts, possibly before the library has looked at the processor.
const bool g_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
void span_or(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
  if (g_avx2) span_or_avx2(d, s, n);
  else span_or_plain(d, s, n);
}
#else
void span_or(uint32_t* __restrict d, const uint32_t* __restrict s, int n) { span_or_plain(d, s, n); }
#endif
// A monochrome source a byte a pixel (0 or 0xFF) as black and white.
__attribute__((target_clones("avx2", "default"))) void span_and8(uint32_t* __restrict d, const uint8_t* __restrict s,
                                                                  int n) {
  for (int i = 0; i < n; ++i) d[i] &= uint32_t(int32_t(int8_t(s[i]))) & 0xFFFFFFu;
}
__attribute__((target_clones("avx2", "default"))) void span_or8(uint32_t* __restrict d, const uint8_t* __restrict s,
                                                                 int n) {
  for (int i = 0; i < n; ++i) d[i] |= uint32_t(int32_t(int8_t(s[i]))) & 0xFFFFFFu;
}
// d[j] = in[(start + j) / 2] for j < n.
__attribute__((target_clones("avx2", "default"))) void widen2(uint32_t* __restrict d, const uint32_t* __restrict in,
                                                               int start, int n) {
  int j = 0;
  if (start & 1) {
    d[0] = in[start / 2];
    j = 1;
  }
  const uint32_t* src = in + (start + j) / 2;
  int pairs = (n - j) / 2;
  uint32_t* out = d + j;
  for (int t = 0; t < pairs; ++t) {
    uint32_t v = src[t];
    out[2 * t] = v;
    out[2 * t + 1] = v;
  }
  if ((n - j) & 1) d[n - 1] = in[(start + n - 1) / 2];
}

bool disjoint(const uint32_t* d, const uint32_t* s, int n) { return s + n <= d || d + n <= s; }
}  // namespace

void map_indexes8(const uint32_t* __restrict lut, const uint8_t* __restrict idx, int n, uint32_t* __restrict out) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {  // four lookups in flight
    const uint32_t a = lut[idx[x]], b = lut[idx[x + 1]], c = lut[idx[x + 2]], d = lut[idx[x + 3]];
    out[x] = a;
    out[x + 1] = b;
    out[x + 2] = c;
    out[x + 3] = d;
  }
  for (; x < n; ++x) out[x] = lut[idx[x]];
}

__attribute__((target_clones("avx2", "default"))) void rop3_span(uint8_t code, uint32_t* d, const uint32_t* s, const uint32_t* p, int n, uint32_t mask) {
#define Q5W_SPAN(expr)                        \
  for (int i = 0; i < n; ++i) {               \
    d[i] = (expr) & mask;                     \
  }                                           \
  return
#define Q5W_SPAN_NOMASK(expr)                 \
  for (int i = 0; i < n; ++i) {               \
    d[i] = (expr);                            \
  }                                           \
  return
  switch (code) {
    case 0x00: std::fill(d, d + n, 0u); return;
    case 0xFF: std::fill(d, d + n, mask); return;
    case 0xAA: return;
    case 0xCC: if (s && n > 0) std::memcpy(d, s, sizeof(uint32_t) * size_t(n)); return;
    case 0xF0: Q5W_SPAN(p[i]);
    case 0x55: Q5W_SPAN(~d[i]);
    case 0x33: Q5W_SPAN(~s[i]);
    case 0x88:
      if (mask == kWhite && disjoint(d, s, n)) return span_and(d, s, n);
      if (mask == kWhite) Q5W_SPAN_NOMASK(s[i] & d[i]);  // 24-bit pixels stay 24-bit
      Q5W_SPAN(s[i] & d[i]);
    case 0xEE:
      if (mask == kWhite && disjoint(d, s, n)) return span_or(d, s, n);
      if (mask == kWhite) Q5W_SPAN_NOMASK(s[i] | d[i]);
      Q5W_SPAN(s[i] | d[i]);
    case 0x66:
      if (mask == kWhite && disjoint(d, s, n)) return span_xor(d, s, n);
      if (mask == kWhite) Q5W_SPAN_NOMASK(s[i] ^ d[i]);
      Q5W_SPAN(s[i] ^ d[i]);
    case 0x99: Q5W_SPAN(~(s[i] ^ d[i]));
    case 0xBB: Q5W_SPAN(~s[i] | d[i]);
    case 0x44: Q5W_SPAN(s[i] & ~d[i]);
    case 0x22: Q5W_SPAN(~s[i] & d[i]);
    case 0x11: Q5W_SPAN(~(s[i] | d[i]));
    case 0x5A: Q5W_SPAN(p[i] ^ d[i]);
    case 0xA0: Q5W_SPAN(p[i] & d[i]);
    case 0xFA: Q5W_SPAN(p[i] | d[i]);
    case 0x0F: Q5W_SPAN(~p[i]);
    case 0xC0: Q5W_SPAN(p[i] & s[i]);
    case 0xCA: Q5W_SPAN((p[i] & s[i]) | (~p[i] & d[i]));
    case 0xE2: Q5W_SPAN((s[i] & p[i]) | (~s[i] & d[i]));
    case 0xB8: Q5W_SPAN((p[i] & ~s[i]) | (s[i] & d[i]));
    default: break;
  }
#undef Q5W_SPAN
#undef Q5W_SPAN_NOMASK
  for (int i = 0; i < n; ++i) d[i] = rop3_general(code, p ? p[i] : 0, s ? s[i] : 0, d[i]) & mask;
}

// ---- brushes on a target ----------------------------------------------------------------------
PatternView pattern_for(const Dc* dc, const Target& t, HBRUSH h) {
  PatternView v;
  v.org_x = dc->st.brush_org.x;
  v.org_y = dc->st.brush_org.y;
  const Brush* b = brush_of(h);
  if (!b || b->style == BS_NULL) {
    v.none = true;
    return v;
  }
  if (b->style == BS_SOLID) {
    uint32_t c = resolve_color(dc, b->color);
    v.color = t.mono ? mono_of(c) : c;
    return v;
  }
  v.solid = false;
  v.w = b->pw;
  v.h = b->ph;
  v.tile = b->pattern;
  if (b->mono) {
    // A monochrome pattern: 0 bits take the text colour, 1 bits the background colour (on a
    // monochrome target the bits stay as they are).
    if (!t.mono) {
      uint32_t fg = resolve_color(dc, dc->st.text), bg = resolve_color(dc, dc->st.bk);
      for (auto& px : v.tile) px = px ? bg : fg;
    }
  } else if (t.mono) {
    uint32_t bk = resolve_color(dc, dc->st.bk);
    for (auto& px : v.tile) px = px == bk ? kWhite : 0;
  }
  if (v.w <= 0 || v.h <= 0) v.none = true;
  return v;
}

static void fill_pattern_row(const PatternView& pat, int x, int y, int n, uint32_t* out) {
  if (pat.solid) {
    std::fill(out, out + n, pat.color);
    return;
  }
  // One row of the tile, then repeated along the span.
  int ty = (y - pat.org_y) % pat.h;
  if (ty < 0) ty += pat.h;
  const uint32_t* row = &pat.tile[size_t(ty) * pat.w];
  int tx = (x - pat.org_x) % pat.w;
  if (tx < 0) tx += pat.w;
  int first = std::min(n, pat.w);
  for (int i = 0; i < first; ++i) {
    out[i] = row[tx];
    if (++tx == pat.w) tx = 0;
  }
  // The rest repeats the first period: copy what is done in doubling blocks.
  for (int done = first; done < n;) {
    int len = std::min(done - done % pat.w, n - done);
    std::memcpy(out + done, out, sizeof(uint32_t) * size_t(len));
    done += len;
  }
}

// The boxes of a rectangle within a clip: the clip's own when the rectangle holds all of it (no
// region is made), else those of `area`, made here.
static const pixman_box32_t* boxes_within(const RECT& rc, const Region& clip, Region* area, int* n) {
  const RECT cb = clip.box();
  if (rc.left <= cb.left && rc.top <= cb.top && rc.right >= cb.right && rc.bottom >= cb.bottom) return clip.rects(n);
  area->set_rect(rc);
  area->intersect(clip);
  return area->rects(n);
}

void pat_rect(const Dc*, Target& t, ScreenDraw& sd, const RECT& drc, const PatternView& pat, uint8_t rop3) {
  if (pat.none && rop3_uses_pat(rop3)) return;
  Region area;
  int n = 0;
  const pixman_box32_t* bx = boxes_within(drc, t.clip, &area, &n);
  std::vector<uint32_t> pbuf;
  for (int k = 0; k < n; ++k) {
    int w = bx[k].x2 - bx[k].x1;
    if (w <= 0) continue;
    sd.touched(RECT{bx[k].x1, bx[k].y1, bx[k].x2, bx[k].y2});
    pbuf.resize(w);
    for (int y = bx[k].y1; y < bx[k].y2; ++y) {
      uint32_t* d = t.at(bx[k].x1, y);
      if (rop3 == kRop3PatCopy && pat.solid) {
        std::fill(d, d + w, pat.color);
        continue;
      }
      if (rop3_uses_pat(rop3)) fill_pattern_row(pat, bx[k].x1, y, w, pbuf.data());
      rop3_span(rop3, d, nullptr, pbuf.data(), w, kWhite);
    }
  }
}

void pat_span(Target& t, ScreenDraw& sd, int y, int x0, int x1, const PatternView& pat, uint8_t rop3) {
  if (x0 >= x1 || (pat.none && rop3_uses_pat(rop3))) return;
  int n = 0;
  const pixman_box32_t* bx = t.clip.rects(&n);
  uint32_t pbuf[256];
  // The boxes come in bands from the top, left to right in each band: the first box reaching
  // below y starts the band of row y.
  const int first = int(std::upper_bound(bx, bx + n, y, [](int v, const pixman_box32_t& b) { return v < b.y2; }) - bx);
  for (int k = first; k < n && bx[k].y1 <= y && bx[k].x1 < x1; ++k) {
    int a = std::max<int>(x0, bx[k].x1), b = std::min<int>(x1, bx[k].x2);
    if (a >= b) continue;
    sd.touched(RECT{a, y, b, y + 1});
    uint32_t* d = t.at(a, y);
    if (rop3 == 0xF0 && pat.solid) {
      std::fill(d, d + (b - a), pat.color);
      continue;
    }
    for (int x = a; x < b; x += 256) {
      int len = std::min(256, b - x);
      if (rop3_uses_pat(rop3)) fill_pattern_row(pat, x, y, len, pbuf);
      rop3_span(rop3, t.at(x, y), nullptr, pbuf, len, kWhite);
    }
  }
}

void pat_mask(Target& t, ScreenDraw& sd, int x0, int y0, int w, int h, const std::vector<uint8_t>& mask,
              const PatternView& pat, uint8_t rop3) {
  if (pat.none && rop3_uses_pat(rop3)) return;
  Region area(RECT{x0, y0, x0 + w, y0 + h});
  area.intersect(t.clip);
  int n = 0;
  const pixman_box32_t* bx = area.rects(&n);
  std::vector<uint32_t> pbuf;
  for (int k = 0; k < n; ++k) {
    bool any = false;
    for (int y = bx[k].y1; y < bx[k].y2; ++y) {
      const uint8_t* m = &mask[(size_t)(y - y0) * w];
      int x = bx[k].x1;
      while (x < bx[k].x2) {
        if (!m[x - x0]) {
          // Skip empty stretches eight mask bytes at a time.
          while (x + 8 <= bx[k].x2) {
            uint64_t v;
            std::memcpy(&v, m + (x - x0), 8);
            if (v) break;
            x += 8;
          }
          while (x < bx[k].x2 && !m[x - x0]) ++x;
          continue;
        }
        int e = x;
        while (e < bx[k].x2 && m[e - x0]) ++e;
        pbuf.resize(e - x);
        if (rop3_uses_pat(rop3)) fill_pattern_row(pat, x, y, e - x, pbuf.data());
        rop3_span(rop3, t.at(x, y), nullptr, pbuf.data(), e - x, kWhite);
        any = true;
        x = e;
      }
    }
    if (any) sd.touched(RECT{bx[k].x1, bx[k].y1, bx[k].x2, bx[k].y2});
  }
}

// ---- transfers -------------------------------------------------------------------------------
namespace {
// Where destination column (or row) i of an n-pixel span reads in an m-pixel source span; only
// the entries lo .. hi-1 (the part that can be visible) are kept.
struct AxisMap {
  int lo = 0;
  bool ident = false;               // one source pixel per destination pixel, in order
  std::vector<int> first_, count_;  // source offsets from the source span's start
  int first(int i) const { return ident ? i : first_[size_t(i - lo)]; }
  int count(int i) const { return ident ? 1 : count_[size_t(i - lo)]; }
};

AxisMap map_axis(int n, int m, bool mirror, bool combine, int lo, int hi) {
  AxisMap a;
  a.lo = lo;
  if (n == m && !mirror) {
    a.ident = true;
    return a;
  }
  a.first_.resize(size_t(std::max(hi - lo, 0)));
  a.count_.resize(a.first_.size());
  for (int i = lo; i < hi; ++i) {
    int k = mirror ? n - 1 - i : i;
    if (combine && m > n) {
      int s = int((int64_t)k * m / n), e = int((int64_t)(k + 1) * m / n);
      a.first_[size_t(i - lo)] = s;
      a.count_[size_t(i - lo)] = std::max(e - s, 1);
    } else {
      a.first_[size_t(i - lo)] = int(((int64_t)2 * k + 1) * m / (2 * (int64_t)n));
      a.count_[size_t(i - lo)] = 1;
    }
  }
  return a;
}
}  // namespace

void stretch_transfer(const Dc* dst_dc, Target& t, ScreenDraw& sd, int dx, int dy, int dw, int dh,
                      const SourceImage& src, uint32_t src_bk, int sx, int sy, int sw, int sh,
                      uint8_t rop3, int stretch_mode) {
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  constexpr int kLimit = 1 << 28;  // far beyond any surface; keeps the arithmetic in range
  for (int v : {dx, dy, dw, dh, sx, sy, sw, sh})
    if (v > kLimit || v < -kLimit) return;
  bool mirror_x = (dw < 0) != (sw < 0), mirror_y = (dh < 0) != (sh < 0);
  int X0 = dw < 0 ? dx + dw : dx, W = std::abs(dw);
  int Y0 = dh < 0 ? dy + dh : dy, H = std::abs(dh);
  int SX0 = sw < 0 ? sx + sw : sx, SW = std::abs(sw);
  int SY0 = sh < 0 ? sy + sh : sy, SH = std::abs(sh);
  bool combine = stretch_mode == BLACKONWHITE || stretch_mode == WHITEONBLACK;
  bool and_mode = stretch_mode == BLACKONWHITE;
  RECT vis = t.clip.box();
  int cx0 = std::clamp<int>(vis.left - X0, 0, W), cx1 = std::clamp<int>(vis.right - X0, 0, W);
  int cy0 = std::clamp<int>(vis.top - Y0, 0, H), cy1 = std::clamp<int>(vis.bottom - Y0, 0, H);
  if (cx0 >= cx1 || cy0 >= cy1) return;
  AxisMap mx = map_axis(W, SW, mirror_x, combine, cx0, cx1), my = map_axis(H, SH, mirror_y, combine, cy0, cy1);
  const bool uses_src = rop3_uses_src(rop3);
  // Columns and rows whose source lies inside the source image; outside them nothing is drawn.
  auto valid = [](const AxisMap& a, int base, int limit, int i) {
    return base + a.first(i) >= 0 && base + a.first(i) + a.count(i) <= limit;
  };
  if (uses_src) {
    while (cx0 < cx1 && !valid(mx, SX0, src.w, cx0)) ++cx0;
    while (cx1 > cx0 && !valid(mx, SX0, src.w, cx1 - 1)) --cx1;
    while (cy0 < cy1 && !valid(my, SY0, src.h, cy0)) ++cy0;
    while (cy1 > cy0 && !valid(my, SY0, src.h, cy1 - 1)) --cy1;
    if (cx0 >= cx1 || cy0 >= cy1) return;
  }
  PatternView pat;
  if (rop3_uses_pat(rop3)) {
    pat = pattern_for(dst_dc, t, dst_dc->st.brush);
    if (pat.none) return;
  }
  // Conversion of source pixels to the destination's form.
  enum { kSame, kMonoToColor, kColorToMono, kNearestMono } conv = kSame;
  uint32_t fg = 0, bg = kWhite;
  if (src.mono && !t.mono) {
    conv = kMonoToColor;
    fg = resolve_color(dst_dc, dst_dc->st.text);
    bg = resolve_color(dst_dc, dst_dc->st.bk);
  } else if (!src.mono && t.mono) {
    conv = src_bk == 0xFFFFFFFFu ? kNearestMono : kColorToMono;
  }
  // Black text on a white background turns monochrome pixels (0 or white) into themselves.
  if (conv == kMonoToColor && fg == 0 && bg == kWhite) conv = kSame;
  const bool identity = !mirror_x && !mirror_y && W == SW && H == SH;
  bool combine_any = false;
  for (int c : mx.count_) combine_any |= c > 1;
  for (int c : my.count_) combine_any |= c > 1;
  if (uses_src && src.idx && combine_any) {
    // Combining reads several source rows a pixel: the rows in reach are made pixels first.
    int lo = src.h, hi = 0;
    for (int j = cy0; j < cy1; ++j) {
      lo = std::min(lo, SY0 + my.first(j));
      hi = std::max(hi, SY0 + my.first(j) + my.count(j));
    }
    std::vector<uint32_t> rows(size_t(src.w) * size_t(hi - lo));
    for (int r = lo; r < hi; ++r)
      map_indexes8(src.lut, src.idx + ptrdiff_t(r) * src.idx_stride, src.w, &rows[size_t(r - lo) * src.w]);
    // The block's row 0 is source row lo.
    const SourceImage px_src{rows.data(), src.w, src.w, hi - lo, false};
    stretch_transfer(dst_dc, t, sd, dx, dy, dw, dh, px_src, src_bk, sx, sy - lo, sw, sh, rop3, stretch_mode);
    return;
  }
  // The row of source pixels a destination row reads: an indexed row is made pixels once.
  std::vector<uint32_t> ibuf(src.idx ? size_t(src.w) : 0);
  int ibuf_row = -1;
  auto src_row = [&](int r) -> const uint32_t* {
    if (!src.idx) return src.px + (size_t)r * src.stride;
    if (r != ibuf_row) {
      map_indexes8(src.lut, src.idx + ptrdiff_t(r) * src.idx_stride, src.w, ibuf.data());
      ibuf_row = r;
    }
    return ibuf.data();
  };

  Region area;
  int n = 0;
  const pixman_box32_t* bx = boxes_within(RECT{X0 + cx0, Y0 + cy0, X0 + cx1, Y0 + cy1}, t.clip, &area, &n);
  std::vector<uint32_t> sbuf, pbuf, keep;
  std::vector<uint8_t> vbuf;
  const bool masked = uses_src && src.valid;
  // A plain copy of source pixels: a destination row depends only on its source row, so a row
  // whose source row repeats the previous one is a copy of that destination row.
  const bool pure_copy = uses_src && rop3 == 0xCC && !masked && !combine_any && conv == kSame;
  // Doubling in x (destination column i shows source column i / 2) has a wide loop of its own.
  const int magnify = !mirror_x && SW > 0 && W == 2 * SW ? 2 : 0;
  if (identity && uses_src && conv == kSame && !masked && !src.idx &&
      (rop3 == kRop3SrcCopy || rop3 == 0x88 || rop3 == 0xEE || rop3 == 0x66)) {
    // Same-size transfers of pixels already in the destination's form (buffers, cached pictures,
    // masks) go a row a call.
    const bool bytes = src.plane && (rop3 == 0x88 || rop3 == 0xEE);
    for (int k = 0; k < n; ++k) {
      const int w = bx[k].x2 - bx[k].x1;
      if (w <= 0) continue;
      sd.touched(RECT{bx[k].x1, bx[k].y1, bx[k].x2, bx[k].y2});
      size_t at = size_t(SY0 + (bx[k].y1 - Y0)) * src.stride + size_t(SX0 + (bx[k].x1 - X0));
      for (int y = bx[k].y1; y < bx[k].y2; ++y, at += size_t(src.stride)) {
        uint32_t* d = t.at(bx[k].x1, y);
        if (bytes) {
          if (rop3 == 0x88) span_and8(d, src.plane + at, w);
          else span_or8(d, src.plane + at, w);
        } else if (rop3 == kRop3SrcCopy && src.drop_high) {
          const uint32_t* s = src.px + at;
          for (int i = 0; i < w; ++i) d[i] = s[i] & kWhite;
        } else if (rop3 == kRop3SrcCopy) {
          std::memcpy(d, src.px + at, sizeof(uint32_t) * size_t(w));
        } else {
          rop3_span(rop3, d, src.px + at, nullptr, w, kWhite);
        }
      }
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    int w = bx[k].x2 - bx[k].x1;
    if (w <= 0) continue;
    sd.touched(RECT{bx[k].x1, bx[k].y1, bx[k].x2, bx[k].y2});
    sbuf.resize(w);
    pbuf.resize(w);
    if (masked) vbuf.resize(w), keep.resize(w);
    int prev_row = -1;
    const uint32_t* prev_d = nullptr;
    for (int y = bx[k].y1; y < bx[k].y2; ++y) {
      uint32_t* d = t.at(bx[k].x1, y);
      const uint32_t* s = nullptr;
      if (uses_src) {
        int j = y - Y0;
        int ci = bx[k].x1 - X0;
        int srow = SY0 + my.first(j);
        if (pure_copy && src.idx && !identity) {
          // Indexed rows go to the destination in one pass.
          const uint8_t* irow = src.idx + ptrdiff_t(srow) * src.idx_stride + SX0;
          if (srow == prev_row) {
            std::memcpy(d, prev_d, sizeof(uint32_t) * w);
          } else if (mx.ident) {
            map_indexes8(src.lut, irow + ci, w, d);
          } else if (magnify == 2) {
            // The source pixels this row shows, made colours in a row buffer, then doubled.
            const int from = ci / 2, n = (ci + w + 1) / 2 - from;
            map_indexes8(src.lut, irow + from, n, ibuf.data());
            widen2(d, ibuf.data(), ci - 2 * from, w);
          } else {
            const int* first = mx.first_.data() + (ci - mx.lo);
            for (int i = 0; i < w; ++i) d[i] = src.lut[irow[first[i]]];
          }
          prev_row = srow;
          prev_d = d;
          continue;
        }
        const uint32_t* row0 = src.idx ? nullptr : src.px + (size_t)srow * src.stride;
        if (pure_copy && !identity) {
          if (srow == prev_row) {
            std::memcpy(d, prev_d, sizeof(uint32_t) * w);
          } else if (mx.ident) {
            std::memcpy(d, row0 + SX0 + ci, sizeof(uint32_t) * w);
          } else if (magnify == 2) {
            widen2(d, row0 + SX0, ci, w);
          } else {
            const uint32_t* in = row0 + SX0;
            const int* first = mx.first_.data() + (ci - mx.lo);
            for (int i = 0; i < w; ++i) d[i] = in[first[i]];
          }
          prev_row = srow;
          prev_d = d;
          continue;
        }
        if (identity && conv == kSame && src.plane && !masked && (rop3 == 0x88 || rop3 == 0xEE)) {
          // A monochrome mask or image on black and white: its bytes, a quarter of the reading.
          const uint8_t* b8 = src.plane + (size_t)srow * src.stride + SX0 + ci;
          if (rop3 == 0x88) span_and8(d, b8, w);
          else span_or8(d, b8, w);
          continue;
        }
        if (identity && conv == kSame && src.idx) {
          map_indexes8(src.lut, src.idx + ptrdiff_t(srow) * src.idx_stride + SX0 + ci, w, sbuf.data());
          s = sbuf.data();
        } else if (identity && conv == kSame) {
          s = row0 + SX0 + ci;
        } else if (!combine_any && srow == prev_row) {
          s = sbuf.data();  // the same source row as the row above: converted already
        } else {
          if (!row0) row0 = src_row(srow);
          uint32_t* out = sbuf.data();
          prev_row = combine_any ? -1 : srow;
          if (identity) {
            const uint32_t* in = row0 + SX0 + ci;
            for (int i = 0; i < w; ++i) out[i] = in[i];
          } else if (!combine_any && mx.ident) {
            std::memcpy(out, row0 + SX0 + ci, sizeof(uint32_t) * w);
          } else if (!combine_any && magnify == 2) {
            widen2(out, row0 + SX0, ci, w);
          } else if (!combine_any) {
            const uint32_t* in = row0 + SX0;
            const int* first = mx.first_.data() + (ci - mx.lo);
            for (int i = 0; i < w; ++i) out[i] = in[first[i]];
          } else {
            for (int i = 0; i < w; ++i) {
              int c = ci + i;
              uint32_t v = 0;
              for (int ry = 0; ry < my.count(j); ++ry) {
                const uint32_t* row = row0 + (size_t)ry * src.stride + SX0 + mx.first(c);
                for (int rx = 0; rx < mx.count(c); ++rx) {
                  uint32_t p = row[rx];
                  if (ry == 0 && rx == 0) v = p;
                  else v = and_mode ? (v & p) : (v | p);
                }
              }
              out[i] = v;
            }
          }
          switch (conv) {
            case kSame: break;
            case kMonoToColor:
              for (int i = 0; i < w; ++i) out[i] = out[i] ? bg : fg;
              break;
            case kColorToMono:
              for (int i = 0; i < w; ++i) out[i] = out[i] == src_bk ? kWhite : 0;
              break;
            case kNearestMono:
              for (int i = 0; i < w; ++i) out[i] = mono_of(out[i]);
              break;
          }
          s = out;
        }
        if (masked) {
          // Pixels whose source was never set keep the destination.
          const uint8_t* vrow = src.valid + (size_t)(SY0 + my.first(j)) * src.stride + SX0;
          for (int i = 0; i < w; ++i) vbuf[i] = vrow[mx.first(ci + i)];
          std::memcpy(keep.data(), d, sizeof(uint32_t) * w);
        } else if (rop3 == kRop3SrcCopy) {
          std::memcpy(d, s, sizeof(uint32_t) * w);
          continue;
        }
      }
      if (rop3_uses_pat(rop3)) fill_pattern_row(pat, bx[k].x1, y, w, pbuf.data());
      rop3_span(rop3, d, s, pbuf.data(), w, kWhite);
      if (masked)
        for (int i = 0; i < w; ++i)
          if (!vbuf[i]) d[i] = keep[i];
    }
  }
}

}  // namespace gdi
