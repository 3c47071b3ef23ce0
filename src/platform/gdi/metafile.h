// Recording into memory metafiles, for the drawing calls of the software drawing layer: a call
// made on a recording DC is kept (with copies of its data and the DC's state) instead of drawn.
#pragma once

#include <functional>

#include "platform/win32/gdi.h"

namespace gdi {
struct Metafile;
struct MetafileDeleter {
  void operator()(Metafile* m) const;
};

// True when the DC records into a metafile.
bool meta_recording(HDC hdc);
// Keeps a call: `play` repeats it on the playing DC (whose state is then the recording DC's at
// this moment). TRUE when kept.
BOOL meta_add(HDC hdc, std::function<BOOL(HDC)> play);
// A copy of a transfer's source rectangle kept with the recording (monochrome when the source
// is); none when it cannot be had.
HBITMAP meta_keep_source(HDC hdc, HDC src, int sx, int sy, int sw, int sh);
// Runs `draw` with a memory DC holding the kept source selected.
BOOL meta_play_from(HDC target, HBITMAP source, const std::function<BOOL(HDC, HDC)>& draw);
}  // namespace gdi
