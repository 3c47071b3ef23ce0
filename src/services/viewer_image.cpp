// The viewer service's image readers (see viewer_image.h).
#include "services/viewer_image.h"

// clang-format off
#include <cstdio>   // jpeglib.h needs FILE and size_t first
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/dib.h"

namespace {

// Turns the bytes of a PNG, JPEG, GIF or BMP picture into one array of 32-bit pixels, alpha in the
// top byte. image_decode picks the decoder from the leading bytes; the decoder passes the
// picture's sides through size_check before it allocates the pixels, then fills the result row by
// row or in one library call. A failure travels back through fail as one of these codes with a
// text beside it, and image_decode then empties the result, so a decoder may return early with it
// half filled.
constexpr int kErrMemory = 8, kErrDamaged = 5000, kErrForeign = 8012;

// Hands the code back so that a caller can store the reason and return in one statement; a null
// error just drops the text.
int fail(std::string* error, int code, const std::string& why) {
  if (error) *error = why;
  return code;
}

// 0 when an image of w x h may be decoded.
int size_check(int64_t w, int64_t h, std::string* error) {
  if (w <= 0 || h <= 0) return fail(error, kErrDamaged, "the image has no pixels");
  // The sides are tested before the product, and in 64 bits, so w * h is only formed from numbers
  // already within kImageMaxSide.
  if (w > kImageMaxSide || h > kImageMaxSide || w * h > kImageMaxPixels)
    return fail(error, kErrMemory, "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  return 0;
}

// One pixel short of 0xFF in its top byte is enough to set the flag. The asset's drawing relies on
// it: without the flag it copies the picture over the DIB instead of blending.
void mark_alpha(DecodedImage* out) {
  out->alpha = std::any_of(out->pixels.begin(), out->pixels.end(), [](uint32_t p) { return (p >> 24) != 0xFF; });
}

// ---- PNG ------------------------------------------------------------------------------------------
int decode_png(const uint8_t* data, size_t size, DecodedImage* out, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  // libpng's simplified reader wants a zeroed structure with its version set before the first
  // call.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return fail(error, kErrDamaged, img.message);
  // From here libpng holds state for the image, so this early return has to free it; a failed
  // begin has already released its own.
  if (const int e = size_check(img.width, img.height, error)) {
    png_image_free(&img);
    return e;
  }
  // Blue, green, red, alpha bytes: one little-endian 0xAARRGGBB word a pixel.
  img.format = PNG_FORMAT_BGRA;
  out->width = int(img.width);
  out->height = int(img.height);
  out->pixels.assign(size_t(img.width) * img.height, 0);
  // No background is given because the format keeps alpha, and no colour map because the pixels
  // are not indexed. The stride counts bytes here: a 10 pixel wide picture has 40 a row.
  if (!png_image_finish_read(&img, nullptr, out->pixels.data(), int32_t(img.width * 4), nullptr)) {
    const std::string why = img.message;
    png_image_free(&img);
    return fail(error, kErrDamaged, why);
  }
  mark_alpha(out);
  return 0;
}

// ---- JPEG -----------------------------------------------------------------------------------------
struct JpegError {
  // Must stay the first member: the handlers get a pointer to this part and cast it to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool cut_short;  // the data ended before the image (the reader fills the rest in grey)
};
// libjpeg requires that its error exit does not return. The text is formatted first, while the
// decoder it describes still exists; the jump then lands in decode_jpeg_rows, which destroys the
// decoder.
void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  c->err->format_message(c, e->message);
  std::longjmp(e->jump, 1);
}
// Negative levels are warnings, the others trace messages, and nothing is printed for either. At
// the end of the data the memory source warns and supplies an end marker, so decoding runs on to
// the last row; the flag is what lets decode_jpeg_rows still report a failure.
void jpeg_quiet(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(c->err)->cut_short = true;
}

// Only plain values live in this frame across the jump; the pixels vector is the caller's.
int decode_jpeg_rows(jpeg_decompress_struct* c, JpegError* e, const uint8_t* data, size_t size, DecodedImage* out,
                     std::vector<uint8_t>* row, std::string* error) {
  // A library error comes back here with a nonzero value. The point is set before the decoder is
  // created because creating it can fail too.
  if (setjmp(e->jump)) {
    jpeg_destroy_decompress(c);
    return fail(error, kErrDamaged, e->message);
  }
  jpeg_create_decompress(c);
  jpeg_mem_src(c, data, static_cast<unsigned long>(size));
  jpeg_read_header(c, TRUE);
  if (const int r = size_check(c->image_width, c->image_height, error)) {
    jpeg_destroy_decompress(c);
    return r;
  }
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so both kinds are read as CMYK and
  // converted below.
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  // Colour pictures are decoded straight into the pixels (blue, green, red, then an opaque alpha
  // byte: 0xAARRGGBB in memory); CMYK ones go through a row of their own.
  c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(c);
  out->width = int(c->output_width);
  out->height = int(c->output_height);
  out->pixels.assign(size_t(out->width) * out->height, 0);
  // Each call advances output_scanline by the row it read, which also picks the next row's place
  // in the pixels.
  while (!cmyk && c->output_scanline < c->output_height) {
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(out->pixels.data() + size_t(c->output_scanline) * out->width)};
    if (jpeg_read_scanlines(c, rows, 1) != 1) break;
  }
  row->assign(size_t(out->width) * c->output_components, 0);
  while (cmyk && c->output_scanline < c->output_height) {
    const size_t y = c->output_scanline;
    JSAMPROW rows[1] = {row->data()};
    if (jpeg_read_scanlines(c, rows, 1) != 1) break;
    uint32_t* px = out->pixels.data() + y * out->width;
    const uint8_t* s = row->data();
    for (int x = 0; x < out->width; ++x, s += c->output_components) {
      uint32_t r = s[0], g = s[1], b = s[2];
      if (cmyk) {
        // Adobe's inverted CMYK, the form libjpeg hands out: each ink scaled by the key.
        const uint32_t k = s[3];
        // In the inverted form 255 means no ink, so a key of 255 leaves the colour alone and 0
        // gives black. With r = 200 and k = 128 the result is 200 * 128 / 255 = 100.
        r = r * k / 255, g = g * k / 255, b = b * k / 255;
      }
      px[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  jpeg_finish_decompress(c);
  jpeg_destroy_decompress(c);
  return e->cut_short ? fail(error, kErrDamaged, "the image data is cut short") : 0;
}

int decode_jpeg(const uint8_t* data, size_t size, DecodedImage* out, std::string* error) {
  jpeg_decompress_struct c;
  JpegError e;
  // Zeroing matters for the error path: jpeg_destroy_decompress looks at the memory manager
  // pointer, which must be null if creation fails early.
  std::memset(&c, 0, sizeof c);
  std::memset(&e, 0, sizeof e);
  // jpeg_std_error fills in all the handlers, so the two replacements have to follow it. c.err
  // must be set before the decoder is created, as creation can already report errors.
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jpeg_fail;
  e.mgr.emit_message = jpeg_quiet;
  std::vector<uint8_t> row;
  return decode_jpeg_rows(&c, &e, data, size, out, &row, error);
}

// ---- GIF: the first frame on the logical screen ----------------------------------------------------
struct GifInput {
  const uint8_t* data;
  size_t size, at;
};
// Keeps at no greater than size, so the subtraction cannot wrap. With 4 bytes left and 10 asked
// for, it copies 4 and returns 4, and giflib takes the short count as a read error.
int gif_read(GifFileType* g, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(g->UserData);
  const size_t k = std::min(size_t(std::max(n, 0)), in->size - in->at);
  std::memcpy(out, in->data + in->at, k);
  in->at += k;
  return int(k);
}

// The reader's text of an error code (it has none for some codes).
std::string gif_why(int code) {
  const char* t = GifErrorString(code);
  return t ? t : "the image data is damaged";
}

int gif_frame(GifFileType* g, DecodedImage* out, std::string* error) {
  if (const int e = size_check(g->SWidth, g->SHeight, error)) return e;
  out->width = g->SWidth;
  out->height = g->SHeight;
  out->pixels.assign(size_t(out->width) * out->height, 0);  // outside the frame: clear
  // No colour index is negative, so -1 matches no pixel until a graphics control block before the
  // frame names a transparent index.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return fail(error, kErrDamaged, gif_why(g->Error));
    if (type == TERMINATE_RECORD_TYPE) return fail(error, kErrDamaged, "the image holds no frame");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return fail(error, kErrDamaged, gif_why(g->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb;
        // The first byte of an extension block is its length, the content follows it.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read up to the null that ends them, or the next record
      // type would be read from the middle of the extension.
      while (ext)
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return fail(error, kErrDamaged, gif_why(g->Error));
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return fail(error, kErrDamaged, gif_why(g->Error));
    const GifImageDesc& d = g->Image;
    // A frame's own colour table takes precedence over the screen's.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!map) return fail(error, kErrDamaged, "the image has no colours");
    // The frame may still reach past the screen, since the loops below clip it; the limit bounds
    // the line buffer and the number of rows.
    if (d.Width <= 0 || d.Height <= 0 || d.Width > kImageMaxSide || d.Height > kImageMaxSide)
      return fail(error, kErrDamaged, "the frame does not fit the image");
    std::vector<GifPixelType> line(size_t(d.Width));
    // Interlaced rows come in four passes.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      // For an interlaced frame of 10 rows the passes give rows 0, 8, then 4, then 2, 6, then 1,
      // 3, 5, 7, 9, in the order the file stores them.
      for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
        if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return fail(error, kErrDamaged, gif_why(g->Error));
        const int sy = d.Top + y;
        // The clip comes after DGifGetLine because the compressed data is one sequence: a row off
        // the screen has to be decoded to reach the next.
        if (sy < 0 || sy >= out->height) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int sx = d.Left + x;
          const int i = line[x];
          // Skipped pixels keep the clear value they were allocated with.
          if (sx < 0 || sx >= out->width || i == transparent || i >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[i];
          out->pixels[size_t(sy) * out->width + sx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
      }
    }
    mark_alpha(out);
    return 0;
  }
}

int decode_gif(const uint8_t* data, size_t size, DecodedImage* out, std::string* error) {
  GifInput in{data, size, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&in, gif_read, &err);
  if (!g) return fail(error, kErrDamaged, gif_why(err));
  // gif_frame returns from many places without closing the file, so it is closed here whatever the
  // outcome. The input record lives in this frame because giflib reads through it until then.
  const int r = gif_frame(g, out, error);
  DGifCloseFile(g, &err);
  return r;
}

// ---- BMP: the file header, then a packed bitmap the platform decodes --------------------------------
int decode_bmp(const uint8_t* data, size_t size, DecodedImage* out, std::string* error) {
  constexpr size_t kFileHeader = 14;
  // Makes room for the two fields read below, and keeps size - kFileHeader from wrapping in the
  // next test.
  if (size < kFileHeader + 4) return fail(error, kErrDamaged, "the bitmap is cut short");
  uint32_t bits_at = 0, info_size = 0;
  std::memcpy(&bits_at, data + 10, 4);
  std::memcpy(&info_size, data + kFileHeader, 4);
  // The pixels may not start inside the header: with a 40-byte one, bits_at is at least 54.
  if (info_size < 12 || info_size > size - kFileHeader || bits_at > size || bits_at < kFileHeader + info_size)
    return fail(error, kErrDamaged, "the bitmap's header does not fit the file");
  // A header of the old 12-byte form becomes the 40-byte form the decoder reads.
  std::vector<uint8_t> info(data + kFileHeader, data + bits_at);
  if (info_size == 12) {
    uint16_t w = 0, h = 0, planes = 0, bpp = 0;
    std::memcpy(&w, &info[4], 2), std::memcpy(&h, &info[6], 2), std::memcpy(&planes, &info[8], 2),
        std::memcpy(&bpp, &info[10], 2);
    BITMAPINFOHEADER bh{};
    bh.biSize = 40, bh.biWidth = w, bh.biHeight = int16_t(h), bh.biPlanes = planes, bh.biBitCount = bpp;
    // The three-byte entries gain a zero fourth byte behind the new header. A two-colour bitmap's
    // 12 + 6 bytes become 40 + 8.
    std::vector<uint8_t> wide(40);
    std::memcpy(wide.data(), &bh, 40);
    // Its colour table has three bytes an entry.
    for (size_t i = 12; i + 3 <= info.size(); i += 3) wide.insert(wide.end(), {info[i], info[i + 1], info[i + 2], 0});
    info = std::move(wide);
  } else if (info_size < 40) {
    return fail(error, kErrDamaged, "the bitmap's header is of no known form");
  }
  if (info.size() < 40) return fail(error, kErrDamaged, "the bitmap's header is cut short");
  gdi::DibFormat f;
  if (!gdi::dib_parse(reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), DIB_RGB_COLORS, nullptr, &f))
    return fail(error, kErrDamaged, "the bitmap's header is of no known form");
  if (const int e = size_check(f.width, f.height, error)) return e;
  const size_t bits_size = size - bits_at;
  // Only these two forms have rows of a fixed size: a stride of 12 and a height of 2 need 24
  // bytes. Run-length data has no length to foretell, so it is left to the decoder.
  if (f.compression == BI_RGB || f.compression == BI_BITFIELDS) {
    if (f.stride * size_t(f.height) > bits_size) return fail(error, kErrDamaged, "the bitmap's rows are cut short");
  }
  out->width = f.width;
  out->height = f.height;
  std::vector<uint8_t> written;
  if (!gdi::dib_decode_rows(f, data + bits_at, bits_size, 0, f.height, &out->pixels, &written))
    return fail(error, kErrDamaged, "the bitmap's rows cannot be read");
  out->pixels.resize(size_t(f.width) * f.height);
  for (size_t i = 0; i < out->pixels.size(); ++i) {
    // Pixels a run-length stream skips show what lies behind.
    const bool set = written.empty() || (i < written.size() && written[i]);
    // The decoded top byte is not used: a set pixel 0x00123456 becomes 0xFF123456, a skipped one
    // 0. The alpha flag is therefore set only when pixels were skipped.
    out->pixels[i] = set ? (0xFF000000u | (out->pixels[i] & 0xFFFFFF)) : 0;
  }
  mark_alpha(out);
  return 0;
}

}  // namespace

// Looks at the signature alone, each length tested before its bytes are compared. A match does not
// mean the rest can be decoded.
ImageFormat image_format_of(const uint8_t* data, size_t size) {
  if (!data) return kImageUnknown;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return kImagePng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return kImageJpeg;
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return kImageGif;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return kImageBmp;
  return kImageUnknown;
}

const char* image_format_name(ImageFormat f) {
  switch (f) {
    case kImagePng: return "kVuxCfFormat_PNG";
    case kImageJpeg: return "kVuxCfFormat_JPEG";
    case kImageGif: return "kVuxCfFormat_GIF";
    case kImageBmp: return "kVuxCfFormat_BMP";
    default: return "";
  }
}

// The error text is written only on failure, so a caller should go by the returned code.
int image_decode(const uint8_t* data, size_t size, DecodedImage* out, std::string* error) {
  *out = DecodedImage{};
  int r = kErrForeign;
  switch (image_format_of(data, size)) {
    case kImagePng: r = decode_png(data, size, out, error); break;
    case kImageJpeg: r = decode_jpeg(data, size, out, error); break;
    case kImageGif: r = decode_gif(data, size, out, error); break;
    case kImageBmp: r = decode_bmp(data, size, out, error); break;
    default: fail(error, kErrForeign, "the data is in no image format the viewer reads"); break;
  }
  if (r) *out = DecodedImage{};
  return r;
}
