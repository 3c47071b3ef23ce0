// Composed pictures.
#include "presentation/display/compose.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/le_bytes.h"

struct Composition {
  int w = 0, h = 0;
  uint64_t tag = 0;
  bool usable = false;
  bool full = false;  // paints every pixel of its bounds
  HDC dc{}, kdc{};            // the image on black; the bits that follow the background
  HBITMAP image{}, keep{};
  HGDIOBJ old{}, kold{};
  HRGN painted{}, mixed{}, opaque{};
  uint64_t last_use = 0;
  size_t bytes = 0;
  ~Composition() {
    if (dc && old) SelectObject(dc, old);
    if (dc) DeleteDC(dc);
    if (image) DeleteObject(image);
    if (kdc && kold) SelectObject(kdc, kold);
    if (kdc) DeleteDC(kdc);
    if (keep) DeleteObject(keep);
    if (painted) DeleteObject(painted);
    if (mixed) DeleteObject(mixed);
    if (opaque) DeleteObject(opaque);
  }
};

namespace {

constexpr size_t kMaxEntries = 512;
constexpr size_t kMaxBytes = size_t(192) << 20;
constexpr int kBand = 32;  // rows per rectangle of the simplified opaque region

struct Cache {
  std::unordered_map<uint64_t, std::unique_ptr<Composition>> map;
  uint64_t uses = 0;
  size_t bytes = 0;
};
// Kept to the end of the process: its drawing objects belong to the drawing layer, which may
// be gone when static objects are destroyed.
Cache& g = *new Cache;

// Renders the picture on a background colour; its pixels top row first, empty on failure.
std::vector<uint32_t> render(int w, int h, COLORREF bg, ComposeFn draw, void* user) {
  std::vector<uint32_t> px;
  HDC mem = CreateCompatibleDC(HDC{});
  HBITMAP b = CreateCompatibleBitmap(HDC{}, w, h);
  HGDIOBJ old = mem && b ? SelectObject(mem, b) : HGDIOBJ{};
  if (old) {
    HBRUSH br = CreateSolidBrush(bg);
    RECT all{0, 0, w, h};
    FillRect(mem, &all, br);
    DeleteObject(br);
    draw(mem, user);
    SelectObject(mem, old);
    std::vector<uint8_t> raw(size_t(w) * h * 4);
    if (GetBitmapBits(b, LONG(raw.size()), raw.data()) == LONG(raw.size())) {
      px.resize(size_t(w) * h);
      std::memcpy(px.data(), raw.data(), raw.size());
      for (auto& p : px) p &= 0xFFFFFF;
    }
  }
  if (mem) DeleteDC(mem);
  if (b) DeleteObject(b);
  return px;
}

void add_rect(HRGN rgn, int l, int t, int r, int b) {
  HRGN one = CreateRectRgn(l, t, r, b);
  CombineRgn(rgn, rgn, one, RGN_OR);
  DeleteObject(one);
}

void evict_for(size_t bytes) {
  while (!g.map.empty() && (g.map.size() >= kMaxEntries || g.bytes + bytes > kMaxBytes)) {
    auto oldest = g.map.begin();
    for (auto it = g.map.begin(); it != g.map.end(); ++it)
      if (it->second->last_use < oldest->second->last_use) oldest = it;
    g.bytes -= oldest->second->bytes;
    g.map.erase(oldest);
  }
}

std::unique_ptr<Composition> make(int w, int h, ComposeFn draw, void* user) {
  auto c = std::make_unique<Composition>();
  c->w = w;
  c->h = h;
  const std::vector<uint32_t> a = render(w, h, RGB(0, 0, 0), draw, user);
  const std::vector<uint32_t> b = render(w, h, RGB(255, 255, 255), draw, user);
  const std::vector<uint32_t> m = render(w, h, RGB(0x5A, 0xA5, 0x3C), draw, user);
  if (a.empty() || b.empty() || m.empty()) return c;
  // Every drawing operation works bit by bit, so each pixel is f(bg) = ((A ^ B) & bg) ^ A with
  // A its value on black and B on white; the third background checks that this holds.
  constexpr uint32_t kMid = 0x5AA53C;
  std::vector<uint8_t> cls(a.size());  // 0 untouched, 1 painted, 2 following the background
  std::vector<uint32_t> k(a.size());
  bool any_mixed = false;
  for (size_t i = 0; i < a.size(); ++i) {
    k[i] = a[i] ^ b[i];
    if ((((k[i] & kMid) ^ a[i]) & 0xFFFFFF) != m[i]) return c;  // not a bitwise function of it
    cls[i] = k[i] == 0 ? 1 : (a[i] == 0 && b[i] == 0xFFFFFF) ? 0 : 2;
    any_mixed |= cls[i] == 2;
  }
  c->image = CreateCompatibleBitmap(HDC{}, w, h);
  c->dc = CreateCompatibleDC(HDC{});
  if (!c->image || !c->dc) return c;
  if (SetBitmapBits(c->image, DWORD(a.size() * 4), a.data()) == 0) return c;
  c->old = SelectObject(c->dc, c->image);
  if (!c->old) return c;
  if (any_mixed) {
    c->keep = CreateCompatibleBitmap(HDC{}, w, h);
    c->kdc = CreateCompatibleDC(HDC{});
    if (!c->keep || !c->kdc || SetBitmapBits(c->keep, DWORD(k.size() * 4), k.data()) == 0) return c;
    c->kold = SelectObject(c->kdc, c->keep);
    if (!c->kold) return c;
  }
  // The regions of each class, row by row (rows with the same classes join into one band).
  c->painted = CreateRectRgn(0, 0, 0, 0);
  c->mixed = CreateRectRgn(0, 0, 0, 0);
  c->opaque = CreateRectRgn(0, 0, 0, 0);
  bool all = true;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &cls[size_t(y) * w];
    int y1 = y + 1;
    while (y1 < h && std::memcmp(row, &cls[size_t(y1) * w], size_t(w)) == 0) ++y1;
    for (int x = 0; x < w;) {
      const uint8_t v = row[x];
      int e = x;
      while (e < w && row[e] == v) ++e;
      if (v != 1) all = false;
      if (v) add_rect(v == 1 ? c->painted : c->mixed, x, y, e, y1);
      x = e;
    }
    y = y1 - 1;
  }
  std::vector<uint8_t>& painted = cls;
  for (auto& v : painted) v = v == 1;
  c->full = all;
  // The opaque region: per band of rows, the longest run painted in every row of the band.
  std::vector<uint8_t> common(static_cast<size_t>(w));
  for (int y0 = 0; y0 < h; y0 += kBand) {
    const int y1 = std::min(h, y0 + kBand);
    std::fill(common.begin(), common.end(), 1);
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) common[size_t(x)] &= painted[size_t(y) * w + x];
    int best = 0, best_at = 0;
    for (int x = 0; x < w;) {
      if (!common[size_t(x)]) {
        ++x;
        continue;
      }
      int e = x;
      while (e < w && common[size_t(e)]) ++e;
      if (e - x > best) best = e - x, best_at = x;
      x = e;
    }
    if (best > 0) add_rect(c->opaque, best_at, y0, best_at + best, y1);
  }
  c->usable = true;
  c->bytes = a.size() * 4;
  return c;
}

}  // namespace

const Composition* composition_get(uint64_t key, int w, int h, ComposeFn draw, void* user, uint64_t tag) {
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
  auto it = g.map.find(key);
  if (it == g.map.end() || it->second->w != w || it->second->h != h || it->second->tag != tag) {
    if (it != g.map.end()) {
      g.bytes -= it->second->bytes;
      g.map.erase(it);
    }
    evict_for(size_t(w) * h * 4);
    auto c = make(w, h, draw, user);
    c->tag = tag;
    g.bytes += c->bytes;
    it = g.map.emplace(key, std::move(c)).first;
  }
  it->second->last_use = ++g.uses;
  return it->second->usable ? it->second.get() : nullptr;
}

namespace {
// Blits the composition's pixels within `part` (local coordinates) and the DC's clip.
void blit_part(const Composition* c, HDC dc, int x, int y, HRGN part, HRGN saved, bool had, const POINT& org) {
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(clip, part, HRGN{}, RGN_COPY);
  OffsetRgn(clip, x - org.x, y - org.y);
  if (had) CombineRgn(clip, clip, saved, RGN_AND);
  RECT box;
  if (GetRgnBox(clip, &box) != NULLREGION) {
    SelectClipRgn(dc, clip);
    if (part == c->painted) {
      BitBlt(dc, x, y, c->w, c->h, c->dc, 0, 0, SRCCOPY);
    } else {
      BitBlt(dc, x, y, c->w, c->h, c->kdc, 0, 0, SRCAND);
      BitBlt(dc, x, y, c->w, c->h, c->dc, 0, 0, SRCINVERT);
    }
  }
  DeleteObject(clip);
}
}  // namespace

void composition_draw(const Composition* c, HDC dc, int x, int y) {
  if (!c || !dc) return;
  if (c->full) {
    BitBlt(dc, x, y, c->w, c->h, c->dc, 0, 0, SRCCOPY);
    return;
  }
  // Clip regions are in device coordinates.
  POINT org{0, 0};
  GetWindowOrgEx(dc, &org);
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  const bool had = GetClipRgn(dc, saved) == 1;
  blit_part(c, dc, x, y, c->painted, saved, had, org);
  if (c->kdc) blit_part(c, dc, x, y, c->mixed, saved, had, org);
  SelectClipRgn(dc, had ? saved : HRGN{});
  DeleteObject(saved);
}

void composition_add_opaque(const Composition* c, HRGN rgn, int x, int y) {
  if (!c || !rgn) return;
  if (c->full) {
    add_rect(rgn, x, y, x + c->w, y + c->h);
    return;
  }
  HRGN o = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(o, c->opaque, HRGN{}, RGN_COPY);
  OffsetRgn(o, x, y);
  CombineRgn(rgn, rgn, o, RGN_OR);
  DeleteObject(o);
}

void composition_drop(uint64_t key) {
  auto it = g.map.find(key);
  if (it == g.map.end()) return;
  g.bytes -= it->second->bytes;
  g.map.erase(it);
}

void composition_flush() {
  g.map.clear();
  g.bytes = 0;
}

int composition_count() { return int(g.map.size()); }
