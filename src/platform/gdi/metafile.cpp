// Memory metafiles: a DC that records the drawing calls made on it and plays them back into
// another DC.
//
// Owns: the recordings of open metafile DCs and the closed metafiles (a handle table of their
// own). Each record keeps the call's arguments (copies of the points, DIB bits and source pixels
// it was given) and the recording DC's state as the call saw it: colours, modes, the current
// position, the window mapping, copies of the selected pen and brush, and the clip region.
// Promises:
//  - playing a metafile into a DC draws what the recorded calls drew on the recording DC, in the
//    playing DC's viewport (the recorded window mapping is taken over for each call), and leaves
//    the DC's state as it was;
//  - texts are not recorded (the text calls draw nothing on a recording DC);
//  - nothing a metafile holds refers to an object of the caller: deleting what was selected
//    while recording leaves the metafile whole.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/metafile.h"

namespace gdi {

struct MetaRecord {
  DcState st;
  std::unique_ptr<Pen> pen;
  std::unique_ptr<Brush> brush;
  std::function<BOOL(HDC)> play;
};

struct Metafile {
  int width = 0, height = 0;  // the extent of what was drawn (logical units of the recording)
  std::vector<MetaRecord> records;
  std::vector<HBITMAP> bitmaps;  // source pixels of the recorded transfers
  ~Metafile() {
    for (HBITMAP b : bitmaps) DeleteObject(b);
  }
};

void MetafileDeleter::operator()(Metafile* m) const { delete m; }

namespace {
HandleTable<std::unique_ptr<Metafile>>& metafiles() {
  static HandleTable<std::unique_ptr<Metafile>> t;
  return t;
}
Metafile* metafile_of(HMETAFILE h) {
  auto* p = metafiles().lookup(h.id);
  return p ? p->get() : nullptr;
}
}  // namespace

bool meta_recording(HDC hdc) {
  Dc* d = dc_of(hdc);
  return d && d->kind == DcKind::Meta && d->meta != nullptr;
}

BOOL meta_add(HDC hdc, std::function<BOOL(HDC)> play) {
  Dc* d = dc_of(hdc);
  if (!d || d->kind != DcKind::Meta || !d->meta) return FALSE;
  MetaRecord r;
  r.st = d->st;
  if (Pen* p = pen_of(d->st.pen)) {
    r.pen = std::make_unique<Pen>();
    r.pen->style = p->style;
    r.pen->width = p->width;
    r.pen->color = p->color;
  }
  if (Brush* b = brush_of(d->st.brush)) {
    r.brush = std::make_unique<Brush>();
    r.brush->style = b->style;
    r.brush->color = b->color;
    r.brush->hatch = b->hatch;
    r.brush->mono = b->mono;
    r.brush->pw = b->pw;
    r.brush->ph = b->ph;
    r.brush->pattern = b->pattern;
  }
  r.play = std::move(play);
  d->meta->records.push_back(std::move(r));
  return TRUE;
}

HBITMAP meta_keep_source(HDC hdc, HDC src, int sx, int sy, int sw, int sh) {
  Dc* d = dc_of(hdc);
  Dc* s = dc_of(src);
  if (!d || !d->meta || !s || sw <= 0 || sh <= 0 || sw > 16384 || sh > 16384) return HBITMAP();
  Bitmap* sb = s->kind == DcKind::Memory ? bitmap_of(s->st.bitmap) : nullptr;
  const bool mono = sb && sb->mono();
  HBITMAP copy = CreateBitmap(sw, sh, 1, mono ? 1 : 32, nullptr);
  if (!copy) return HBITMAP();
  HDC tmp = CreateCompatibleDC(HDC());
  HGDIOBJ old = SelectObject(tmp, copy);
  const BOOL ok = old && BitBlt(tmp, 0, 0, sw, sh, src, sx, sy, SRCCOPY);
  if (old) SelectObject(tmp, old);
  DeleteDC(tmp);
  if (!ok) {
    DeleteObject(copy);
    return HBITMAP();
  }
  d->meta->bitmaps.push_back(copy);
  return copy;
}

BOOL meta_play_from(HDC target, HBITMAP source, const std::function<BOOL(HDC, HDC)>& draw) {
  HDC tmp = CreateCompatibleDC(HDC());
  HGDIOBJ old = SelectObject(tmp, source);
  BOOL ok = old ? draw(target, tmp) : FALSE;
  if (old) SelectObject(tmp, old);
  DeleteDC(tmp);
  return ok;
}

namespace {
// The recorded state, applied to the playing DC for one call: the mapping keeps the DC's
// viewport and takes the recorded window.
void apply(HDC hdc, const MetaRecord& r, HPEN* pen, HBRUSH* brush) {
  const DcState& s = r.st;
  SetTextColor(hdc, s.text);
  SetBkColor(hdc, s.bk);
  SetBkMode(hdc, s.bk_mode);
  SetROP2(hdc, s.rop2);
  SetStretchBltMode(hdc, s.stretch_mode);
  SetPolyFillMode(hdc, s.poly_fill);
  if (s.map_mode == MM_ANISOTROPIC) {
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExtEx(hdc, s.win_ext.cx, s.win_ext.cy, nullptr);
  }
  SetWindowOrgEx(hdc, s.win_org.x, s.win_org.y, nullptr);
  MoveToEx(hdc, s.cur.x, s.cur.y, nullptr);
  if (r.pen) {
    auto p = std::make_unique<Pen>(*r.pen);
    *pen = HPEN(add_object(std::move(p)));
    SelectObject(hdc, *pen);
  }
  if (r.brush) {
    auto b = std::make_unique<Brush>(*r.brush);
    *brush = HBRUSH(add_object(std::move(b)));
    SelectObject(hdc, *brush);
  }
  if (s.has_clip) {
    // The recorded clip (device units of the recording DC, whose viewport is the identity)
    // through the recorded window onto the playing DC's device.
    Dc* d = dc_of(hdc);
    Dc rec;
    rec.st = s;
    int n = 0;
    const pixman_box32_t* boxes = s.clip.rects(&n);
    Region rgn;
    for (int i = 0; i < n; ++i) {
      const POINT a = dp_to_lp(&rec, boxes[i].x1, boxes[i].y1), c = dp_to_lp(&rec, boxes[i].x2, boxes[i].y2);
      rgn.unite_rect(lrect_to_drect(d, a.x, a.y, c.x, c.y));
    }
    if (d->st.has_clip) rgn.intersect(d->st.clip);
    d->st.clip = rgn;
    d->st.has_clip = true;
  }
}
}  // namespace

}  // namespace gdi

using namespace gdi;

HDC CreateMetaFileA(LPCSTR file) {
  if (file) return HDC();  // metafiles live in memory only
  HDC h = new_dc(DcKind::Meta, HWND(), false);
  Dc* d = dc_of(h);
  if (!d) return HDC();
  d->meta.reset(new Metafile());
  return h;
}

HMETAFILE CloseMetaFile(HDC hdc) {
  Dc* d = dc_of(hdc);
  if (!d || d->kind != DcKind::Meta || !d->meta) return HMETAFILE();
  std::unique_ptr<Metafile> m(d->meta.release());
  free_dc(hdc);
  return HMETAFILE(metafiles().insert(std::move(m)));
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE mf) {
  Metafile* m = metafile_of(mf);
  Dc* d = dc_of(hdc);
  if (!m || !d || d->kind == DcKind::Meta) return FALSE;
  BOOL all = TRUE;
  for (const MetaRecord& r : m->records) {
    const int saved = SaveDC(hdc);
    HPEN pen{};
    HBRUSH brush{};
    apply(hdc, r, &pen, &brush);
    if (!r.play(hdc)) all = FALSE;
    RestoreDC(hdc, saved);
    if (pen) DeleteObject(pen);
    if (brush) DeleteObject(brush);
  }
  return all;
}

BOOL DeleteMetaFile(HMETAFILE mf) {
  if (!metafile_of(mf)) return FALSE;
  metafiles().remove(mf.id);
  return TRUE;
}

UINT GetMetaFileRecordCount(HMETAFILE mf) {
  Metafile* m = metafile_of(mf);
  return m ? UINT(m->records.size()) : 0;
}
