// Utilities (see utils.h).
#include "foundation/utils.h"

#include <cstdio>
#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/strings.h"
#include "platform/win32/gdi.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace {

// Wraps Win32 calls and memory handles in small, mostly independent helpers. Two groups keep state
// here: the version functions fill `g_version` once and then reuse it, and the wait cursor
// functions count nested begins in `g_busy` and step `g_cursor` by the tick count. The cursor only
// moves when `wait_cursor_tick` is called between begin and end, as no timer drives it. The input
// checks peek at the message queue and remove messages only once a break or Escape is recognised.
bool g_version_made = false;
OsVersion g_version;

int16_t g_busy = 0;
int16_t g_cursor = 0;
uint32_t g_next_change = 0;

bool queued(UINT first, UINT last) {
  MSG m;
  return PeekMessageA(&m, HWND(), first, last, PM_NOREMOVE | PM_NOYIELD) != 0;
}

void drain(UINT first, UINT last) {
  MSG m;
  while (PeekMessageA(&m, HWND(), first, last, PM_REMOVE | PM_NOYIELD)) {
  }
}

}  // namespace

bool user_break() {
  // Ctrl+Break arrives as VK_CANCEL with Control down; the high bit means that the key is down
  // now.
  if (!(GetAsyncKeyState(VK_CANCEL) & 0x8000) || !(GetAsyncKeyState(VK_CONTROL) & 0x8000)) return false;
  // Drops the keys and mouse messages queued before the break, so that they are not acted on
  // afterwards.
  drain(WM_KEYDOWN, WM_KEYLAST);
  drain(WM_MOUSEMOVE, WM_MBUTTONDBLCLK);
  drain(WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK);
  return true;
}

bool escape_key_pending(HWND window) {
  MSG m;
  if (!PeekMessageA(&m, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) return false;
  // Only the first key press in the queue is looked at, and a different key stays there for normal
  // handling.
  if (m.wParam != VK_ESCAPE) return false;
  PeekMessageA(&m, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE | PM_NOYIELD);
  return true;
}

bool message_pending() { return queued(0, 0); }

bool mouse_button_held() {
  if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return false;
  // A queued press, release or double-click is input still to be handled, so the button does not
  // count as held.
  return !queued(WM_LBUTTONDOWN, WM_LBUTTONDBLCLK) && !queued(WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK);
}

void cursor_pos_in_window(HWND window, POINT* pt) {
  if (!pt) return;
  GetCursorPos(pt);
  ScreenToClient(window, pt);
}

void beep(uint32_t type) { MessageBeep(type); }
void beep_default() { beep(0xFFFFFFFFu); }

OsVersion os_version_describe(bool have_ex, uint32_t platform, uint32_t major, uint32_t minor, uint32_t raw) {
  OsVersion v;
  // GetVersion packs the major version into the low byte and the minor into the next: 0x0A04 gives
  // 4 and 10.
  v.major = raw & 0xFF;
  v.minor = (raw >> 8) & 0xFF;
  int kind = 0;
  if (have_ex) {
    v.major = major;
    v.minor = minor;
    if (platform == 0) kind = 4;
    else if (platform == 1) kind = (major < 4 || minor < 10) ? 1 : 2;
    else if (platform == 2) kind = 3;
  } else if (raw & 0x80000000u) {
    if (v.major <= 3 && v.minor <= 11) kind = 4;
    else if (v.major >= 4 && v.minor >= 10) kind = 2;
    else kind = 1;
  } else {
    // GetVersion leaves the top bit clear on NT systems.
    kind = 3;
  }
  v.win95 = kind == 1;
  v.win98 = kind == 2;
  v.nt = kind == 3;
  v.win32s = kind == 4;
  // An unknown platform id leaves `kind` 0, with every flag zero and the text empty.
  if (kind) {
    char fmt[64];
    load_string(fmt, sizeof fmt, 7816, kind);
    // Drops a trailing zero, so 4.10 is shown as 4.1, while 51 stays 51.
    long shown_minor = static_cast<long>(v.minor % 10 == 0 ? v.minor / 10 : v.minor);
    // The loaded string is the format itself, so it may use no more than two `long` values, major
    // first.
    std::snprintf(v.text, sizeof v.text, fmt, static_cast<long>(v.major), shown_minor);
  }
  v.text_length = static_cast<uint32_t>(std::strlen(v.text));
  return v;
}

const OsVersion* os_version_info() {
  if (!g_version_made) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    bool ex = GetVersionExA(&info) != 0;
    g_version = os_version_describe(ex, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, GetVersion());
    g_version_made = true;
  }
  return &g_version;
}

int os_is_nt() { return static_cast<int>(os_version_info()->nt); }
int os_has_new_shell() {
  const OsVersion* v = os_version_info();
  return (v->win95 || v->win98 || (v->nt && v->major > 3)) ? 1 : 0;
}
int os_has_new_shell2() { return os_has_new_shell(); }
void os_version_reset() { g_version_made = false; }

void wait_cursor_begin() {
  // Only the outermost begin starts the clock; nested ones just count.
  if (++g_busy == 1) {
    g_next_change = GetTickCount() + 1500;
    g_cursor = 100;
  }
}

void wait_cursor_tick() {
  if (g_busy <= 0) return;
  uint32_t now = GetTickCount();
  // The signed difference stays right when the tick count wraps: 5 - 0xFFFFFFF0 is 21, so the
  // change is due.
  if (static_cast<int32_t>(now - g_next_change) < 0) return;
  g_next_change = now + 500;
  // Starts from 100, runs 101 to 104 and goes back to 101.
  g_cursor = static_cast<int16_t>(g_cursor >= 104 ? 101 : g_cursor + 1);
  SetCursor(LoadCursorA(platform_program_instance(), MAKEINTRESOURCEA(g_cursor)));
}

void wait_cursor_end() {
  // An end without a begin is ignored, so the count cannot fall below zero.
  if (g_busy <= 0) return;
  if (--g_busy == 0) SetCursor(LoadCursorA(HINSTANCE(), IDC_ARROW));
}

int wait_cursor_number() { return g_cursor; }

int32_t mem_splice(MemHandle h, int32_t size, int32_t offset, int32_t old_length, const void* bytes, int32_t new_length) {
  if (!h || offset < 0 || old_length < 0 || new_length < 0) return -1;
  if (size < 0) size = static_cast<int32_t>(mem_handle_size(h));
  if (offset > size) return -1;
  // With size 10, offset 8 and old length 5, only 2 bytes are replaced; 4 new ones then make the
  // size 12 and the result 12.
  if (old_length > size - offset) old_length = size - offset;
  int32_t d = new_length - old_length;
  // Growing comes before the move, because the tail needs the room; shrinking comes after it, or
  // the tail would be lost.
  if (d > 0 && !mem_resize_handle(h, static_cast<uint32_t>(size + d), 0)) return -1;
  {
    // The inner scope releases the lock before the block is resized again.
    MemLock lock(h);
    if (!lock) return -1;
    uint8_t* p = lock.bytes();
    if (d != 0)
      std::memmove(p + offset + new_length, p + offset + old_length, static_cast<size_t>(size - offset - old_length));
    if (new_length > 0) {
      if (bytes) std::memcpy(p + offset, bytes, static_cast<size_t>(new_length));
      else std::memset(p + offset, 0, static_cast<size_t>(new_length));
    }
  }
  // A shrink that cannot be made leaves the block larger than needed: the bytes are in place.
  if (d < 0) (void)mem_resize_handle(h, static_cast<uint32_t>(size + d), 0);
  return offset + new_length;
}

uint32_t block_fold_sum(const void* words, uint32_t byte_count) {
  auto n = static_cast<uint16_t>(byte_count);
  uint32_t value = n;
  const auto* p = static_cast<const uint8_t*>(words);
  // The count is cut to 16 bits and the loop stops at 4 or fewer left: 12 bytes fold in the words
  // at 0 and 4, and a count up to 4 is returned as it is.
  while (n > 4) {
    value = (value + le::u32(p)) | n;
    p += 4;
    n = static_cast<uint16_t>(n - 4);
  }
  return value;
}

HGLOBAL res_load(HMODULE module, uint16_t name, uint16_t type) {
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(name), MAKEINTRESOURCEA(type));
  if (!r) return HGLOBAL();
  // Gives the handle from LoadResource; LockResource turns it into an address.
  return LoadResource(module, r);
}
