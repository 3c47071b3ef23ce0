// Frame movies for q5pack: 8-bit BMP frames turned into the movie icon's records (the header with
// its template, frame table and colour tables; the frames' pixels, key frames as plain rows and
// the others as RLE8 changes against the frame before), its internal movie data and its chunk.
#include "build/moviebuild.h"

#include <cstring>

#include <algorithm>

#include "foundation/le_bytes.h"
#include "platform/win32/types.h"

namespace {

// Builds a movie from BMP frames in two passes. The first parses every frame, checks that the
// sizes agree and collects the distinct palettes; only then is the header's size known, so the
// second pass can append each frame's pixels while filling its entry in the frame table. A frame
// is stored whole or as changes against the parsed frame before it, so showing a changed frame
// means starting at the nearest key frame and applying each one after it. Rows stay bottom-up
// throughout, while the rectangles in the frame table count from the top.
constexpr int kTableBytes = 1024;
// The template's 40 bytes fill the gap between the two offsets: 36 + 40 = 76.
constexpr uint32_t kTemplateAt = 36, kFrameTableAt = 76;

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> palette;  // 256 quads
  std::vector<uint8_t> idx;      // bottom-up rows, width bytes each
};

bool parse_bmp(const std::vector<uint8_t>& f, Frame* out, std::string* error) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') {
    *error = "a movie frame is not a BMP file";
    return false;
  }
  const uint32_t bits_at = le::u32(&f[10]), hsize = le::u32(&f[14]);
  const int32_t w = le::i32(&f[18]), h = le::i32(&f[22]);
  const uint16_t bpp = le::u16(&f[28]);
  const uint32_t comp = le::u32(&f[30]), used = le::u32(&f[46]);
  // Only positive heights pass, so the rows are known to be stored bottom-up. The limit of 4096
  // also keeps the sizes computed below small.
  if (hsize < 40 || bpp != 8 || comp != 0 || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
    *error = "a movie frame must be an uncompressed 8-bit BMP";
    return false;
  }
  // A count of 0 in the BMP header stands for the full 256 colours.
  const uint32_t colours = used ? used : 256;
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives a stride of 8.
  const size_t stride = (size_t(w) + 3) & ~size_t(3);
  // The sums are made in 64 bits, so a huge offset or header size from the file cannot wrap round
  // and pass the test.
  if (colours > 256 || 14 + uint64_t(hsize) + colours * 4 > f.size() || uint64_t(bits_at) + stride * size_t(h) > f.size()) {
    *error = "a movie frame's BMP is cut short";
    return false;
  }
  out->width = w;
  out->height = h;
  // Unused entries are zeroed, so that movie_build can compare palettes over their whole length.
  out->palette.assign(kTableBytes, 0);
  std::memcpy(out->palette.data(), &f[14 + hsize], colours * 4);
  out->idx.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) std::memcpy(&out->idx[size_t(y) * w], &f[bits_at + y * stride], size_t(w));
  return true;
}

// Puts back the row padding that parse_bmp dropped, here as zeros.
void plain_rows(const Frame& f, std::vector<uint8_t>* out) {
  const size_t stride = (size_t(f.width) + 3) & ~size_t(3);
  for (int y = 0; y < f.height; ++y) {
    out->insert(out->end(), f.idx.begin() + y * f.width, f.idx.begin() + (y + 1) * f.width);
    out->insert(out->end(), stride - size_t(f.width), 0);
  }
}

// The pixels that differ from the frame before, as RLE8: moves by end-of-line and delta escapes,
// changed runs as encoded runs of one value, end of bitmap.
void delta_rows(const Frame& f, const Frame& before, std::vector<uint8_t>* out) {
  // The position a decoder would have reached; the moves below bring it to the next changed pixel.
  // Frames without a difference leave just the end mark.
  int cx = 0, cy = 0;
  for (int y = 0; y < f.height; ++y) {
    const uint8_t* now = &f.idx[size_t(y) * f.width];
    const uint8_t* old = &before.idx[size_t(y) * f.width];
    for (int x = 0; x < f.width;) {
      if (now[x] == old[x]) {
        ++x;
        continue;
      }
      // Finds the end (exclusive) of the changed stretch. If a row goes from 7 7 7 7 7 7 to 7 7 9
      // 9 5 7, the stretch is 2 to 5 and the output is 0 2 2 0, then 2 9, then 1 5.
      int end = x;
      while (end < f.width && now[end] != old[end]) ++end;
      while (cy < y) {
        out->insert(out->end(), {0, 0});
        cx = 0;
        ++cy;
      }
      while (cx < x) {
        // A delta escape holds its distance in one byte, so a gap of 300 pixels takes two: 255 and
        // 45.
        const int d = std::min(x - cx, 255);
        out->insert(out->end(), {0, 2, uint8_t(d), 0});
        cx += d;
      }
      for (int i = x; i < end;) {
        // A run has at least one pixel, as a count byte of 0 would be read as an escape.
        int n = 1;
        while (i + n < end && n < 255 && now[i + n] == now[i]) ++n;
        out->insert(out->end(), {uint8_t(n), now[i]});
        i += n;
      }
      cx = x = end;
    }
  }
  out->insert(out->end(), {0, 1});
}

RECT changed_rect(const Frame& f, const Frame* before) {
  if (!before) return RECT{0, 0, f.width, f.height};
  // Starts inside out, so the first changed pixel sets all four sides. If there is none, left
  // stays at or beyond right and the result becomes the empty rectangle.
  RECT r{f.width, f.height, 0, 0};
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (f.idx[size_t(y) * f.width + x] != before->idx[size_t(y) * f.width + x]) {
        // In a frame 10 rows high, stored row 0 is the lowest one: top 9, bottom 10. Right and
        // bottom are exclusive.
        const int top = f.height - 1 - y;  // rows are stored bottom-up
        r.left = std::min<LONG>(r.left, x);
        r.right = std::max<LONG>(r.right, x + 1);
        r.top = std::min<LONG>(r.top, top);
        r.bottom = std::max<LONG>(r.bottom, top + 1);
      }
  if (r.left >= r.right) r = RECT{0, 0, 0, 0};
  return r;
}

}  // namespace

// The failure returns all come before the first write to `out`, so a failed call leaves it as it
// was.
bool movie_build(const std::vector<MovieFrameIn>& frames, int rate, MovieBuilt* out, std::string* error) {
  if (frames.empty() || frames.size() > 4000) {
    *error = "a movie needs 1 to 4000 frames";
    return false;
  }
  std::vector<Frame> parsed(frames.size());
  std::vector<std::vector<uint8_t>> tables;
  std::vector<uint16_t> table_of(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!parse_bmp(frames[i].bmp, &parsed[i], error)) return false;
    if (parsed[i].width != parsed[0].width || parsed[i].height != parsed[0].height) {
      *error = "the frames of a movie differ in size";
      return false;
    }
    // Frames with equal palettes share one colour table, and table_of keeps each frame's index
    // into the list.
    size_t t = 0;
    while (t < tables.size() && tables[t] != parsed[i].palette) ++t;
    if (t == tables.size()) tables.push_back(parsed[i].palette);
    table_of[i] = uint16_t(t);
  }
  const uint32_t n = uint32_t(frames.size());
  // With 2 frames and one palette the tables start at 76 + 64 = 140 and the header is 1164 bytes
  // long.
  const uint32_t tables_at = kFrameTableAt + n * 32;
  out->header.assign(tables_at + tables.size() * kTableBytes, 0);
  uint8_t* h = out->header.data();
  le::put16(h + 4, uint16_t(tables.size()));
  le::put16(h + 6, kTableBytes);
  le::put32(h + 8, kFrameTableAt);
  le::put32(h + 16, kTemplateAt);
  le::put32(h + 20, tables_at);
  le::put32(h + kTemplateAt, 40);
  le::put32(h + kTemplateAt + 4, uint32_t(parsed[0].width));
  le::put32(h + kTemplateAt + 8, uint32_t(parsed[0].height));
  le::put16(h + kTemplateAt + 12, 1);
  le::put16(h + kTemplateAt + 14, 8);
  for (size_t t = 0; t < tables.size(); ++t) std::memcpy(h + tables_at + t * kTableBytes, tables[t].data(), kTableBytes);
  out->pixels.clear();
  for (uint32_t i = 0; i < n; ++i) {
    // The first frame has nothing before it, so it is a key frame whatever its flag says; this
    // also keeps parsed[i - 1] within range below.
    const bool key = i == 0 || frames[i].key;
    const uint32_t at = uint32_t(out->pixels.size());
    if (key) plain_rows(parsed[i], &out->pixels);
    else delta_rows(parsed[i], parsed[i - 1], &out->pixels);
    const RECT c = changed_rect(parsed[i], key ? nullptr : &parsed[i - 1]);
    uint8_t* e = h + kFrameTableAt + i * 32;
    e[0] = key ? 0x40 : 0x01;
    le::put16(e + 2, uint16_t(c.left));
    le::put16(e + 4, uint16_t(c.top));
    le::put16(e + 6, uint16_t(c.right));
    le::put16(e + 8, uint16_t(c.bottom));
    le::put16(e + 10, table_of[i]);
    le::put16(e + 12, 2);  // the frames' record is the chunk's second
    le::put32(e + 14, at);
    // The length is whatever this frame added to the pixels since `at` was taken.
    le::put32(e + 18, uint32_t(out->pixels.size()) - at);
  }
  out->movie_data.assign(36, 0);
  le::put16(out->movie_data.data(), 4098);
  le::put32(out->movie_data.data() + 2, n);
  le::put16(out->movie_data.data() + 16, uint16_t(parsed[0].width));
  le::put16(out->movie_data.data() + 18, uint16_t(parsed[0].height));
  le::put16(out->movie_data.data() + 34, uint16_t(rate));
  return true;
}

std::vector<uint8_t> movie_chunk_property(const std::vector<uint16_t>& records) {
  // Two records give 16 bytes: the count 3, the zero file key at byte 4 and the records at 8 and
  // 12. The count includes the key.
  std::vector<uint8_t> p(4 + 4 * (records.size() + 1), 0);
  le::put16(p.data(), uint16_t(records.size() + 1));  // the first item is the file key, filled in on load
  for (size_t i = 0; i < records.size(); ++i) le::put32(p.data() + 8 + 4 * i, records[i]);
  return p;
}
