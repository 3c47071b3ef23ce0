// Drawing stored pictures into a device context: attribute ops replayed into a graphic style,
// shapes, the colour table and palette index map, and bitmaps with masks by ink mode. Texts, OLE
// objects and media objects inside a picture are drawn by handlers the caller supplies.
//
// Owns: the attribute table (which other picture walks start from), the drawing table, the tint
// colour and the low-memory callback.
// Promises: the DC's window origin is restored after a draw unless the keep-origin flag asks
// otherwise; the shared drawing table's object entries are put back before `pig_draw` returns; a
// bitmap whose header, rows or mask do not lie inside its op (or its bitmap record) ends the run
// with 11 and draws nothing of it.
#pragma once

#include "presentation/formats/pig.h"
#include "presentation/image/shapes.h"

struct PigDrawRequest {
  HDC dc{};
  int keep_origin = 0;
  MemHandle picture{};
  int slot = 0;
  const POINT* origin = nullptr;  // where the bounds' top-left lands (device), none: the frame's
  PigClipFn clip = nullptr;
  PigEndFn end = nullptr;
  intptr_t value = 0;
  PigHandler text = nullptr, ole = nullptr, media = nullptr;
  PigDataFn data = nullptr;
  void* user = nullptr;
};

int pig_draw(const PigDrawRequest& req);

// The tint colour handed to every shape of a draw (white at start); returns the previous one.
COLORREF pig_get_tint_colour();
COLORREF pig_set_tint_colour(COLORREF c);
// Called when the drawing layer refuses a bitmap; answers whether anything was freed.
void pig_set_lowmem_callback(int (*fn)());

// The drawing table every picture run draws through (the picture utilities build their
// composition and highlight tables from it and call into it).
PigHandlerTable& pig_drawing_table();

// The attribute handlers (fill, pen, colours, patterns, ink, style bytes, palette map, colour
// table) on an otherwise empty table.
const PigHandlerTable& pig_attribute_table();
// The run's style as drawing starts it (ink mode 0).
void pig_style_init(GraphicStyle* s);

// Loads the bitmap record of op 96 (record number from offset 10, the picture's slot); null with
// *missing set when it cannot be had. Installed by whoever owns record loading (tests may install
// their own); the default finds nothing.
struct PigRecordAccess {
  MemHandle (*load)(int slot, uint16_t number) = nullptr;
  void (*release)(int slot, uint16_t number) = nullptr;
};
void pig_set_record_access(const PigRecordAccess& a);
const PigRecordAccess& pig_record_access();

// A bitmap inside a block: its header, the colour count, the rows and their byte count, bounded
// by the block. False when it does not fit.
struct PigDib {
  const uint8_t* header = nullptr;
  const uint8_t* bits = nullptr;
  uint32_t bits_size = 0;
  int width = 0, height = 0, bpp = 0, compression = 0, colours = 0;
};
bool pig_dib_at(const uint8_t* base, uint64_t avail, uint32_t table_bytes, PigDib* out);
// The bitmap and mask of op 96 / 101 with their rectangles; 0, 11 (damaged) or 15 (no record).
struct PigBitmapOp {
  PigDib image, mask;
  bool has_mask = false;
  RECT src{}, dst{};
  MemHandle record{};  // op 96: the loaded bitmap record (release with pig_bitmap_op_done)
  uint16_t record_number = 0;
};
int pig_bitmap_op(PigReader* r, PigBitmapOp* out, bool load_record);
void pig_bitmap_op_done(PigReader* r, PigBitmapOp* op);
// Draws a bitmap op's image (and mask) into the run's DC by the style's ink mode.
int pig_draw_bitmap(PigReader* r, PigBitmapOp& op);
