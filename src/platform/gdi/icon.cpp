// Icons: the program's icon resources, the system's standard icons, drawing them and their
// pixels for the host window.
//
// Owns: the icon table. An icon is a colour image with an AND mask (1: the screen shows through,
// then the colour is combined by XOR, as icon images store it), or, for 32-bit images whose alpha
// bytes are used, a colour image with coverage. Handles carry kIconTag so that they never meet a
// cursor's.
//
// Promises: a resource icon is read within its directory and image resources as their sizes give
// them (a damaged or foreign one gives no icon, never a read outside); an icon loaded by name stays
// for the run and DestroyIcon leaves it; the standard icons are drawn by this code.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/icon.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"

namespace gdi {
namespace {

constexpr uint32_t kIconTag = 0x80000000u;

struct IconImage {
  int w = 0, h = 0;
  std::vector<uint32_t> color;  // 0x00RRGGBB
  std::vector<uint8_t> mask;    // 1: the screen shows through (then XOR with the colour)
  std::vector<uint8_t> alpha;   // empty, or the coverage 0-255 of each pixel (then mask is unused)
  bool shared = false;          // loaded by name: stays for the run
};

HandleTable<IconImage, 16, 0x7FFFFFFFu>& icons() {
  static HandleTable<IconImage, 16, 0x7FFFFFFFu> table;
  return table;
}

const IconImage* icon_of(HICON h) {
  if ((h.id & kIconTag) == 0) return nullptr;
  return icons().lookup(h.id & ~kIconTag);
}

HICON add_icon(IconImage img) {
  const uint32_t id = icons().insert(std::move(img));
  return id ? HICON(id | kIconTag) : HICON();
}

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// ---- the standard icons ------------------------------------------------------------------------
// 32 x 32 pictures drawn from simple figures: a disc or a triangle with a sign on it.
struct Painter {
  IconImage img;
  Painter() {
    img.w = img.h = 32;
    img.color.assign(32 * 32, 0);
    img.mask.assign(32 * 32, 1);
    img.shared = true;
  }
  void put(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= 32 || y >= 32) return;
    img.color[size_t(y) * 32 + x] = c;
    img.mask[size_t(y) * 32 + x] = 0;
  }
  void disc(double cx, double cy, double r, uint32_t fill, uint32_t edge) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
        if (d2 <= r * r) put(x, y, d2 >= (r - 1.2) * (r - 1.2) ? edge : fill);
      }
  }
  void box(int l, int t, int r, int b, uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) put(x, y, c);
  }
};

constexpr uint32_t kBlack = 0x000000, kRed = 0xD01818, kBlue = 0x1040C0, kYellow = 0xF8D020, kGrey = 0x808080,
                   kSilver = 0xC0C0C0, kNavy = 0x000080;

// Rows of a sign: '#' sets a pixel.
void sign(Painter& p, int left, int top, std::initializer_list<const char*> rows, uint32_t c) {
  int y = top;
  for (const char* row : rows) {
    for (int x = 0; row[x]; ++x)
      if (row[x] == '#') p.put(left + x, y, c);
    ++y;
  }
}

IconImage standard_icon(int id) {
  Painter p;
  switch (id) {
    case 32513:  // IDI_HAND: a red disc with a white cross
      p.disc(16, 16, 15, kRed, 0x800000);
      for (int i = 9; i < 23; ++i)
        for (int k = -1; k <= 1; ++k) p.put(i, i + k, kWhite), p.put(i, 31 - i + k, kWhite);
      break;
    case 32514:  // IDI_QUESTION: a blue disc with a question mark
      p.disc(16, 16, 15, kBlue, kNavy);
      sign(p, 11, 7,
           {" ######", "########", "##    ##", "      ##", "     ###", "    ###", "   ###", "   ##", "   ##", "",
            "   ##", "   ##"},
           kWhite);
      break;
    case 32515:  // IDI_EXCLAMATION: a yellow triangle with an exclamation mark
      for (int y = 2; y < 30; ++y) {
        const int half = (y - 2) / 2 + 1;
        for (int x = 16 - half; x < 16 + half; ++x)
          p.put(x, y, (x == 16 - half || x == 15 + half || y == 29) ? kBlack : kYellow);
      }
      p.box(15, 10, 17, 22, kBlack);
      p.box(15, 24, 17, 26, kBlack);
      break;
    case 32516:  // IDI_ASTERISK: a white disc with a blue "i"
      p.disc(16, 16, 15, kWhite, kBlue);
      p.box(14, 7, 18, 11, kBlue);
      p.box(14, 13, 18, 24, kBlue);
      p.box(12, 13, 14, 15, kBlue);
      p.box(12, 23, 20, 25, kBlue);
      break;
    default:  // IDI_APPLICATION and anything else: a small window
      p.box(3, 5, 29, 27, kBlack);
      p.box(4, 6, 28, 26, kWhite);
      p.box(4, 6, 28, 10, kNavy);
      p.box(24, 7, 27, 9, kSilver);
      p.box(6, 13, 26, 14, kGrey);
      p.box(6, 17, 20, 18, kGrey);
      break;
  }
  return std::move(p.img);
}

// ---- resource icons ----------------------------------------------------------------------------
// The entry of a directory (RT_GROUP_ICON: reserved, type 1, count, then 14-byte entries) that is
// nearest to the wanted size, preferring more colours; the image's resource id, 0 for none.
uint16_t pick_entry(const uint8_t* dir, size_t size, int want) {
  if (size < 6 || rd16(dir + 2) != 1) return 0;
  const size_t count = rd16(dir + 4);
  uint16_t best = 0;
  int best_diff = 1 << 30, best_bits = -1;
  for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= size; ++i) {
    const uint8_t* e = dir + 6 + i * 14;
    const int w = e[0] ? e[0] : 256;
    const int bits = rd16(e + 6);
    const int diff = std::abs(w - want);
    if (diff < best_diff || (diff == best_diff && bits > best_bits)) {
      best = rd16(e + 12);
      best_diff = diff;
      best_bits = bits;
    }
  }
  return best;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

HICON icon_from_image(const uint8_t* p, size_t size) {
  if (!p || size < 40) return HICON();
  const uint32_t hsize = rd32(p);
  if (hsize < 40 || hsize > size) return HICON();
  const int32_t w = int32_t(rd32(p + 4)), h2 = int32_t(rd32(p + 8));
  if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2) return HICON();
  const int h = h2 / 2;
  // The header describes XOR image and AND mask together; the image alone is half as high.
  std::vector<uint8_t> head(p, p + size);
  const int32_t half = h;
  std::memcpy(head.data() + 8, &half, 4);
  DibFormat f;
  if (!dib_parse(reinterpret_cast<const BITMAPINFO*>(head.data()), size, DIB_RGB_COLORS, nullptr, &f) ||
      f.compression != BI_RGB || f.top_down)
    return HICON();
  const size_t table = f.bpp <= 8 ? f.colors.size() * 4 : 0;
  const size_t bits_at = size_t(hsize) + table;
  const size_t mask_stride = ((size_t(w) + 31) / 32) * 4;
  const size_t image_bytes = f.stride * size_t(h);
  if (bits_at > size || size - bits_at < image_bytes + mask_stride * size_t(h)) return HICON();
  std::vector<uint32_t> rows;
  if (!dib_decode_rows(f, p + bits_at, image_bytes, 0, h, &rows) || rows.size() < size_t(w) * h) return HICON();
  IconImage img;
  img.w = w;
  img.h = h;
  img.color = std::move(rows);
  img.color.resize(size_t(w) * h);
  img.mask.resize(size_t(w) * h);
  const uint8_t* mask = p + bits_at + image_bytes;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask + size_t(h - 1 - y) * mask_stride;  // bottom-up
    for (int x = 0; x < w; ++x) img.mask[size_t(y) * w + x] = (row[x / 8] >> (7 - (x & 7))) & 1;
  }
  if (f.bpp == 32) {
    // 32-bit images may carry coverage in their fourth bytes; when every one is 0 they do not.
    std::vector<uint8_t> a(size_t(w) * h);
    bool any = false;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = p + bits_at + size_t(h - 1 - y) * f.stride;
      for (int x = 0; x < w; ++x) any |= (a[size_t(y) * w + x] = row[size_t(x) * 4 + 3]) != 0;
    }
    if (any) img.alpha = std::move(a);
  }
  for (size_t i = 0; i < img.color.size(); ++i) img.color[i] &= kWhite;
  return add_icon(std::move(img));
}

bool icon_pixels(HICON icon, IconPixels* out) {
  const IconImage* img = icon_of(icon);
  if (!img || !out) return false;
  out->width = img->w;
  out->height = img->h;
  out->argb.resize(size_t(img->w) * img->h);
  for (size_t i = 0; i < out->argb.size(); ++i) {
    uint32_t a;
    if (!img->alpha.empty()) a = img->alpha[i];
    else a = img->mask[i] ? 0 : 255;  // pixels the mask inverts have no place on a host icon
    out->argb[i] = (a << 24) | (a ? img->color[i] : 0);
  }
  return true;
}

bool icon_size(HICON icon, int* width, int* height) {
  const IconImage* img = icon_of(icon);
  if (!img) return false;
  *width = img->w;
  *height = img->h;
  return true;
}

HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(name);
  if (!inst) {
    if (v > 0xFFFF || v < 32512 || v > 32517) return HICON();
    static uint32_t standard[6] = {};
    uint32_t& slot = standard[v - 32512];
    if (!slot) slot = add_icon(standard_icon(int(v))).id;
    return HICON(slot);
  }
  // Loaded once per instance and name; it stays for the run, as resources do.
  static std::vector<std::pair<std::string, uint32_t>> loaded;
  const std::string key = std::to_string(inst.id) + (v <= 0xFFFF ? "#" + std::to_string(v) : "/" + std::string(name));
  for (auto& [k, id] : loaded)
    if (k == key) return HICON(id);
  HRSRC dir_res = FindResourceA(inst, name, RT_GROUP_ICON);
  if (!dir_res) return HICON();
  const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(inst, dir_res)));
  const uint16_t image_id = dir ? pick_entry(dir, SizeofResource(inst, dir_res), 32) : 0;
  HRSRC img_res = image_id ? FindResourceA(inst, MAKEINTRESOURCEA(image_id), RT_ICON) : HRSRC();
  if (!img_res) return HICON();
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, img_res)));
  HICON h = icon_from_image(p, SizeofResource(inst, img_res));
  if (!h) return HICON();
  icons().lookup(h.id & ~kIconTag)->shared = true;
  loaded.emplace_back(key, h.id);
  return h;
}

BOOL DestroyIcon(HICON icon) {
  const IconImage* img = icon_of(icon);
  if (!img) return FALSE;
  if (!img->shared) icons().remove(icon.id & ~kIconTag);
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  const IconImage* img = icon_of(icon);
  Dc* dc = dc_of(hdc);
  if (!img || !dc) return FALSE;
  if (flags & DI_DEFAULTSIZE) cx = cy = 32;
  if (cx <= 0) cx = img->w;
  if (cy <= 0) cy = img->h;
  Target t;
  if (!target_of(dc, &t)) return FALSE;
  const POINT o = lp_to_dp(dc, x, y);
  const bool draw_mask = (flags & DI_MASK) != 0, draw_image = (flags & DI_IMAGE) != 0 || !(flags & DI_MASK);
  ScreenDraw sd(t);
  const RECT area = rect_intersect(RECT{o.x, o.y, add_sat(o.x, cx), add_sat(o.y, cy)}, RECT{0, 0, t.w, t.h});
  for (int dy = area.top; dy < area.bottom; ++dy) {
    const int sy = int(int64_t(dy - o.y) * img->h / cy);
    for (int dx = area.left; dx < area.right; ++dx) {
      if (!t.clip.contains(dx, dy)) continue;
      const size_t i = size_t(sy) * img->w + size_t(int64_t(dx - o.x) * img->w / cx);
      uint32_t& d = *t.at(dx, dy);
      uint32_t v = d;
      if (!img->alpha.empty()) {
        const uint32_t a = img->alpha[i], c = img->color[i];
        if (draw_mask && !draw_image) v = a ? 0 : kWhite;
        else {
          uint32_t r = 0;
          for (int s = 0; s < 24; s += 8)
            r |= ((((c >> s) & 0xFF) * a + ((v >> s) & 0xFF) * (255 - a) + 127) / 255) << s;
          v = r;
        }
      } else {
        if (draw_mask) v = img->mask[i] ? v : 0;
        if (draw_image) v ^= img->color[i];
      }
      d = t.mono ? mono_of(v) : (v & kWhite);
    }
  }
  sd.touched(area);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, HBRUSH(), DI_NORMAL); }
