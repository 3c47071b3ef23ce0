// The caret calls: one caret for the program, owned by a window, positioned in its client
// coordinates and shown while its hide count is 0 (CreateCaret leaves it hidden once).
#include "platform/gdi/gdi_internal.h"
#include "platform/win32/window.h"

namespace gdi {
extern bool (*caret_client_origin)(HWND hwnd, POINT* org);
void caret_set(HWND owner, HBITMAP bmp, int w, int h);
HWND caret_owner();
void caret_destroy();
void caret_move(int x, int y);
POINT caret_pos();
void caret_show(bool show);

static bool client_origin(HWND hwnd, POINT* org) {
  *org = POINT{0, 0};
  return IsWindowVisible(hwnd) && ClientToScreen(hwnd, org);
}
static UINT g_blink = 530;
}  // namespace gdi

using namespace gdi;

BOOL CreateCaret(HWND hwnd, HBITMAP bmp, int w, int h) {
  if (!hwnd) return FALSE;
  caret_client_origin = client_origin;
  const Bitmap* b = bitmap_of(bmp);
  if (b) {
    w = b->w;
    h = b->h;
  }
  if (w <= 0) w = 1;   // the system's border width
  if (h <= 0) h = 16;  // the system's line height
  caret_set(hwnd, b ? bmp : HBITMAP(), w, h);
  return TRUE;
}
BOOL DestroyCaret() {
  if (!caret_owner()) return FALSE;
  caret_destroy();
  return TRUE;
}
BOOL SetCaretPos(int x, int y) {
  if (!caret_owner()) return FALSE;
  caret_move(x, y);
  return TRUE;
}
BOOL GetCaretPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = caret_pos();
  return TRUE;
}
BOOL ShowCaret(HWND hwnd) {
  if (!caret_owner() || (hwnd && hwnd != caret_owner())) return FALSE;
  caret_show(true);
  return TRUE;
}
BOOL HideCaret(HWND hwnd) {
  if (!caret_owner() || (hwnd && hwnd != caret_owner())) return FALSE;
  caret_show(false);
  return TRUE;
}
UINT GetCaretBlinkTime() { return g_blink; }
BOOL SetCaretBlinkTime(UINT ms) {
  g_blink = ms;
  return TRUE;
}
