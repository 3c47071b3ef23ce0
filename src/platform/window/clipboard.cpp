// The clipboard: text only, kept by the backend (the host's clipboard on sdl).
#include <cstring>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/memory.h"
#include "platform/win32/text.h"
#include "platform/window/wm_internal.h"

namespace {
// Carries text between Win32 memory blocks and the backend's clipboard, which holds the text
// itself as UTF-8. Setting drops the CR of each CR LF pair and getting puts it back. Set, get and
// empty work only between OpenClipboard and CloseClipboard. Two blocks are owned here: the last
// one handed in and the last one handed out.
bool g_open = false;
HWND g_owner;
HGLOBAL g_given;   // the block of the last SetClipboardData
HGLOBAL g_answer;  // the block the last GetClipboardData answered

void free_block(HGLOBAL& h) {
  if (h) GlobalFree(h);
  h = HGLOBAL();
}

bool is_text(UINT f) { return f == CF_TEXT || f == CF_OEMTEXT; }
}  // namespace

BOOL OpenClipboard(HWND owner) {
  if (g_open) return FALSE;
  g_open = true;
  g_owner = owner;
  // An answer from GetClipboardData outlives CloseClipboard and is freed at the next open, so
  // callers mustn't free it.
  free_block(g_answer);
  return TRUE;
}

BOOL CloseClipboard() {
  if (!g_open) return FALSE;
  g_open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!g_open) return FALSE;
  free_block(g_given);
  backend().clipboard_set_text("");
  return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data) {
  if (!g_open || !is_text(format) || !data) return HGLOBAL();
  const char* p = static_cast<const char*>(GlobalLock(data));
  if (!p) return HGLOBAL();
  size_t n = strnlen(p, GlobalSize(data));  // the block bounds the text even without a zero
  std::string host;
  // "a\r\nb" becomes "a\nb"; a CR without an LF after it is kept.
  for (size_t i = 0; i < n; ++i)
    if (!(p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')) host.push_back(p[i]);
  GlobalUnlock(data);
  backend().clipboard_set_text(text_to_utf8(host));
  // On success the block belongs to the clipboard and replaces the former one. Setting the same
  // block again must not free it. On the failure returns above, it stays with the caller.
  if (g_given != data) free_block(g_given);
  g_given = data;
  return data;
}

HGLOBAL GetClipboardData(UINT format) {
  if (!g_open || !is_text(format)) return HGLOBAL();
  std::string utf8;
  if (!backend().clipboard_get_text(&utf8) || utf8.empty()) return HGLOBAL();
  std::string ansi = text_from_utf8(utf8), out;
  for (size_t i = 0; i < ansi.size(); ++i) {
    // An LF that already follows a CR is left alone, so existing pairs aren't doubled.
    if (ansi[i] == '\n' && (i == 0 || ansi[i - 1] != '\r')) out.push_back('\r');
    out.push_back(ansi[i]);
  }
  free_block(g_answer);
  g_answer = GlobalAlloc(GMEM_MOVEABLE, out.size() + 1);
  if (!g_answer) return HGLOBAL();
  if (char* q = static_cast<char*>(GlobalLock(g_answer))) {
    std::memcpy(q, out.c_str(), out.size() + 1);
    GlobalUnlock(g_answer);
  }
  return g_answer;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (!is_text(format)) return FALSE;
  std::string utf8;
  return backend().clipboard_get_text(&utf8) && !utf8.empty() ? TRUE : FALSE;
}

HWND GetClipboardOwner() { return g_owner; }
