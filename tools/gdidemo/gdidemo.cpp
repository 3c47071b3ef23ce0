// gdidemo: draws a sample of the drawing layer (shapes, brushes, a masked and a stretched bitmap,
// a DIB, text in several faces) into a window, shown through the running backend.
//
// Usage: gdidemo [--seconds N] [--capture FILE.png]
//   --seconds N       close after N seconds (default: stay until the window is closed)
//   --capture FILE    write the screen to FILE once the sample is drawn (either backend)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"
#include "shell/cli.h"

namespace {

// Opens one window, paints a fixed set of drawing calls into it and can save the result as a
// picture. demo_main reads the options, starts the platform, registers a window class whose
// procedure is CALLBACK_demo, and creates the window. Painting goes through that procedure to
// draw_sample, which creates its drawing objects anew for each paint and deletes them again. A
// timer or the user closes the window, which posts the quit message that ends the message loop.
// Once the platform has started, each way out of demo_main passes through platform_stop.
constexpr const char* kUsage =
    "usage: gdidemo [--seconds N] [--capture FILE.png]\n"
    "Draws a sample of the drawing layer into a window and runs until the window is closed, or\n"
    "for N seconds (1 to 86400); --capture writes the screen to a PNG once it is drawn.\n";

void draw_sample(HDC dc, const RECT& client) {
  FillRect(dc, &client, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(200, 0, 0)), blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 230, 0));
  uint8_t bits[16];
  // A one-bit bitmap row is padded to 16 bits, so each 8-pixel row takes two bytes. Even rows are
  // 0xAA and odd rows 0x55, which gives a checkerboard.
  for (int y = 0; y < 8; ++y) bits[2 * y] = uint8_t(0xAA >> (y & 1)), bits[2 * y + 1] = 0;
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH pattern = CreatePatternBrush(pb);
  // Only these two calls keep what SelectObject returns. The originals have to go back into the DC
  // before the objects made here can be deleted.
  HGDIOBJ old_pen = SelectObject(dc, red), old_brush = SelectObject(dc, yellow);
  Rectangle(dc, 10, 10, 110, 70);
  RoundRect(dc, 120, 10, 220, 70, 20, 20);
  Ellipse(dc, 230, 10, 350, 70);
  SelectObject(dc, blue);
  // A monochrome pattern brush has no colours of its own: its 0 bits take the text colour and its
  // 1 bits the background colour, here green on white.
  SetTextColor(dc, RGB(0, 120, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  SelectObject(dc, pattern);
  Pie(dc, 10, 80, 110, 180, 110, 130, 60, 80);
  // The points are listed so that each edge skips a corner, which makes the outline cross itself
  // as a five-pointed star.
  POINT star[5] = {{170, 80}, {196, 170}, {126, 114}, {214, 114}, {144, 170}};
  Polygon(dc, star, 5);
  SelectObject(dc, red);
  for (int i = 0; i < 10; ++i) {
    MoveToEx(dc, 240, 80 + i * 10, nullptr);
    LineTo(dc, 350, 180 - i * 10);
  }
  // An 8-bpp DIB of 16x8, stretched up.
  std::vector<uint8_t> info(40 + 256 * 4);
  // The buffer is 40 header bytes plus 256 colours of 4 bytes. It starts zeroed, so the fields not
  // set below mean uncompressed pixels and a full colour table. The positive height makes the
  // first row in px the bottom one.
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  h->biSize = 40;
  h->biWidth = 16;
  h->biHeight = 8;
  h->biPlanes = 1;
  h->biBitCount = 8;
  // Table entries are stored blue, green, red, unused. The green product wraps at 256: entry 100
  // gets blue 100, green 300 - 256 = 44 and red 155.
  for (int i = 0; i < 256; ++i) info[40 + 4 * i] = uint8_t(i), info[41 + 4 * i] = uint8_t(i * 3), info[42 + 4 * i] = uint8_t(255 - i);
  std::vector<uint8_t> px(16 * 8);
  for (int i = 0; i < 128; ++i) px[i] = uint8_t(i * 2);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, 10, 190, 160, 80, 0, 0, 16, 8, px.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                SRCCOPY);
  // Invert a band twice and once.
  RECT band{180, 190, 350, 210};
  InvertRect(dc, &band);
  RECT band2{180, 215, 350, 235};
  InvertRect(dc, &band2);
  InvertRect(dc, &band2);
  // Text.
  struct Line { const char* face; int h; int weight; const char* text; } lines[] = {
      {"Arial", -16, FW_NORMAL, "Arial 16: the quick brown fox"},
      {"Times New Roman", -18, FW_BOLD, "Times New Roman bold 18"},
      {"Courier New", -14, FW_NORMAL, "Courier New 14 \x80 \xE9"},
  };
  int y = 280;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  for (const Line& l : lines) {
    LOGFONTA lf{};
    // A negative height asks for the character height; a positive one would mean the whole cell,
    // internal leading included.
    lf.lfHeight = l.h;
    lf.lfWeight = l.weight;
    // The field holds 32 characters with the terminator and the copy does not check, so a face
    // added to the table may have at most 31.
    std::strcpy(lf.lfFaceName, l.face);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ of = SelectObject(dc, f);
    TextOutA(dc, 10, y, l.text, int(std::strlen(l.text)));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The step comes from the selected font's real metrics, so lines do not overlap when another
    // face is substituted.
    y += tm.tmHeight + 2;
    SelectObject(dc, of);
    DeleteObject(f);
  }
  // The red pen and the pattern brush are still selected at this point, and GDI does not delete an
  // object while a DC holds it.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(blue), HGDIOBJ(yellow), HGDIOBJ(pattern), HGDIOBJ(pb)}) DeleteObject(o);
}

LRESULT CALLBACK_demo(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      draw_sample(dc, client);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // The timer id is not looked at, so one WM_TIMER is enough to close the window. DestroyWindow
    // then brings WM_DESTROY, the same end as closing by hand.
    case WM_TIMER:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

}  // namespace

int demo_main(int argc, char** argv) {
  cli_init("gdidemo", kUsage);
  long seconds = 0;
  std::string capture;
  CliArgs args(argc, argv);
  while (args.next()) {
    if (args.is("-h") || args.is("--help")) return cli_help();
    if (args.is("--version")) return cli_version();
    std::string v;
    if (args.is("--seconds")) {
      if (!args.value(&v)) return kCliUsage;
      if (!cli_number(v.c_str(), 1, 86400, &seconds)) return cli_usage_error("--seconds " + v + ": not a number of seconds (1 to 86400)");
    } else if (args.is("--capture")) {
      if (!args.value(&capture)) return kCliUsage;
      // An empty name has to be refused here, because below an empty capture string means that no
      // capture was asked for.
      if (capture.empty()) return cli_usage_error("--capture needs a file name");
    } else if (args.is_option()) {
      return cli_usage_error("unknown option " + args.arg());
    } else {
      return cli_usage_error("unexpected argument " + args.arg());
    }
  }
  if (!cli_environment_ok(true)) return kCliUsage;
  if (!capture.empty())
    if (const std::string why = cli_output_problem(capture); !why.empty()) {
      cli_error(capture, why);
      return kCliFailed;
    }
  if (!platform_start()) return kCliFailed;
  WNDCLASSA wc{};
  wc.lpfnWndProc = CALLBACK_demo;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
  wc.lpszClassName = "GdiDemo";
  if (!RegisterClassA(&wc)) {
    platform_stop();
    return kCliFailed;
  }
  HWND hwnd = CreateWindowA("GdiDemo", "Drawing sample", WS_OVERLAPPEDWINDOW, 20, 20, 380, 400, HWND(), HMENU(),
                            HINSTANCE(), nullptr);
  if (!hwnd) {
    platform_stop();
    return kCliFailed;
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the message loop, so the sample is drawn before the
  // capture below.
  UpdateWindow(hwnd);
  int status = 0;
  // The upper limit of 86400 seconds gives 86,400,000 milliseconds, which fits a UINT.
  if (seconds > 0) SetTimer(hwnd, 1, UINT(seconds * 1000), nullptr);
  if (!capture.empty()) {
    backend().present();
    gdi_overlays_lift();
    bool ok = headless_capture_png(capture);
    // Runs before the result is tested, so the lift above is paired with a drop on failure too.
    gdi_overlays_drop();
    if (!ok) {
      cli_error(capture, "the picture cannot be written");
      // A failed capture does not close the window; the status is kept and returned after the
      // loop.
      status = kCliFailed;
    }
  }
  MSG msg;
  while (GetMessageA(&msg, HWND(), 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    backend().present();
  }
  platform_stop();
  return status;
}

int main(int argc, char** argv) { return cli_finish(demo_main(argc, argv)); }
