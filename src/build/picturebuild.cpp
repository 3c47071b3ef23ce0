// Building stored pictures from their description.
#include "build/picturebuild.h"
#include "presentation/display/oleobj.h"

#include "media/mediaholder.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/le_bytes.h"
#include "presentation/formats/pigwrite.h"

namespace {

// Both readers test the width and height against this before they allocate pixels, so an image
// holds at most 4096 * 4096 = 16,777,216 of them, 64 MB at 4 bytes each.
constexpr int kMaxSide = 4096;

// Descriptions hold colours as 0xRRGGBB while a COLORREF keeps red in its lowest byte, so the
// outer bytes change places: 0x112233 becomes 0x332211. Bits above 24 are dropped.
COLORREF ref(uint32_t rgb) { return COLORREF(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)); }

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = path + ": cannot be read";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // A file of exactly 67,108,864 bytes still passes. An empty file also succeeds, with an empty
  // vector, so a caller that needs content has to test for it.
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
  // Fills in the width and height from the header without decoding any pixels. From here until the
  // final read, libpng holds state of its own in img, which is why the refusals below call
  // png_image_free.
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    *error = path + ": not a readable PNG image";
    return false;
  }
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide) {
    png_image_free(&img);
    *error = path + ": the image must be 1 to 4096 pixels wide and high";
    return false;
  }
  // The format is set before the buffer is sized because PNG_IMAGE_SIZE computes from it. libpng
  // then converts whatever the file holds to four bytes per pixel, so grey and palette images need
  // no branch here.
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  // A row stride of 0 asks for tightly packed rows, top row first, which is what the plain i * 4
  // indexing below relies on.
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    *error = path + ": the PNG image is damaged";
    return false;
  }
  *w = int(img.width);
  *h = int(img.height);
  px->resize(size_t(*w) * *h);
  // Read as a little-endian number, the four bytes give 0xAARRGGBB: 33 22 11 FF becomes
  // 0xFF112233.
  for (size_t i = 0; i < px->size(); ++i) (*px)[i] = le::u32(&buf[i * 4]);  // B, G, R, A bytes
  return true;
}

bool read_bmp(const std::vector<uint8_t>& b, const std::string& path, int* w, int* h, std::vector<uint32_t>* px,
              std::string* error) {
  auto bad = [&](const char* why) {
    *error = path + ": " + why;
    return false;
  };
  // 54 bytes are the 14-byte file header and the 40-byte info header. With that many present, the
  // fixed-offset reads below, the last of them at bytes 46 to 49, stay inside the file.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return bad("not a BMP image");
  uint32_t bits_at = le::u32(&b[10]), hsize = le::u32(&b[14]);
  // Headers shorter than 40 bytes lay out their fields differently and are refused. The sum is
  // made in 64 bits so that a huge header size cannot wrap round and pass.
  if (hsize < 40 || 14 + uint64_t(hsize) > b.size()) return bad("the BMP header is damaged");
  int32_t width = le::i32(&b[18]), height = le::i32(&b[22]);
  int bpp = le::u16(&b[28]);
  uint32_t comp = le::u32(&b[30]), used = le::u32(&b[46]);
  // A negative height marks a file whose rows run from the top down. The sign has to be kept here
  // because the height is made positive below.
  bool top_down = height < 0;
  // This value has no positive counterpart in 32 bits, so it must be refused before std::abs is
  // reached.
  if (height == INT32_MIN) return bad("the BMP header is damaged");
  height = std::abs(height);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return bad("the image must be 1 to 4096 pixels wide and high");
  if (comp != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return bad("only uncompressed BMP images of 1, 4, 8, 24 or 32 bits are imported");
  // The stored count is used when it lies between 1 and the number of colours the depth allows;
  // otherwise the full table is assumed. At 4 bits a count of 10 gives 10 entries, while 0 or 300
  // gives 16. Depths above 8 bits have no table to read.
  uint32_t ncol = bpp <= 8 ? (used && used <= (1u << bpp) ? used : 1u << bpp) : 0;
  uint64_t table = 14 + uint64_t(hsize);
  if (table + 4ull * ncol > b.size()) return bad("the BMP colour table is damaged");
  // Rows are padded to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, 16 bytes.
  uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
  // This one test covers all row reads in the loops below, which do no checking of their own. It
  // is computed in 64 bits to keep large offsets from wrapping.
  if (uint64_t(bits_at) + stride * uint64_t(height) > b.size()) return bad("the BMP rows are cut short");
  *w = width;
  *h = height;
  px->resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    // The output has its top row first, so for the usual bottom-up file output row 0 is taken from
    // stored row height - 1.
    const uint8_t* row = &b[bits_at + stride * uint64_t(top_down ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      if (bpp <= 8) {
        // Within a byte the leftmost pixel sits in the highest bits. At 4 bits x = 3 is the low
        // half of byte 1; at 1 bit x = 10 is byte 1 shifted right by 5.
        unsigned i = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
        // A pixel may name a colour beyond a shortened table. It becomes opaque black instead of
        // reading past the last entry.
        const uint8_t* e = i < ncol ? &b[table + 4 * i] : nullptr;
        v = e ? (0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]) : 0xFF000000u;
      } else if (bpp == 24) {
        const uint8_t* q = row + 3 * x;
        v = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
      } else {
        const uint8_t* q = row + 4 * x;
        // The fourth byte of a 32-bit pixel is ignored and the alpha set to 255, so a BMP can be
        // transparent through its white pixels only.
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
  // The buffer starts as 40 zero bytes, so header fields not set here stay 0, among them the image
  // size at byte 20. picture_build fills that one in when the bitmap goes to a record of its own.
  dib->assign(40, 0);
  le::put32(dib->data(), 40);
  le::put32(dib->data() + 4, uint32_t(w));
  le::put32(dib->data() + 8, uint32_t(h));
  le::put16(dib->data() + 12, 1);
  le::put16(dib->data() + 14, 24);
  // Rounds the row up to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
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
    // The mask's two colour entries, black for 0 bits and white for 1 bits. They bring its header
    // to 48 bytes, the number picture_build subtracts to get the size of the mask's rows.
    for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) mask->push_back(v);
  }
  // The pixels come top row first and the bitmap is stored bottom row first, hence the downward
  // count. Image and mask rows are added in the same pass and so stay in step.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0), mrow(mstride, 0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[size_t(y) * w + x];
      // A pixel is clear when its alpha is 127 or less, or when its colour is pure white whatever
      // its alpha. Other pixels keep their full colour without blending. When no transparency is
      // asked for, the alpha has no effect at all.
      bool clear = transparent && ((v >> 24) < 128 || (v & 0xFFFFFF) == 0xFFFFFF);
      // A clear pixel is forced to white, so that image and mask agree even where the source had
      // another colour under a low alpha.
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

// A BMP of 1, 4 or 8 bits as it stands: its colour table (0xRRGGBB) and its rows, bottom row
// first, each padded to 4 bytes.
struct IndexedBmp {
  int w = 0, h = 0, bpp = 0;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> rows;
  size_t stride = 0;
  // Unpacks one pixel with the same bit order as read_bmp. It does no range checks: x must be
  // below w and the row below h. The result may exceed the colour table, which the caller has to
  // handle.
  unsigned index(int x, int y_from_bottom) const {
    const uint8_t* row = &rows[stride * size_t(y_from_bottom)];
    if (bpp == 8) return row[x];
    if (bpp == 4) return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    return (row[x / 8] >> (7 - x % 8)) & 1;
  }
};

bool read_bmp_indexed(const std::string& path, IndexedBmp* out, std::string* error) {
  std::vector<uint8_t> b;
  if (!read_file(path, &b, error)) return false;
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  // The decoded pixels are thrown away; the call is made for its checks. The reads below are in
  // bounds only because they use the same formulas for colour count, row length and offsets as
  // read_bmp, so a change to one must be made in both.
  if (!read_bmp(b, path, &w, &h, &px, error)) return false;  // every size and offset checked
  const int bpp = le::u16(&b[28]);
  if (bpp > 8) {
    *error = path + ": an indexed bitmap must be a BMP image of 1, 4 or 8 bits";
    return false;
  }
  const uint32_t bits_at = le::u32(&b[10]), hsize = le::u32(&b[14]), used = le::u32(&b[46]);
  const bool top_down = le::i32(&b[22]) < 0;
  const uint32_t ncol = used && used <= (1u << bpp) ? used : 1u << bpp;
  out->w = w;
  out->h = h;
  out->bpp = bpp;
  out->colours.clear();
  for (uint32_t i = 0; i < ncol; ++i) {
    const uint8_t* e = &b[14 + hsize + 4 * i];
    out->colours.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
  }
  out->stride = ((size_t(w) * bpp + 31) / 32) * 4;
  out->rows.assign(out->stride * size_t(h), 0);
  for (int y = 0; y < h; ++y) {  // y counts from the bottom row
    // Turns a top-down file into bottom-up order: with 10 rows, output row 0 is then copied from
    // stored row 9. Whole rows are copied, padding included.
    const size_t from = bits_at + out->stride * size_t(top_down ? h - 1 - y : y);
    std::memcpy(&out->rows[out->stride * size_t(y)], &b[from], out->stride);
  }
  return true;
}

// A 40-byte bitmap header (one plane, no compression, the image size filled in).
std::vector<uint8_t> dib_header(int w, int h, int bpp, uint32_t colours_used) {
  std::vector<uint8_t> d(40, 0);
  le::put32(d.data(), 40);
  le::put32(d.data() + 4, uint32_t(w));
  le::put32(d.data() + 8, uint32_t(h));
  le::put16(d.data() + 12, 1);
  le::put16(d.data() + 14, uint16_t(bpp));
  // The size of the padded rows: 10 by 4 pixels at 1 bit is 4 bytes a row, 16 in all.
  le::put32(d.data() + 20, uint32_t(((size_t(w) * bpp + 31) / 32) * 4 * size_t(h)));
  le::put32(d.data() + 32, colours_used);
  return d;
}

// The one-bit mask of a bitmap: `shows(x, y)` (y from the bottom row) is whether the pixel is
// the image's; the others (its white pixels) let the screen show through.
template <typename Shows>
std::vector<uint8_t> mask_of(int w, int h, Shows shows) {
  std::vector<uint8_t> m = dib_header(w, h, 1, 2);
  // The same black and white pair of entries that to_dib writes, so masks from either path have a
  // 48-byte head and can be handled alike.
  for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) m.push_back(v);
  const size_t mstride = ((size_t(w) + 31) / 32) * 4;
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(mstride, 0);
    for (int x = 0; x < w; ++x)
      if (shows(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    m.insert(m.end(), row.begin(), row.end());
  }
  return m;
}

// Writes the drawing state a shape needs ahead of the shape itself. The fill and pen switches are
// written each time, on or off, so that a shape without them does not depend on what an earlier
// element chose.
void style_ops(PigWriter& w, const PictureElement& e) {
  w.ink(uint8_t(e.ink));
  w.fill(e.has_fill);
  if (e.has_fill) {
    w.fill_colour(ref(e.fill));
    w.fill_back(ref(e.fill_back));
    w.fill_pattern(e.pattern.data());
  }
  // A pen of width 0 is switched off, yet its size and colour are still written below as long as
  // the element has a pen.
  w.pen(e.has_pen && e.pen_width > 0);
  if (e.has_pen) {
    w.pen_size(e.pen_width, e.pen_width);
    w.pen_colour(ref(e.pen));
    if (e.has_pen_back) w.pen_back(ref(e.pen_back));
    if (e.has_pen_pattern) w.pen_pattern(e.pen_pattern.data());
  }
}

RECT rect_of(const std::array<int, 4>& r) { return RECT{r[0], r[1], r[2], r[3]}; }

// The reader's format name of an imported picture, by its file's extension.
std::string media_format_by_name(const std::string& file) {
  // A name without a dot gives an empty extension, and with it the empty format name returned at
  // the end for unknown kinds.
  std::string ext = file.substr(file.find_last_of('.') == std::string::npos ? file.size() : file.find_last_of('.') + 1);
  // The cast matters because std::tolower is undefined for negative values, which a plain char
  // above 127 can be.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return "kVuxCfFormat_PNG";
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return "kVuxCfFormat_JPEG";
  if (ext == "gif") return "kVuxCfFormat_GIF";
  if (ext == "bmp" || ext == "dib") return "kVuxCfFormat_BMP";
  return "";
}

}  // namespace

bool picture_read_image(const std::string& path, int* w, int* h, std::vector<uint32_t>* px, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes, error)) return false;
  // The content decides the reader, not the file's extension. Anything that does not begin as a
  // PNG goes to read_bmp, which reports it as not a BMP image if it is neither.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) return read_png(bytes, path, w, h, px, error);
  return read_bmp(bytes, path, w, h, px, error);
}

// Runs through the elements in order, adding each to one PigWriter while `grow` gathers their
// common box. The output is assigned only at the very end, so a refused element leaves it
// untouched; `records` may by then have received entries for earlier bitmaps.
bool picture_build(const PiecePicture& p, const std::string& base_dir, std::vector<uint8_t>* out, std::string* error,
                   std::vector<PictureRecord>* records) {
  PigWriter w;
  RECT box{0, 0, 0, 0};
  bool any = false;
  // Puts flipped corners in order before merging. The first rectangle replaces the box outright,
  // since merging with the initial zeros would always pull the origin into the frame.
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
        // style_ops does not touch the arrow setting, so it is cleared here to keep it from
        // carrying over to later elements.
        w.arrows(0);
        // The right and bottom edges of a RECT lie outside it, so the end point gets one more: a
        // line from 10,20 to 30,40 claims 10,20,31,41.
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
        // Repeats the first point at the end unless the description already did: three corners of
        // a closed triangle become four points. Without points nothing is added and the box does
        // not grow.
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
      case PictureElement::kMedia: {
        // Op 154: the placement rectangle, the flag and rectangle of the part shown, then the
        // stored holder from byte 46: the picture inline (kind 6) or a linked file (kind 1).
        DisplayIconMedia h;
        h.has_element = true;
        h.mode = uint8_t(e.media_mode);
        h.align = uint8_t(e.media_align);
        if (!e.file.empty()) {
          // The base directory is put in front as it stands, with no separator added, so it has to
          // end in one. Names that start with a slash are used alone.
          if (!read_file(e.file[0] == '/' ? e.file : base_dir + e.file, &h.element.data, error)) {
            *error = e.file + ": cannot be read";
            return false;
          }
          h.element.kind = kMediaVux;
          media_element_set_format(&h.element, media_format_by_name(e.file));
          // Without a slash the search gives npos, and npos + 1 is 0, so the whole name is kept.
          h.name = e.file.substr(e.file.find_last_of('/') + 1);
        } else {
          h.element.kind = kMediaFile;
          h.element.path_property = uint16_t(e.media_property);
        }
        const std::vector<uint8_t> holder = media_holder_write(h);
        std::vector<uint8_t> op(46, 0);
        le::put16(op.data(), 154);
        // The length counts the entire op, from its number through the holder, and not just what
        // follows the field.
        le::put32(op.data() + 2, uint32_t(46 + holder.size()));
        const RECT r = rect_of(e.rect);
        auto rect_at = [&](size_t at, const std::array<int, 4>& v) {
          for (int i = 0; i < 4; ++i) le::put16(op.data() + at + 2 * i, uint16_t(v[size_t(i)]));
        };
        rect_at(6, e.rect);
        le::put16(op.data() + 14, e.has_source ? 1 : 0);
        // Without a source rectangle the flag is 0 and bytes 16 to 23 keep the zeros the buffer
        // was made with.
        if (e.has_source) rect_at(16, e.source);
        op.insert(op.end(), holder.begin(), holder.end());
        w.ink(uint8_t(e.ink));
        w.raw(op);
        grow(r);
        break;
      }
      case PictureElement::kOle: {
        // Op 153: the bounds, then the stored OLE block (storage bytes, then the picture).
        std::vector<uint8_t> dib;
        if (!e.file.empty()) {
          int iw = 0, ih = 0;
          std::vector<uint32_t> px;
          std::vector<uint8_t> mask;
          // The readers' messages begin with the full path. The part up to the first ": " is
          // replaced by the name as the description gives it, so the base directory does not show
          // in the message.
          if (!picture_read_image(e.file[0] == '/' ? e.file : base_dir + e.file, &iw, &ih, &px, error)) {
            *error = e.file + ": " + error->substr(error->find(": ") == std::string::npos ? 0 : error->find(": ") + 2);
            return false;
          }
          to_dib(iw, ih, px, false, &dib, &mask);
        }
        OleBlock f;
        const RECT r = rect_of(e.rect);
        f.bounds = r;
        f.activation = uint16_t(e.activation);
        f.verb = uint16_t(e.verb);
        const std::vector<uint8_t> block = ole_block_write(f, e.ole_data.data(), uint32_t(e.ole_data.size()),
                                                           dib.empty() ? nullptr : dib.data(), uint32_t(dib.size()));
        std::vector<uint8_t> op;
        auto p16 = [&](int v) { op.push_back(uint8_t(v)), op.push_back(uint8_t(v >> 8)); };
        p16(153);
        // 14 is the op's fixed part: 2 bytes of number, 4 of length and 8 for the four 16-bit
        // bounds.
        const uint32_t len = uint32_t(14 + block.size());
        for (int i = 0; i < 4; ++i) op.push_back(uint8_t(len >> (8 * i)));
        p16(r.left), p16(r.top), p16(r.right), p16(r.bottom);
        op.insert(op.end(), block.begin(), block.end());
        w.raw(op);
        grow(r);
        break;
      }
      case PictureElement::kBitmap: {
        int iw = 0, ih = 0;
        std::vector<uint32_t> px;
        std::string path = e.file[0] == '/' ? e.file : base_dir + e.file;
        auto refuse = [&]() {
          *error = e.file + ": " + error->substr(error->find(": ") == std::string::npos ? 0 : error->find(": ") + 2);
          return false;
        };
        std::vector<uint8_t> dib, mask;
        if (e.indexed) {
          // The rows as they stand, their colours the picture's colour table; a one-bit image
          // draws its 0 bits in the fill background and its 1 bits in the fill colour.
          IndexedBmp ib;
          if (!read_bmp_indexed(path, &ib, error)) return refuse();
          iw = ib.w;
          ih = ib.h;
          // The colours travel in the picture's own table. The bitmap built below names their
          // count in its header but is followed directly by its rows.
          w.colour_table(ib.colours.data(), uint32_t(ib.colours.size()));
          if (ib.bpp == 1) {
            const uint32_t c0 = ib.colours.empty() ? 0 : ib.colours[0];
            // A one-bit file may declare a single colour, in which case its 1 bits default to
            // white. Fill colours from the description take precedence over both file colours.
            const uint32_t c1 = ib.colours.size() < 2 ? 0xFFFFFF : ib.colours[1];
            w.fill_back(ref(e.has_fill_colours ? e.fill_back : c0));
            w.fill_colour(ref(e.has_fill_colours ? e.fill : c1));
          }
          dib = dib_header(iw, ih, ib.bpp, uint32_t(ib.colours.size()));
          dib.insert(dib.end(), ib.rows.begin(), ib.rows.end());
          if (e.transparent)
            mask = mask_of(iw, ih, [&](int x, int y) {
              const unsigned i = ib.index(x, y);
              // An index beyond the table counts as part of the image, in line with read_bmp,
              // which shows such pixels as black.
              return i >= ib.colours.size() || (ib.colours[i] & 0xFFFFFF) != 0xFFFFFF;
            });
        } else {
          if (!picture_read_image(path, &iw, &ih, &px, error)) return refuse();
          to_dib(iw, ih, px, e.transparent, &dib, &mask);
        }
        int x = e.rect[0], y = e.rect[1];
        // A width or height of 0 or less means the image's own size on that side; each side is
        // decided separately.
        int dw = e.rect[2] > 0 ? e.rect[2] : iw, dh = e.rect[3] > 0 ? e.rect[3] : ih;
        RECT dst{x, y, x + dw, y + dh};
        // Added up in 64 bits before the comparison. The limit is what lets the sizes be narrowed
        // to 32 bits below, including the signed mask offset.
        if (uint64_t(dib.size()) + mask.size() + 58 > 0x7FFFFFFF) {
          *error = e.file + ": the image is too large";
          return false;
        }
        w.ink(uint8_t(e.ink));
        if (e.in_record) {
          // The bitmap record holds the bitmap at 0 and its mask right after its rows.
          if (!records) {
            *error = e.file + ": a bitmap of its own record is not taken here";
            return false;
          }
          // The record's reader finds the mask by the bitmap's image size.
          le::put32(dib.data() + 20, uint32_t(dib.size() - 40));
          if (e.transparent) le::put32(mask.data() + 20, uint32_t(mask.size() - 48));
          PictureRecord rec;
          rec.body = dib;
          rec.body.insert(rec.body.end(), mask.begin(), mask.end());
          // Must be read before the op is written, as it points into that op. The record number is
          // still unknown and goes in as 0; piece_write_records later puts the real one at this
          // place.
          rec.id_at = w.next_offset() + 10;
          // The mask offset equals the bitmap's size because the body holds the two back to back;
          // -1 stands for no mask.
          w.bitmap_record(0, RECT{0, 0, iw, ih}, dst, e.transparent ? int32_t(dib.size()) : -1, 0);
          records->push_back(std::move(rec));
        } else {
          w.bitmap(RECT{0, 0, iw, ih}, dst, dib, e.transparent ? &mask : nullptr);
        }
        grow(dst);
        break;
      }
    }
  }
  // Without a given frame the gathered box is used, which is all zeros for a picture with no
  // elements.
  RECT frame = p.has_frame ? rect_of(p.frame) : box;
  *out = w.finish(frame);
  return true;
}
