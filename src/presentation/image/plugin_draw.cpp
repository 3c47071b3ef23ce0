// The drawing services the plug-in host reaches through the presentation's services table.
#include "presentation/image/plugin_draw.h"

#include <cstring>

#include "foundation/services.h"
#include "presentation/formats/pigutil.h"
#include "presentation/image/dibutil.h"
#include "presentation/image/palette.h"
#include "storage/records/recmgr.h"

namespace {

// Adapts the image layer's mask, picture and palette functions to the plain signatures of the
// presentation's services table. Raw plug-in pointers and 32-bit handle values come in, are
// checked or wrapped, and are passed on. Failure comes back as an error number, false or an empty
// handle, and the piece is looked up at the time of each call that needs it.
constexpr int kNoMemory = 8;

// The parts of a DIB that a plug-in holds as a header and separate pixels; false when the header
// is no DIB header the drawing layer reads.
bool parts_of(const void* info, const void* bits, DibParts* out) {
  *out = DibParts{};
  if (!info || !bits) return false;
  BITMAPINFOHEADER h;
  // Copying the header out avoids relying on the alignment of the plug-in's pointer.
  std::memcpy(&h, info, sizeof h);
  if (h.biSize < 40 || h.biSize > 124 || h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 ||
      h.biHeight > 32767 || h.biHeight < -32767 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
    return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  out->h = h;
  out->table = static_cast<const uint8_t*>(info) + h.biSize;
  out->table_bytes = dib_color_table_size(h);
  out->bits = static_cast<const uint8_t*>(bits);
  BITMAPINFOHEADER plain = h;
  // Clearing the stated image size makes dib_image_size work without the plug-in's own figure.
  plain.biSizeImage = 0;
  out->bits_bytes = dib_image_size(plain);
  return true;
}

int mask(const void* info, const void* bits, uint32_t size, int flood, int transparent_white, MemHandle* out) {
  *out = MemHandle{};
  DibParts d;
  // With separate pixels `size` is not used; without them `info` is one block of `size` bytes
  // holding everything.
  const bool ok = bits ? parts_of(info, bits, &d) : dib_parts(static_cast<const uint8_t*>(info), size, &d);
  if (!ok) return kNoMemory;
  const COLORREF white = RGB(255, 255, 255);
  if (flood) return dib_mask_by_flood_fill(d, out, white, transparent_white ? RGB(0, 0, 0) : white);
  return dib_mask_by_key_color(d, out, white, !transparent_white);
}

int current_slot() { return script_services().current_piece_slot(); }

MemHandle picture_dib(int slot, uint16_t record, uint32_t palette) {
  // `pic` lives until the return, so the record stays in use during the conversion.
  RecordUse pic(rec_id(slot, record));
  if (!pic) return MemHandle{};
  return pig_to_dib(pic.handle(), slot, HPALETTE(palette));
}

MemHandle picture_metafile(int slot, uint16_t record) {
  RecordUse pic(rec_id(slot, record));
  if (!pic) return MemHandle{};
  return pig_to_metafile(pic.handle(), slot);
}

uint32_t current_copy() {
  // Either branch yields a handle that belongs to the caller, never the current palette itself.
  if (HPALETTE cur = get_current_palette()) return palette_copy(cur).id;
  HPALETTE made{};
  palette_get_piece_default(current_slot(), &made);
  return made.id;
}

bool make_current(uint32_t palette, int take, int flags) {
  const HPALETTE h(palette);
  if (!palette || palette_entry_count(h) <= 0) return false;
  palette_set_current(h, flags, take != 0);
  // Without `take` a copy should have become current, so finding `h` itself there counts as
  // failure.
  return get_current_palette() != HPALETTE{} && (take || get_current_palette() != h);
}

}  // namespace

void plugin_draw_services_fill(PresentationServices* s) {
  s->dib_mask = mask;
  s->dc_bitmap_dib = [](uint32_t dc) { return dib_from_dc_bitmap(HDC(dc)); };
  s->picture_dib = picture_dib;
  s->picture_metafile = picture_metafile;
  s->palette_current = [] { return get_current_palette().id; };
  s->palette_current_copy = current_copy;
  s->palette_make_current = make_current;
  s->palette_piece_default = [] { palette_reset_piece_default(current_slot()); };
}
