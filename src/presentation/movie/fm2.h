// The renderer of the program's internal frame movies: 8-bit frames stored in a movie icon's own
// records, each a key frame or a change against the frame before, with colour tables and
// optional masks. A movie display object opens it, asks for a target frame and draws it.
//
// Owns: the renderer state (the header record, the image and mask bitmaps, the prepared colour
// tables, the last decoded frame) and the movie records' stored layout.
// Promises:
// - every offset, size, count and table number read from the movie's records is checked against
//   the record that holds it before anything is read; a frame that does not fit ends the rendering
//   with 5000 and the last good frame stays in the bitmap;
// - rendering the target frame that was decoded last decodes nothing; a later target decodes only
//   the frames in between unless a key frame lies between them;
// - a failed rendering answers the record manager's error (or 5000), never a made-up code.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"

// Where the movie's records come from: record 1 is the header, the frames name the others by
// their index. `load` lends a record's bytes until `release`; null (and *error) when it cannot.
struct FmRecords {
  const uint8_t* (*load)(void* user, int index, uint32_t* size, int32_t* error) = nullptr;
  void (*release)(void* user, int index) = nullptr;
  void (*prefetch)(void* user, int index) = nullptr;
  void* user = nullptr;
};

// Header fields (offsets in record 1).
inline constexpr int kFmTableCount = 4, kFmTableSize = 6, kFmFrameTable = 8, kFmTemplate = 16, kFmFirstTable = 20,
                     kFmPaletteHash = 26, kFmIndexTables = 30, kFmHeaderMin = 34;
inline constexpr int kFmFrameEntry = 32;
enum : uint8_t { kFmPixelsRle = 0x01, kFmMaskRle = 0x02, kFmKeyFrame = 0x40 };
// Inks of the movie icon (property 0x020505E0).
enum { kFmInkKeyColour = 0, kFmInkStoredMask = 1, kFmInkCopy = 3 };

struct FmFrame {
  uint8_t flags = 0;
  RECT changed{};
  uint16_t table = 0;
  uint16_t pixels_index = 0;
  int32_t pixels_offset = 0, pixels_size = 0;
  uint16_t mask_index = 0;
  int32_t mask_size = 0;
};

struct FrameMovie {
  FmRecords records;
  const uint8_t* header = nullptr;
  uint32_t header_size = 0;
  int ink = 0;
  bool black_key = false;
  bool transparent_copy = false;
  int width = 0, height = 0;
  int32_t frame_count = 0;
  bool loops = false;
  uint16_t tables = 0, table_size = 0;
  HBITMAP image{}, mask{};
  // Prepared colour tables (BITMAPINFOHEADER + 256 quads), by table number; empty until used.
  std::vector<std::vector<uint8_t>> image_tables, mask_tables;
  int32_t last_decoded = -1;
  int32_t target = 0;
  int32_t decoded_count = 0;  // frames decoded since open (for tests and the benchmark)
};

// Start-up: the driver test (masks are always one-bit bitmaps here); always succeeds.
bool fm2_init();
void fm2_term();
// Opens a movie on its records for drawing into DCs like `dc`: 0 on success (the renderer state
// filled), else 5000 for a damaged or foreign header, 8 without memory, or the records' error;
// nothing is kept on failure.
int32_t fm2_open(FrameMovie* fm, const FmRecords& records, HDC dc, int ink, bool black_key, bool transparent_copy,
                 int32_t frame_count, bool loops);
void fm2_close(FrameMovie* fm);
// The frame descriptor n (0-based); false when it lies outside the header record.
bool fm2_frame(const FrameMovie* fm, int32_t n, FmFrame* out);
// The first frame that rendering `target` decodes.
int32_t fm2_frame_range(const FrameMovie* fm, int32_t target);
// Decodes up to fm->target, giving the sound player its poll after each frame; 0 when the target
// frame is in the image bitmap, else the error.
int32_t fm2_render(FrameMovie* fm, HDC dc);
// The union of the changed rectangles of the frames that rendering the target would decode.
bool fm2_frame_bounds(const FrameMovie* fm, RECT* out);
// Renders and copies the movie with its ink into `object` (its top-left is the movie's), only
// within `area` when given; 0 or the rendering's error (the last good frame is drawn then).
int32_t fm2_draw(FrameMovie* fm, HDC dc, const RECT& object, const RECT* area);
// Loads and releases the records of the frame after the target so that the cache holds them.
void fm2_preload_next(FrameMovie* fm);

// Records of a movie icon's data chunk (node property 35), for fm2_open; the holder is filled and
// must outlive the movie. False when the icon has no chunk.
struct FmChunkRecords {
  MemHandle chunk{};
  std::vector<MemHandle> loaded;  // by index, null when not loaded
};
bool fm2_chunk_records(int32_t icon, FmChunkRecords* holder, FmRecords* out);
void fm2_chunk_records_free(FmChunkRecords* holder);
// Opens the movie of an icon with the icon's ink and key colour options.
int32_t fm2_open_icon(FrameMovie* fm, int32_t icon, FmChunkRecords* holder, HDC dc, bool transparent_copy,
                      int32_t frame_count, bool loops);
