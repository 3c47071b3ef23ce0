// The frame movie renderer (see fm2.h).
#include "presentation/movie/fm2.h"

#include <algorithm>
#include <cstring>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/fieldgrp.h"

namespace {

// Decodes a movie's frames into one bitmap that persists between calls and copies it to the screen
// with the movie's ink. fm2_open borrows the header record, creates the bitmaps and prepares
// colour tables; the caller then sets target and calls fm2_draw, which renders the frames still
// needed and blits. last_decoded ties these steps together: it tells which frame the bitmaps hold
// and so where decoding may resume. The chunk functions at the end supply the records from an
// icon's data, and their holder must stay alive until fm2_close.
constexpr int kInfoBytes = 40 + 256 * 4;
// Keeps a bitmap within 4096 x 4096, about 16.8 million pixels.
constexpr int kMaxSide = 4096;

// Subtracts rather than adding offset and size, so huge values cannot wrap round. With limit 100
// and offset 90, size 20 fails because only 10 bytes remain.
bool fits(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// A BITMAPINFOHEADER of the movie's size with 256 entries after it.
std::vector<uint8_t> info_for(const FrameMovie* fm) {
  std::vector<uint8_t> b(size_t(kInfoBytes), 0);
  le::put32(b.data(), 40);
  le::put32(b.data() + 4, uint32_t(fm->width));
  // A positive height means rows run from the bottom up, the only order RLE8 bitmaps may have.
  le::put32(b.data() + 8, uint32_t(fm->height));
  le::put16(b.data() + 12, 1);
  le::put16(b.data() + 14, 8);
  // Always 256, even for a shorter stored table, because the buffer has room for all of them.
  // Compression and data size stay 0 until set_rows fills them in.
  le::put32(b.data() + 32, 256);
  return b;
}

// A COLORREF keeps red in its low byte while a quad starts with blue, so 0x0000FF, pure red,
// becomes 0, 0, 255, 0.
void put_quad(uint8_t* q, COLORREF c) {
  q[0] = uint8_t(c >> 16);  // blue
  q[1] = uint8_t(c >> 8);
  q[2] = uint8_t(c);
  q[3] = 0;
}

// The colour tables of table t: the image table from the stored quads, and the mask table from
// the key colour (ink 0) or for the stored masks (ink 1). False when the table is not inside the
// header.
bool prepare_table(FrameMovie* fm, uint16_t t) {
  if (t >= fm->tables) return false;
  // An empty entry means not prepared yet; a filled one is reused for every later frame.
  if (t < fm->image_tables.size() && !fm->image_tables[t].empty()) return true;
  const uint32_t first = le::u32(fm->header + kFmFirstTable);
  // Worked out in 64 bits so that a large table number cannot wrap. With the first table at 100
  // and 1024 bytes each, table 2 starts at 2148.
  const uint64_t at = uint64_t(first) + uint64_t(t) * fm->table_size;
  if (!fits(at, fm->table_size, fm->header_size)) return false;
  if (fm->image_tables.size() <= t) fm->image_tables.resize(size_t(t) + 1);
  if (fm->mask_tables.size() <= t) fm->mask_tables.resize(size_t(t) + 1);
  std::vector<uint8_t> image = info_for(fm);
  // A table of 64 bytes gives 16 entries; the remaining 240 stay black.
  const int entries = std::min(fm->table_size / 4, 256);
  std::memcpy(image.data() + 40, fm->header + at, size_t(entries) * 4);
  if (fm->mask) {
    std::vector<uint8_t> mask = info_for(fm);
    // The mask marks transparent pixels with `other` and drawn pixels with `key`. With a white
    // key, transparent is black and drawn is white; with a black key it is the reverse. blit picks
    // its raster operations to match.
    const COLORREF key = fm->black_key ? 0x000000 : 0xFFFFFF, other = fm->black_key ? 0xFFFFFF : 0x000000;
    for (int i = 0; i < 256; ++i) {
      COLORREF c = key;
      if (fm->ink == kFmInkKeyColour) {
        const uint8_t* q = image.data() + 40 + 4 * i;
        const COLORREF rgb = COLORREF(q[2]) | COLORREF(q[1]) << 8 | COLORREF(q[0]) << 16;
        // Entries past the stored ones are zero and would pass for a black key, so they are never
        // counted as transparent.
        c = i < entries && rgb == key ? other : key;
      } else if (i == 0) {
        // In a stored mask index 0 is transparent and every other index is drawn.
        c = other;
      }
      put_quad(mask.data() + 40 + 4 * i, c);
    }
    fm->mask_tables[t] = std::move(mask);
  }
  fm->image_tables[t] = std::move(image);
  return true;
}

// Sets a bitmap's rows from frame data of a size (RLE8 or plain 8-bit rows) with a table.
bool set_rows(HDC dc, HBITMAP bm, std::vector<uint8_t>& table, const uint8_t* bits, uint32_t size, bool rle,
              int width, int height) {
  // An RLE stream of no bytes is damaged; given as size 0 it would leave the decoder to guess.
  if (rle && size == 0) return false;
  // Written on every call because one table can serve both RLE and plain frames.
  le::put32(table.data() + 16, rle ? BI_RLE8 : BI_RGB);
  le::put32(table.data() + 20, rle ? size : 0);
  // Plain rows are padded to 4 bytes: width 5 takes 8 bytes, so 10 rows need 80. The length of RLE
  // data cannot be foretold this way.
  if (!rle && uint64_t(size) < uint64_t((width + 3) & ~3) * uint64_t(height)) return false;
  // The bitmap is not cleared first, since a change frame builds on what the frame before left
  // there.
  return SetDIBits(dc, bm, 0, UINT(height), bits, reinterpret_cast<const BITMAPINFO*>(table.data()),
                   DIB_RGB_COLORS) != 0;
}

// Borrows a record for the length of a scope, so every early return in decode_frame gives it back.
// It keeps a reference to the records, which must outlive it.
struct Lent {
  const FmRecords& r;
  int index;
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  int32_t error = 0;
  Lent(const FmRecords& records, int i) : r(records), index(i) { p = r.load(r.user, i, &size, &error); }
  ~Lent() {
    if (p) r.release(r.user, index);
  }
};

// Decodes one frame into the bitmaps, the mask before the image. It does not touch last_decoded;
// fm2_render moves that on after a success.
int32_t decode_frame(FrameMovie* fm, HDC dc, int32_t n) {
  FmFrame f;
  if (!fm2_frame(fm, n, &f) || !prepare_table(fm, f.table)) return kErrDamaged;
  Lent pixels(fm->records, f.pixels_index);
  // The loader's own error goes first; a loader that left it at 0 counts as a missing record.
  if (!pixels.p) return pixels.error ? pixels.error : kErrMissingRecord;
  // Signs are tested before the casts, because a negative number would turn into a huge unsigned
  // one.
  if (f.pixels_offset < 0 || f.pixels_size < 0 || !fits(uint32_t(f.pixels_offset), uint32_t(f.pixels_size), pixels.size))
    return kErrDamaged;
  const uint8_t* bits = pixels.p + f.pixels_offset;
  const bool rle = (f.flags & kFmPixelsRle) != 0;
  if (fm->mask) {
    std::vector<uint8_t>& mt = fm->mask_tables[f.table];
    // A stored mask comes from a record of its own and starts at its first byte. With the key
    // colour ink, the frame's pixels are decoded a second time through the mask table, which turns
    // each index straight into transparent or drawn.
    if (fm->ink == kFmInkStoredMask) {
      Lent mask(fm->records, f.mask_index);
      if (!mask.p) return mask.error ? mask.error : kErrMissingRecord;
      if (f.mask_size < 0 || uint32_t(f.mask_size) > mask.size) return kErrDamaged;
      if (!set_rows(dc, fm->mask, mt, mask.p, uint32_t(f.mask_size), (f.flags & kFmMaskRle) != 0, fm->width, fm->height))
        return kErrDamaged;
    } else if (!set_rows(dc, fm->mask, mt, bits, uint32_t(f.pixels_size), rle, fm->width, fm->height)) {
      return kErrDamaged;
    }
  }
  if (!set_rows(dc, fm->image, fm->image_tables[f.table], bits, uint32_t(f.pixels_size), rle, fm->width, fm->height))
    return kErrDamaged;
  ++fm->decoded_count;
  return 0;
}

// The system's transparent copy: the pixels of the key colour are left out. A mask is made from
// the image (the key colour gives its 1 bits), the target keeps its pixels there, and the image
// with the key colour's pixels cleared is merged in.
void transparent_copy(HDC dc, HDC src, int x, int y, int w, int h, int sx, int sy, COLORREF key) {
  HDC m = CreateCompatibleDC(dc), t = CreateCompatibleDC(dc);
  HBITMAP mb = CreateBitmap(w, h, 1, 1, nullptr), tb = CreateCompatibleBitmap(dc, w, h);
  // If one of the four could not be made nothing is drawn, and the code below frees those that
  // were.
  if (m && t && mb && tb) {
    HGDIOBJ om = SelectObject(m, mb), ot = SelectObject(t, tb);
    // Copying colour to a one-bit bitmap sets the pixels equal to the source's background colour
    // to 1 and all others to 0. Setting the key as background therefore makes the mask.
    const COLORREF sb = SetBkColor(src, key);
    BitBlt(m, 0, 0, w, h, src, sx, sy, SRCCOPY);
    SetBkColor(src, sb);
    BitBlt(t, 0, 0, w, h, src, sx, sy, SRCCOPY);
    // In the other direction 0 bits take the text colour and 1 bits the background colour. Black
    // and white are set so that the mask works as plain zeros and ones.
    const COLORREF tt = SetTextColor(t, 0x000000), tk = SetBkColor(t, 0xFFFFFF);
    BitBlt(t, 0, 0, w, h, m, 0, 0, 0x00220326);  // the target and not the mask: key pixels black
    SetTextColor(t, tt);
    SetBkColor(t, tk);
    const COLORREF dt = SetTextColor(dc, 0x000000), db = SetBkColor(dc, 0xFFFFFF);
    // Blackens the target where the image will show and keeps it at key pixels; the OR that
    // follows adds the image, which is black at those pixels.
    BitBlt(dc, x, y, w, h, m, 0, 0, SRCAND);
    SetTextColor(dc, dt);
    SetBkColor(dc, db);
    BitBlt(dc, x, y, w, h, t, 0, 0, SRCPAINT);
    // A bitmap still selected into a DC cannot be deleted, so the old ones go back first.
    SelectObject(m, om);
    SelectObject(t, ot);
  }
  if (mb) DeleteObject(mb);
  if (tb) DeleteObject(tb);
  if (m) DeleteDC(m);
  if (t) DeleteDC(t);
}

// The copy of the movie's image (and mask) into a DC, at the object's place, for one area.
void blit(FrameMovie* fm, HDC dc, const RECT& object, const RECT& a) {
  HDC src = CreateCompatibleDC(dc);
  if (!src) return;
  // sx and sy are places inside the movie: with the object at 100 and the area starting at 130, sx
  // is 30.
  const int w = a.right - a.left, h = a.bottom - a.top, sx = a.left - object.left, sy = a.top - object.top;
  HGDIOBJ old = SelectObject(src, fm->image);
  // Tested before the ink, so the transparent copy wins whichever ink is set.
  if (fm->transparent_copy) {
    transparent_copy(dc, src, a.left, a.top, w, h, sx, sy, fm->black_key ? 0x000000 : 0xFFFFFF);
  } else if ((fm->ink == kFmInkKeyColour || fm->ink == kFmInkStoredMask) && fm->mask) {
    const COLORREF ot = SetTextColor(dc, 0x000000), ob = SetBkColor(dc, 0xFFFFFF);
    SelectObject(src, fm->mask);
    // With a white key, OR turns drawn pixels white and AND then puts the image there, while
    // transparent pixels pass through both steps unchanged if the image is white there. A black
    // key does the same with AND first, then OR.
    BitBlt(dc, a.left, a.top, w, h, src, sx, sy, fm->black_key ? SRCAND : SRCPAINT);
    SetTextColor(dc, ot);
    SetBkColor(dc, ob);
    SelectObject(src, fm->image);
    BitBlt(dc, a.left, a.top, w, h, src, sx, sy, fm->black_key ? SRCPAINT : SRCAND);
  } else {
    BitBlt(dc, a.left, a.top, w, h, src, sx, sy, fm->ink == kFmInkCopy ? SRCCOPY : 0x00990066);
  }
  SelectObject(src, old);
  DeleteDC(src);
}

}  // namespace

bool fm2_init() { return true; }
void fm2_term() {}

bool fm2_frame(const FrameMovie* fm, int32_t n, FmFrame* out) {
  if (!fm->header || n < 0) return false;
  const uint32_t table = le::u32(fm->header + kFmFrameTable);
  // Entries are 32 bytes, so with the table at 200 frame 3 starts at 296. n is known not to be
  // negative here.
  const uint64_t at = uint64_t(table) + uint64_t(uint32_t(n)) * kFmFrameEntry;
  if (!fits(at, kFmFrameEntry, fm->header_size)) return false;
  const uint8_t* e = fm->header + at;
  out->flags = e[0];
  out->changed = RECT{le::i16(e + 2), le::i16(e + 4), le::i16(e + 6), le::i16(e + 8)};
  out->table = le::u16(e + 10);
  out->pixels_index = le::u16(e + 12);
  // Offsets and sizes are handed on as stored; decode_frame checks them against the record they
  // refer to.
  out->pixels_offset = le::i32(e + 14);
  out->pixels_size = le::i32(e + 18);
  out->mask_index = le::u16(e + 22);
  out->mask_size = le::i32(e + 28);
  return true;
}

int32_t fm2_open(FrameMovie* fm, const FmRecords& records, HDC dc, int ink, bool black_key, bool transparent_copy,
                 int32_t frame_count, bool loops) {
  *fm = FrameMovie{};
  fm->records = records;
  int32_t error = 0;
  // Stays borrowed until fm2_close, because frame entries and colour tables are read straight from
  // it.
  fm->header = records.load(records.user, 1, &fm->header_size, &error);
  if (!fm->header) return error ? error : kErrMissingRecord;
  // fm2_close copes with a half-filled state, so each failure after this point frees just what
  // exists.
  auto fail = [&](int32_t e) {
    fm2_close(fm);
    return e;
  };
  if (fm->header_size < kFmHeaderMin) return fail(kErrDamaged);
  fm->tables = le::u16(fm->header + kFmTableCount);
  fm->table_size = le::u16(fm->header + kFmTableSize);
  const uint32_t tpl = le::u32(fm->header + kFmTemplate);
  // 1024 bytes are 256 quads of 4. The 12 bytes at the template cover the height field read at
  // offset 8.
  if (fm->tables == 0 || fm->table_size == 0 || fm->table_size > 1024 || !fits(tpl, 12, fm->header_size))
    return fail(kErrDamaged);
  fm->width = le::i16(fm->header + tpl + 4);
  fm->height = le::i16(fm->header + tpl + 8);
  if (fm->width <= 0 || fm->height <= 0 || fm->width > kMaxSide || fm->height > kMaxSide) return fail(kErrDamaged);
  fm->ink = ink;
  fm->black_key = black_key;
  fm->transparent_copy = transparent_copy;
  // At least one frame, plus one more when looping: 10 frames become 11.
  fm->frame_count = std::max(frame_count, 1) + (loops ? 1 : 0);
  fm->loops = loops;
  fm->image = CreateCompatibleBitmap(dc, fm->width, fm->height);
  if (!fm->image) return fail(kErrOutOfMemory);
  // With the transparent copy, blit makes a mask on each draw, so the key colour ink needs none
  // here.
  const bool need_mask = ink == kFmInkStoredMask || (ink == kFmInkKeyColour && !transparent_copy);
  if (need_mask) {
    // Must exist before prepare_table runs, which builds mask tables only when there is a mask.
    fm->mask = CreateBitmap(fm->width, fm->height, 1, 1, nullptr);
    if (!fm->mask) return fail(kErrOutOfMemory);
  }
  // Up to five tables are prepared now and a bad one fails the opening; later ones wait until a
  // frame asks for them.
  for (uint16_t t = 0; t < std::min<uint16_t>(fm->tables, 5); ++t)
    if (!prepare_table(fm, t)) return fail(kErrDamaged);
  fm2_preload_next(fm);
  return 0;
}

void fm2_close(FrameMovie* fm) {
  if (fm->image) DeleteObject(fm->image);
  if (fm->mask) DeleteObject(fm->mask);
  if (fm->header && fm->records.release) fm->records.release(fm->records.user, 1);
  // The record functions survive the reset. All handles are null afterwards, so closing twice
  // frees nothing twice.
  const FmRecords keep = fm->records;
  *fm = FrameMovie{};
  fm->records = keep;
}

int32_t fm2_frame_range(const FrameMovie* fm, int32_t target) {
  // Walks back from the target to the nearest frame decoding can start at. After frame 4, target 9
  // starts at 5, or at 7 if that is a key frame. Going back from 9 to 3 ignores the bitmap and
  // looks for a key frame, down to frame 0. The -1 before any decoding is never met.
  const int32_t after_last = fm->last_decoded >= 0 ? fm->last_decoded + 1 : -1;
  int32_t n = target;
  FmFrame f;
  while (n > 0 && n != after_last && !(fm2_frame(fm, n, &f) && (f.flags & kFmKeyFrame))) --n;
  return n;
}

int32_t fm2_render(FrameMovie* fm, HDC dc) {
  if (!fm->header) return kErrDamaged;
  if (fm->target == fm->last_decoded) return 0;
  for (int32_t n = fm2_frame_range(fm, fm->target); n <= fm->target; ++n) {
    const int32_t e = decode_frame(fm, dc, n);
    media_services().sound_idle();  // a sound keeps going while the frames are decoded
    if (e) return e;
    // Moved on frame by frame, so after an error the next call for that target resumes at the
    // frame that failed.
    fm->last_decoded = n;
  }
  return 0;
}

bool fm2_frame_bounds(const FrameMovie* fm, RECT* out) {
  *out = RECT{0, 0, 0, 0};
  bool any = false;
  FmFrame f;
  for (int32_t n = fm2_frame_range(fm, fm->target); n <= fm->target; ++n) {
    // Frames that cannot be read or have an empty rectangle add nothing; if none is left the
    // answer is false with a zero rectangle.
    if (!fm2_frame(fm, n, &f) || f.changed.left >= f.changed.right || f.changed.top >= f.changed.bottom) continue;
    if (!any) *out = f.changed;
    else UnionRect(out, out, &f.changed);
    any = true;
  }
  return any;
}

int32_t fm2_draw(FrameMovie* fm, HDC dc, const RECT& object, const RECT* area) {
  // The error is kept and returned only after drawing, so the picture does not vanish over a bad
  // frame.
  const int32_t e = fm2_render(fm, dc);
  RECT a = object;
  if (area) IntersectRect(&a, &object, area);
  // The object may be larger than the movie; cutting the area to the movie's size keeps the copy
  // inside the bitmap.
  a.right = std::min<LONG>(a.right, object.left + fm->width);
  a.bottom = std::min<LONG>(a.bottom, object.top + fm->height);
  // Before the first decoded frame the bitmap holds nothing worth showing.
  if (fm->image && a.right > a.left && a.bottom > a.top && fm->last_decoded >= 0) blit(fm, dc, object, a);
  return e;
}

void fm2_preload_next(FrameMovie* fm) {
  if (!fm->records.prefetch) return;
  FmFrame f;
  // Asks only for the pixel record, not a stored mask. Past the last readable entry nothing is
  // requested.
  if (fm2_frame(fm, fm->target + 1, &f)) fm->records.prefetch(fm->records.user, f.pixels_index);
}

// ---- records of a data chunk ----------------------------------------------------------------------
namespace {

const uint8_t* chunk_load(void* user, int index, uint32_t* size, int32_t* error) {
  auto* h = static_cast<FmChunkRecords*>(user);
  if (index <= 0 || index > chunk_count(h->chunk)) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  // Slots are addressed by record number, counted from 1, so slot 0 stays empty. A record already
  // held is lent again without another load.
  if (h->loaded.size() <= size_t(index)) h->loaded.resize(size_t(index) + 1);
  if (!h->loaded[size_t(index)]) h->loaded[size_t(index)] = chunk_load_record(h->chunk, index);
  MemHandle m = h->loaded[size_t(index)];
  if (!m) {
    *error = kErrMissingRecord;
    return nullptr;
  }
  *size = mem_handle_size(m);
  return static_cast<const uint8_t*>(mem_addr(m));
}

void chunk_release(void* user, int index) {
  auto* h = static_cast<FmChunkRecords*>(user);
  // A number out of range or a record not held is ignored, so releasing twice is harmless.
  if (index <= 0 || size_t(index) >= h->loaded.size() || !h->loaded[size_t(index)]) return;
  h->loaded[size_t(index)] = MemHandle{};
  chunk_release_record(h->chunk, index);
}

void chunk_prefetch(void* user, int index) {
  auto* h = static_cast<FmChunkRecords*>(user);
  if (index > 0 && index <= chunk_count(h->chunk)) chunk_record_prefetch(h->chunk, index);
}

}  // namespace

bool fm2_chunk_records(int32_t icon, FmChunkRecords* holder, FmRecords* out) {
  *holder = FmChunkRecords{};
  // The address of the holder becomes the user pointer of the records, so it must not move while
  // they are in use.
  holder->chunk = node_chunk_get(NodeId(icon));
  if (!holder->chunk) return false;
  *out = FmRecords{chunk_load, chunk_release, chunk_prefetch, holder};
  return true;
}

void fm2_chunk_records_free(FmChunkRecords* holder) {
  // Records go before the chunk they belong to. Close the movie first, as its header points into
  // record 1.
  for (size_t i = 1; i < holder->loaded.size(); ++i)
    if (holder->loaded[i]) chunk_release_record(holder->chunk, int32_t(i));
  if (holder->chunk) node_chunk_free(holder->chunk);
  *holder = FmChunkRecords{};
}

int32_t fm2_open_icon(FrameMovie* fm, int32_t icon, FmChunkRecords* holder, HDC dc, bool transparent_copy,
                      int32_t frame_count, bool loops) {
  FmRecords r;
  if (!fm2_chunk_records(icon, holder, &r)) return kErrMissingRecord;
  const int ink = node_get_prop(NodeId(icon), 0x020505E0);
  const bool black = node_get_prop(NodeId(icon), 0x02060780) == 1;
  const int32_t e = fm2_open(fm, r, dc, ink, black, transparent_copy, frame_count, loops);
  // fm2_open has already closed the movie on failure, so only the holder is left to free.
  if (e) fm2_chunk_records_free(holder);
  return e;
}
