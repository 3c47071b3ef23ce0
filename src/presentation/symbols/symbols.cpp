// Symbols, caret and clipboard (see symbols.h).
#include "presentation/symbols/symbols.h"

#include <cstring>

#include "foundation/services.h"
#include "platform/win32/resource.h"

namespace {

// Hot spots by mark number: bits 0-4 x, bits 5-9 y.
constexpr uint16_t hot(int x, int y) { return uint16_t(x | y << 5); }
// Packed entries keep each coordinate in 5 bits, so a hot spot can be at most 31 pixels from the
// left or top edge. The order follows the mark number: entry 0 belongs to mark 51. Example:
// hot(13, 17) stores 13 + 17 * 32 = 557, and sym_hot_x and sym_hot_y take 13 and 17 out again.
constexpr uint16_t kHotSpots[] = {hot(13, 17), hot(3, 3), hot(3, 3), hot(10, 4)};  // marks 51-54

struct Caret {
  HWND window{};
  POINT at{0, 0};
} g_caret;

// Points straight into the program's own resource memory, so callers must neither free nor write
// through the result. *size is set only when the resource is found. A bitmap resource has no file
// header; the data starts at the BITMAPINFOHEADER.
const uint8_t* dib_resource(int id, DWORD* size) {
  HINSTANCE inst = platform_program_instance();
  HRSRC r = FindResourceA(inst, MAKEINTRESOURCEA(id), RT_BITMAP);
  if (!r) return nullptr;
  *size = SizeofResource(inst, r);
  return static_cast<const uint8_t*>(LockResource(LoadResource(inst, r)));
}

// Looks only for the resource entry; bitmap_from_resource may still refuse its contents.
bool exists(int id) {
  DWORD size = 0;
  return dib_resource(id, &size) != nullptr;
}

// A bitmap from a DIB resource: one-bit DIBs become monochrome bitmaps, others screen-compatible.
HBITMAP bitmap_from_resource(HDC dc, int id) {
  DWORD size = 0;
  const uint8_t* p = dib_resource(id, &size);
  if (!p || size < sizeof(BITMAPINFOHEADER)) return HBITMAP{};
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  // Only bottom-up DIBs of at most 1024 x 1024 pixels and 8 bits pass. The limits keep the size
  // arithmetic below small, and up to 8 bits a colour table precedes the pixels, which bits_at
  // counts on.
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biWidth > 1024 || h.biHeight <= 0 ||
      h.biHeight > 1024 || h.biBitCount == 0 || h.biBitCount > 8)
    return HBITMAP{};
  // A zero biClrUsed means a full colour table: 16 entries for 4 bits, 256 for 8.
  const uint32_t colours = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
  if (colours > 256) return HBITMAP{};
  const size_t bits_at = h.biSize + colours * 4;
  // DIB rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2 words, so
  // 8 bytes.
  const size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  if (bits_at + stride * size_t(h.biHeight) > size) return HBITMAP{};
  // The monochrome form matters to the drawing helpers: when blitted to a colour DC, its 0 bits
  // take the DC's text colour and its 1 bits the background colour.
  HBITMAP bm = h.biBitCount == 1 ? CreateBitmap(h.biWidth, h.biHeight, 1, 1, nullptr)
                                 : CreateCompatibleBitmap(dc, h.biWidth, h.biHeight);
  if (!bm) return HBITMAP{};
  if (!SetDIBits(dc, bm, 0, UINT(h.biHeight), p + bits_at, reinterpret_cast<const BITMAPINFO*>(p), DIB_RGB_COLORS)) {
    DeleteObject(bm);
    return HBITMAP{};
  }
  return bm;
}

// Planar screens spread a pixel over several planes, so both figures count: 4 planes of 1 bit give
// depth 4.
int dc_depth(HDC dc) { return GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES); }

SIZE bitmap_size(HBITMAP bm) {
  BITMAP b{};
  if (!bm || !GetObjectA(bm, sizeof b, &b)) return SIZE{0, 0};
  return SIZE{b.bmWidth, b.bmHeight};
}

// Draws a loaded bitmap through a memory DC with a raster operation.
void blit(HDC dc, HBITMAP bm, const RECT& target, const RECT& source, DWORD rop) {
  HDC m = CreateCompatibleDC(dc);
  if (!m) return;
  HGDIOBJ old = SelectObject(m, bm);
  const int tw = target.right - target.left, th = target.bottom - target.top;
  const int sw = source.right - source.left, sh = source.bottom - source.top;
  if (tw == sw && th == sh)
    BitBlt(dc, target.left, target.top, tw, th, m, source.left, source.top, rop);
  else
    StretchBlt(dc, target.left, target.top, tw, th, m, source.left, source.top, sw, sh, rop);
  // The bitmap must be out of the memory DC before the callers delete it, as GDI does not delete a
  // bitmap that is still selected.
  SelectObject(m, old);
  DeleteDC(m);
}

}  // namespace

DWORD sym_rop(int mode) {
  switch (mode) {
    case 0: return SRCAND;
    case 1: return MERGEPAINT;
    case 2: return 0x00990066;
    default: return SRCCOPY;
  }
}

// True does not promise that sym_load succeeds at every depth: a symbol present only as n + 2000
// is not found on a 4-bit screen.
bool sym_exists(int n) { return n > 0 && (exists(n) || exists(n + 1000) || exists(n + 2000)); }

// Falls back towards fewer colours, never towards more. For n = 100, a 32-bit screen tries 2100,
// 1100, 100; a 4-bit screen tries 1100, 100; a 1-bit screen tries only 100.
int sym_resource_for_depth(int n, int bits) {
  if (bits >= 8 && exists(n + 2000)) return n + 2000;
  if (bits > 3 && exists(n + 1000)) return n + 1000;
  return exists(n) ? n : 0;
}

HBITMAP sym_load(HDC dc, int n) {
  const int id = sym_resource_for_depth(n, dc_depth(dc));
  return id ? bitmap_from_resource(dc, id) : HBITMAP{};
}

void sym_draw_bitmap(HDC dc, int n, int x, int y, int mode) {
  HBITMAP bm = sym_load(dc, n);
  if (!bm) return;
  const SIZE s = bitmap_size(bm);
  blit(dc, bm, RECT{x, y, x + s.cx, y + s.cy}, RECT{0, 0, s.cx, s.cy}, sym_rop(mode));
  DeleteObject(bm);
}

void sym_draw_part(HDC dc, int n, const RECT& target, const RECT& source, int mode) {
  sym_stretch(dc, n, target, source, mode);
}

void sym_stretch(HDC dc, int n, const RECT& target, const RECT& source, int mode) {
  HBITMAP bm = sym_load(dc, n);
  if (!bm) return;
  blit(dc, bm, target, source, sym_rop(mode));
  DeleteObject(bm);
}

// The mode counts only when there is no mask; with one, the three raster operations below are
// fixed.
void sym_draw_masked(HDC dc, int n, int x, int y, int mode) {
  HBITMAP mask = exists(n + 3000) ? bitmap_from_resource(dc, n + 3000) : HBITMAP{};
  if (!mask) {
    sym_draw_bitmap(dc, n, x, y, mode);
    return;
  }
  HBITMAP bm = sym_load(dc, n);
  if (bm) {
    const SIZE s = bitmap_size(bm);
    const RECT t{x, y, x + s.cx, y + s.cy}, src{0, 0, s.cx, s.cy};
    // XOR, AND, XOR: where the mask is black, the AND clears the pixel and the last XOR leaves the
    // symbol; where it is white, the two XORs cancel and the old background returns.
    blit(dc, bm, t, src, SRCINVERT);
    // Black text on white background turns a one-bit mask into pure 0 and 1 pixels; other DC
    // colours would tint the AND.
    const COLORREF ob = SetBkColor(dc, 0xFFFFFF), ot = SetTextColor(dc, 0x000000);
    blit(dc, mask, t, src, SRCAND);
    // The colours go back before the second XOR, since a one-bit symbol is drawn in them and must
    // match the first XOR to cancel out.
    SetBkColor(dc, ob);
    SetTextColor(dc, ot);
    blit(dc, bm, t, src, SRCINVERT);
    DeleteObject(bm);
  }
  DeleteObject(mask);
}

int sym_stretch_draw(HDC dc, int n, const RECT& target, const RECT& source, int mode) {
  HBITMAP bm = sym_load(dc, n);
  if (!bm) return 0;
  if (exists(n + 3000))
    if (HBITMAP mask = bitmap_from_resource(dc, n + 3000)) {
      const COLORREF ob = SetBkColor(dc, 0xFFFFFF), ot = SetTextColor(dc, 0x000000);
      // MERGEPAINT ORs in the inverted mask, so black mask pixels turn the target white and white
      // ones leave it alone. A following SRCAND (mode 0) then puts the symbol's own colours on the
      // whitened area.
      blit(dc, mask, target, source, MERGEPAINT);
      SetBkColor(dc, ob);
      SetTextColor(dc, ot);
      DeleteObject(mask);
    }
  blit(dc, bm, target, source, sym_rop(mode));
  DeleteObject(bm);
  return 1;
}

// The size is that of the form chosen for this DC's depth, so it may differ between screens. Both
// outputs are written even when nothing loads.
void sym_get_size(HDC dc, int n, int* width, int* height) {
  HBITMAP bm = sym_load(dc, n);
  const SIZE s = bitmap_size(bm);
  if (bm) DeleteObject(bm);
  *width = s.cx;
  *height = s.cy;
}

int sym_hot_x(int mark) { return mark >= 51 && mark <= 54 ? kHotSpots[mark - 51] & 0x1F : 0; }
int sym_hot_y(int mark) { return mark >= 51 && mark <= 54 ? (kHotSpots[mark - 51] >> 5) & 0x1F : 0; }

// Mark 51 is symbol 551 with mask 3551; drawn at (100, 100), its top left corner goes to (87, 83).
// Marks outside 51-54 have hot spot (0, 0) and start at the point itself.
void sym_draw_mark(HDC dc, int mark, int x, int y) {
  sym_draw_masked(dc, mark + 500, x - sym_hot_x(mark), y - sym_hot_y(mark), 3);
}

// The colour reaches the picture only through one-bit bitmaps, whose 0 bits are drawn in the text
// colour; deeper forms keep their own colours.
void sym_draw_with_colors(HDC dc, int mark, COLORREF colour, int x, int y) {
  const COLORREF ot = SetTextColor(dc, colour), ob = SetBkColor(dc, 0xFFFFFF);
  sym_draw_mark(dc, mark, x, y);
  SetTextColor(dc, ot);
  SetBkColor(dc, ob);
}

void caret_show(HWND window, int x, int y, int width, int height) {
  // CreateCaret replaces the previous caret and starts hidden, so it is positioned before
  // ShowCaret makes it visible.
  CreateCaret(window, HBITMAP{}, width, height);
  SetCaretPos(x, y);
  ShowCaret(window);
  g_caret = Caret{window, POINT{x, y}};
}
HWND caret_window() { return g_caret.window; }
POINT caret_position() { return g_caret.at; }

// clipboard_get needs this to have succeeded first.
bool clipboard_open() { return OpenClipboard(HWND(shell_services().main_window())) != 0; }
HGLOBAL clipboard_get(UINT format) { return GetClipboardData(format); }
// Nothing to free: a handle from GetClipboardData stays the clipboard's property.
void clipboard_release(HGLOBAL) {}
