// The about box (window class "QBAbout", dialog template 1100, layout resource 261).
#include "ui/about.h"

#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/utils.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"
#include "ui/version.h"

namespace {

// Runs a modal splash dialog whose size, positions and minimum time come from a layout resource.
// show_about_box registers the class, resets g_about and opens the dialog. about_wnd_proc then
// loads the layout in WM_CREATE, centres the window and starts the timer, and paint reads the same
// layout words to place the bitmap and the version text. g_about is shared by these steps, so it
// has to be reset before the dialog is created, and it serves one box at a time.
constexpr int kLayoutType = 261;
constexpr int kLayoutSize = 52;
constexpr UINT_PTR kTimer = 1;

struct AboutState {
  const uint8_t* layout = nullptr;
  bool minimum_time = false;
  DWORD opened = 0;
};
AboutState g_about;

// Reads a signed little-endian word at a byte offset: the bytes 0x2C 0x01 give 0x012C, which is
// 300. Without a layout the result is 0. An offset must not exceed kLayoutSize - 2, because
// find_layout has checked just that many bytes.
int16_t layout_word(int offset) {
  return g_about.layout ? static_cast<int16_t>(g_about.layout[offset] | (g_about.layout[offset + 1] << 8)) : 0;
}

const uint8_t* find_layout() {
  HINSTANCE inst = platform_program_instance();
  HRSRC r = FindResourceA(inst, MAKEINTRESOURCEA(kLayoutType), MAKEINTRESOURCEA(kLayoutType));
  if (!r || SizeofResource(inst, r) < kLayoutSize) return nullptr;
  return static_cast<const uint8_t*>(LockResource(LoadResource(inst, r)));
}

// Draws a bitmap resource (a DIB) centred in `area`.
void draw_dib_resource(HDC dc, int id, const RECT& area) {
  HINSTANCE inst = platform_program_instance();
  HRSRC r = FindResourceA(inst, MAKEINTRESOURCEA(id), RT_BITMAP);
  if (!r) return;
  DWORD size = SizeofResource(inst, r);
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, r)));
  if (!p || size < sizeof(BITMAPINFOHEADER)) return;
  BITMAPINFOHEADER h;
  // Copied out so that the fields can be read whatever the alignment of the resource bytes. The
  // limits below keep the later size sums small and a negative (top-down) height within the range
  // that can be negated.
  std::memcpy(&h, p, sizeof h);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biWidth <= 0 || h.biWidth > 4096 ||
      h.biHeight == 0 || h.biHeight > 4096 || h.biHeight < -4096)
    return;
  // A zero biClrUsed means a full colour table at 8 bits or fewer, so 8 bits give 256 entries, and
  // no table at higher depths. An entry takes 4 bytes, which puts the pixels at biSize + colours *
  // 4.
  uint32_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (1u << h.biBitCount) : 0);
  if (colours > 256) return;
  size_t bits_at = h.biSize + colours * 4;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // DIB rows are padded to 4 bytes: 101 pixels of 8 bits are 808 bits, and (808 + 31) / 32 * 4
  // gives 104 bytes. The whole picture must fit in the resource before its pixels are handed to
  // GDI.
  size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  if (bits_at + stride * static_cast<size_t>(height) > size) return;
  int x = area.left + (area.right - area.left - h.biWidth) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(h.biWidth), static_cast<DWORD>(height), 0, 0, 0,
                    static_cast<UINT>(height), p + bits_at, reinterpret_cast<const BITMAPINFO*>(p), DIB_RGB_COLORS);
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT cr;
  GetClientRect(h, &cr);
  RECT area{layout_word(4), layout_word(6), cr.right, cr.bottom};
  bool deep = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) >= 8;
  if (!deep) FillRect(dc, &area, HBRUSH(GetStockObject(WHITE_BRUSH)));
  draw_dib_resource(dc, deep ? 2 : 4, area);
  char text[256];
  get_version_text(text, sizeof text);
  SetBkMode(dc, TRANSPARENT);
  // Interface font 1 (the stock font while the presentation is not built).
  HFONT ui(presentation_services().ui_font_handle(1));
  HGDIOBJ old = SelectObject(dc, ui ? HGDIOBJ(ui) : GetStockObject(ANSI_VAR_FONT));
  TextOutA(dc, layout_word(8), layout_word(10), text, static_cast<int>(std::strlen(text)));
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

}  // namespace

LRESULT about_wnd_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      g_about.layout = find_layout();
      if (!g_about.layout) {
        beep_default();
        return 0;
      }
      RECT rc{0, 0, layout_word(0), layout_word(2)};
      int fx = GetSystemMetrics(SM_CXDLGFRAME), fy = GetSystemMetrics(SM_CYDLGFRAME);
      // The layout gives the client size, so the frame is added on both sides: a width of 300 with
      // a 3-pixel frame makes a 306-pixel window.
      int w = rc.right + 2 * fx, hgt = rc.bottom + 2 * fy;
      SetWindowPos(h, HWND(), (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - hgt) / 2, w, hgt,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      SetTimer(h, kTimer, 3000, nullptr);
      g_about.opened = GetTickCount();
      SetFocus(h);
      return 0;
    }
    case WM_PAINT: paint(h); return 0;
    case WM_ERASEBKGND: {
      RECT cr;
      GetClientRect(h, &cr);
      FillRect(HDC(static_cast<uint32_t>(wp)), &cr, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
      return 1;
    }
    case WM_GETDLGCODE: return 135;
    case WM_TIMER:
      // The unsigned difference stays right when the tick count wraps. The time is tested at timer
      // ticks, 3 seconds apart, so a minimum of 5 seconds closes the box at the tick near 6
      // seconds.
      if (!g_about.minimum_time || GetTickCount() - g_about.opened >= static_cast<DWORD>(layout_word(44)) * 1000u)
        EndDialog(h, 0);
      return 0;
    case WM_KEYDOWN:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: EndDialog(h, 0); return 0;
    case WM_DESTROY: KillTimer(h, kTimer); return 0;
    default: return DefDlgProcA(h, msg, wp, lp);
  }
}

bool about_register_class() {
  WNDCLASSA wc{};
  HINSTANCE inst = platform_program_instance();
  if (GetClassInfoA(inst, "QBAbout", &wc)) return true;
  wc.lpfnWndProc = about_wnd_proc;
  // DefDlgProcA keeps its own dialog data in the window's extra bytes, so a class that passes
  // messages to it must reserve room for them.
  wc.cbWndExtra = 30;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = HBRUSH(6);
  wc.lpszClassName = "QBAbout";
  return RegisterClassA(&wc) != 0;
}

void show_about_box(HWND owner, bool minimum_time) {
  if (!about_register_class()) {
    beep_default();
    return;
  }
  g_about = AboutState{};
  g_about.minimum_time = minimum_time;
  if (!owner) owner = FindWindowA("QBXMainClass", nullptr);
  // The dialog procedure is null because the class's own window procedure handles the messages.
  if (DialogBoxParamA(platform_program_instance(), MAKEINTRESOURCEA(1100), owner, nullptr, 0) == -1) beep_default();
}
