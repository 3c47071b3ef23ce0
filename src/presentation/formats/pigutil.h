// Picture utilities: the drawing entry points other modules call with stored pictures.
//
// Owns: the composition table (drawing through the bitmap cache, with a memory budget), the
// highlight table (the inverted rendition of a picture), the conversions of a picture into a
// device bitmap, a device-independent bitmap or a memory metafile, the button-face draws and the
// off-screen device-context helpers.
// Promises:
//  - a cached draw gives the pixels a direct draw gives; a picture held whole in the cache is
//    drawn without loading its record;
//  - a run that accounts memory never spends more than its budget: it answers 20 before loading
//    what the budget cannot pay for, and writes back what it spent;
//  - the DC's window origin and the tint colour are as they were when a call returns;
//  - a failed conversion returns no handle and leaves no GDI object behind.
#pragma once

#include <cstdint>

#include "foundation/memhandle.h"
#include "presentation/formats/pig.h"
#include "presentation/formats/pigdraw.h"
#include "presentation/image/bmcache.h"

// Media failures of picture runs.
enum : int { kPigMediaNoMemory = 23, kPigMediaMissing = 24, kPigMediaDamaged = 25, kPigMediaNoFile = 26 };
int pig_media_error(int code);

// Request flags of a cached draw.
enum : uint16_t { kPigCacheAccount = 1, kPigCacheKeep = 2, kPigCacheUnloadMedia = 4 };

struct PigCacheRequest {
  int slot = 0;              // the picture's record file slot
  uint16_t number = 0;       // its record number (the cache key is the record id)
  HDC dc{};                  // none: prepare only
  const POINT* origin = nullptr;  // where the bounds' top-left lands (device); none: the frame's
  PigClipFn clip = nullptr;
  PigEndFn invalidate = nullptr;
  PigHandler text = nullptr, ole = nullptr, media = nullptr;
  intptr_t value = 0;
  void* user = nullptr;
  uint32_t* budget = nullptr;  // bytes the run may spend (with kPigCacheAccount)
  uint16_t flags = 0;
  int32_t owner_icon = 0;
  // A prepare-only run (no DC) hands each media op to this holder of the media: it preloads
  // (kPigCacheAccount) or unloads (kPigCacheUnloadMedia) what the op names for the owner icon;
  // its answer is a media code (pig_media_error maps a failure). None: media ops are counted only.
  // `full`: the run also keeps its bitmaps (kPigCacheKeep), the media holder's full flag.
  int (*media_prepare)(PigReader* r, int unload, int full, int32_t owner_icon) = nullptr;
};

// How the composition reaches the records: the picture and bitmap records by (slot, number) and
// their unpacked sizes. The default is the record manager.
struct PigCacheRecords {
  MemHandle (*load)(int slot, uint16_t number) = nullptr;
  void (*release)(int slot, uint16_t number) = nullptr;
  uint32_t (*unpacked_size)(int slot, uint16_t number) = nullptr;
  void (*discard)(int slot, uint16_t number) = nullptr;  // drops an idle record from memory
  int (*last_error)() = nullptr;                          // the loader's error after a failed load
};
void pig_set_cache_records(const PigCacheRecords& r);
const PigCacheRecords& pig_cache_records();

int pig_draw_cached(const PigCacheRequest& rq);

// A display icon's picture prepared ahead of drawing, or released: mode 1 loads its records,
// mode 3 also builds and keeps its cached bitmaps, both paying from `budget` (a run that does not
// fit answers 20); mode 4 unloads its media and drops its bitmaps from the cache. 0 on success.
int pig_preload_picture(int slot, uint16_t number, int mode, int32_t icon, int64_t* budget);

// The standard draw of a picture (texts of its own, no OLE or media objects in this program).
int pig_draw_record(MemHandle picture, int slot, HDC dc, int keep_origin, const POINT* origin);

// The inverted rendition used to highlight a display: drawn twice, the screen is as before.
int pig_draw_highlight(HDC dc, MemHandle picture, int slot, intptr_t value, int x_offset, int y_offset);

// A screen-compatible bitmap of the picture's bounds (filled white, the picture drawn with its
// bounds' top-left at (0, 0)); the palette is selected and realised when given. None on failure.
HBITMAP pig_to_bitmap(MemHandle picture, int slot, HPALETTE palette);
// The same as a device-independent bitmap block; none on failure.
MemHandle pig_to_dib(MemHandle picture, int slot, HPALETTE palette);

// A picture as a memory metafile: a `MetafilePicture` block of 16 bytes {kind (i32, 1), width,
// height, metafile handle}; the picture's texts are not recorded. None on failure.
inline constexpr uint32_t kMetafilePictureSize = 16;
MemHandle pig_to_metafile(MemHandle picture, int slot);
// Recording a metafile of a width and height: the recording DC (none on failure), then the
// `MetafilePicture` of what was drawn (none on failure); freeing one (1, also for none).
struct MetafileState {
  int width = 0, height = 0;
  HDC dc{};
};
HDC metafile_begin(MetafileState* state, int width, int height);
MemHandle metafile_end(MetafileState* state);
int metafile_free(MemHandle picture);
// The metafile of a `MetafilePicture` block and its size; none for another block.
HMETAFILE metafile_handle(MemHandle picture, int* width, int* height);

// Off-screen drawing: a memory DC holding a screen-compatible bitmap filled with white (none on
// failure), closed again; part of it stretched onto another DC (COLORONCOLOR, SRCCOPY).
HDC offscreen_open(OffscreenDC* state, int width, int height);
void offscreen_close(OffscreenDC* state);
void offscreen_stretch_to(const OffscreenDC* state, HDC dc, const RECT& src, const RECT& dst);
// The logical rectangle mapped onto the device rectangle (anisotropic), and back to text mapping
// with both origins at 0.
void dc_set_mapping(HDC dc, const RECT& device, const RECT& logical);
void dc_reset_mapping(HDC dc);

// Button faces: a DC whose origin is the face's top-left. The picture's bounds land at the picture
// rectangle less the face's top-left, clipped to the face unless the request brings a clip
// callback (`request` may be null: the standard text handler); the same through the cached
// composition; and the picture at its natural size with its `src` part stretched onto the face.
int pig_draw_in_face(HDC dc, MemHandle picture, int slot, const RECT& face, const RECT& pic,
                     const PigDrawRequest* request);
int pig_draw_cached_in_face(HDC dc, const RECT& face, const RECT& pic, PigCacheRequest request);
int pig_draw_scaled_in_face(HDC dc, MemHandle picture, int slot, const RECT& face, const RECT& src);
