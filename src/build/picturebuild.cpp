// Building stored pictures from their description.
#include "build/picturebuild.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/le_bytes.h"
#include "presentation/formats/pigwrite.h"

namespace {

constexpr int kMaxSide = 4096;

COLORREF ref(uint32_t rgb) { return COLORREF(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)); }

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = path + ": cannot be read";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (out->size() > (64u << 20)) {
    *error = path + ": larger than 64 MB";
    return false;
  }
  return true;
}

bool read_png(const std::vector<uint8_t>& bytes, const std::string& path, int* w, int* h,
              std::vector<uint32_t>* px, std::string* error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    *error = path + ": not a readable PNG image";
    return false;
  }
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide) {
    png_image_free(&img);
    *error = path + ": the image must be 1 to 4096 pixels wide and high";
    return false;
  }
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    *error = path + ": the PNG image is damaged";
    return false;
  }
  *w = int(img.width);
  *h = int(img.height);
  px->resize(size_t(*w) * *h);
  for (size_t i = 0; i < px->size(); ++i) (*px)[i] = le::u32(&buf[i * 4]);  // B, G, R, A bytes
  return true;
}

bool read_bmp(const std::vector<uint8_t>& b, const std::string& path, int* w, int* h, std::vector<uint32_t>* px,
              std::string* error) {
  auto bad = [&](const char* why) {
    *error = path + ": " + why;
    return false;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return bad("not a BMP image");
  uint32_t bits_at = le::u32(&b[10]), hsize = le::u32(&b[14]);
  if (hsize < 40 || 14 + uint64_t(hsize) > b.size()) return bad("the BMP header is damaged");
  int32_t width = le::i32(&b[18]), height = le::i32(&b[22]);
  int bpp = le::u16(&b[28]);
  uint32_t comp = le::u32(&b[30]), used = le::u32(&b[46]);
  bool top_down = height < 0;
  if (height == INT32_MIN) return bad("the BMP header is damaged");
  height = std::abs(height);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return bad("the image must be 1 to 4096 pixels wide and high");
  if (comp != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return bad("only uncompressed BMP images of 1, 4, 8, 24 or 32 bits are imported");
  uint32_t ncol = bpp <= 8 ? (used && used <= (1u << bpp) ? used : 1u << bpp) : 0;
  uint64_t table = 14 + uint64_t(hsize);
  if (table + 4ull * ncol > b.size()) return bad("the BMP colour table is damaged");
  uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  if (uint64_t(bits_at) + stride * uint64_t(height) > b.size()) return bad("the BMP rows are cut short");
  *w = width;
  *h = height;
  px->resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &b[bits_at + stride * uint64_t(top_down ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      if (bpp <= 8) {
        unsigned i = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
        const uint8_t* e = i < ncol ? &b[table + 4 * i] : nullptr;
        v = e ? (0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]) : 0xFF000000u;
      } else if (bpp == 24) {
        const uint8_t* q = row + 3 * x;
        v = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
      } else {
        const uint8_t* q = row + 4 * x;
        v = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
      }
      (*px)[size_t(y) * width + x] = v;
    }
  }
  return true;
}

// The image as a 24-bit bitmap (rows bottom-up) and, for a transparent one, its mask: set bits
// where the image shows, clear where the screen shows through (the image is white there).
void to_dib(int w, int h, const std::vector<uint32_t>& px, bool transparent, std::vector<uint8_t>* dib,
            std::vector<uint8_t>* mask) {
  dib->assign(40, 0);
  le::put32(dib->data(), 40);
  le::put32(dib->data() + 4, uint32_t(w));
  le::put32(dib->data() + 8, uint32_t(h));
  le::put16(dib->data() + 12, 1);
  le::put16(dib->data() + 14, 24);
  size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  size_t mstride = ((size_t(w) + 31) / 32) * 4;
  mask->clear();
  if (transparent) {
    mask->assign(40, 0);
    le::put32(mask->data(), 40);
    le::put32(mask->data() + 4, uint32_t(w));
    le::put32(mask->data() + 8, uint32_t(h));
    le::put16(mask->data() + 12, 1);
    le::put16(mask->data() + 14, 1);
    for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) mask->push_back(v);
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0), mrow(mstride, 0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[size_t(y) * w + x];
      bool clear = transparent && ((v >> 24) < 128 || (v & 0xFFFFFF) == 0xFFFFFF);
      if (clear) v = 0xFFFFFF;
      else if (transparent) mrow[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      row[size_t(x) * 3] = uint8_t(v);
      row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(v >> 16);
    }
    dib->insert(dib->end(), row.begin(), row.end());
    if (transparent) mask->insert(mask->end(), mrow.begin(), mrow.end());
  }
}

void style_ops(PigWriter& w, const PictureElement& e) {
  w.ink(uint8_t(e.ink));
  w.fill(e.has_fill);
  if (e.has_fill) {
    w.fill_colour(ref(e.fill));
    w.fill_back(ref(e.fill_back));
    w.fill_pattern(e.pattern.data());
  }
  w.pen(e.has_pen && e.pen_width > 0);
  if (e.has_pen) {
    w.pen_size(e.pen_width, e.pen_width);
    w.pen_colour(ref(e.pen));
  }
}

RECT rect_of(const std::array<int, 4>& r) { return RECT{r[0], r[1], r[2], r[3]}; }

}  // namespace

bool picture_read_image(const std::string& path, int* w, int* h, std::vector<uint32_t>* px, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes, error)) return false;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) return read_png(bytes, path, w, h, px, error);
  return read_bmp(bytes, path, w, h, px, error);
}

bool picture_build(const PiecePicture& p, const std::string& base_dir, std::vector<uint8_t>* out, std::string* error) {
  PigWriter w;
  RECT box{0, 0, 0, 0};
  bool any = false;
  auto grow = [&](const RECT& r) {
    RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
    if (!any) box = n;
    else box = RECT{std::min(box.left, n.left), std::min(box.top, n.top), std::max(box.right, n.right),
                    std::max(box.bottom, n.bottom)};
    any = true;
  };
  w.style1(0x08);  // polygons drawn closed unless the pen says otherwise
  for (const PictureElement& e : p.elements) {
    switch (e.kind) {
      case PictureElement::kRect:
      case PictureElement::kOval:
      case PictureElement::kRoundRect:
      case PictureElement::kArc:
      case PictureElement::kPie: {
        style_ops(w, e);
        RECT r = rect_of(e.rect);
        if (e.kind == PictureElement::kRect) w.rect(r);
        else if (e.kind == PictureElement::kOval) w.oval(r);
        else if (e.kind == PictureElement::kRoundRect) w.round_rect(r, e.corner[0], e.corner[1]);
        else if (e.kind == PictureElement::kArc) w.arc(r, {e.radials[0], e.radials[1]}, {e.radials[2], e.radials[3]});
        else w.pie(r, {e.radials[0], e.radials[1]}, {e.radials[2], e.radials[3]});
        grow(r);
        break;
      }
      case PictureElement::kLine: {
        style_ops(w, e);
        w.arrows(uint8_t(e.arrows));
        w.line(e.rect[0], e.rect[1], e.rect[2], e.rect[3]);
        w.arrows(0);
        grow(RECT{e.rect[0], e.rect[1], e.rect[2] + 1, e.rect[3] + 1});
        break;
      }
      case PictureElement::kPolygon: {
        style_ops(w, e);
        std::vector<POINT> pts;
        for (const PicturePoint& q : e.points) {
          pts.push_back(POINT{q.x, q.y});
          grow(RECT{q.x, q.y, q.x + 1, q.y + 1});
        }
        if (e.closed && !pts.empty() && (pts.front().x != pts.back().x || pts.front().y != pts.back().y))
          pts.push_back(pts.front());
        w.polygon(pts.data(), int(pts.size()));
        break;
      }
      case PictureElement::kText: {
        w.raw(text_picture_op(e.text));
        grow(RECT{e.text.rect[0], e.text.rect[1], e.text.rect[2], e.text.rect[3]});
        break;
      }
      case PictureElement::kBitmap: {
        int iw = 0, ih = 0;
        std::vector<uint32_t> px;
        std::string path = e.file[0] == '/' ? e.file : base_dir + e.file;
        if (!picture_read_image(path, &iw, &ih, &px, error)) {
          *error = e.file + ": " + error->substr(error->find(": ") == std::string::npos ? 0 : error->find(": ") + 2);
          return false;
        }
        std::vector<uint8_t> dib, mask;
        to_dib(iw, ih, px, e.transparent, &dib, &mask);
        int x = e.rect[0], y = e.rect[1];
        int dw = e.rect[2] > 0 ? e.rect[2] : iw, dh = e.rect[3] > 0 ? e.rect[3] : ih;
        RECT dst{x, y, x + dw, y + dh};
        if (uint64_t(dib.size()) + mask.size() + 58 > 0x7FFFFFFF) {
          *error = e.file + ": the image is too large";
          return false;
        }
        w.ink(uint8_t(e.ink));
        w.bitmap(RECT{0, 0, iw, ih}, dst, dib, e.transparent ? &mask : nullptr);
        grow(dst);
        break;
      }
    }
  }
  RECT frame = p.has_frame ? rect_of(p.frame) : box;
  *out = w.finish(frame);
  return true;
}
