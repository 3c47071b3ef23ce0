// Keyboard and mouse input: key-state tables, key and mouse messages, TranslateMessage and the
// keyboard layout, the cursor position and double clicks.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/core/keys.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"
#include "platform/win32/text.h"
#include "platform/window/input.h"
#include "platform/window/input_internal.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {

// clang-format off
// Characters of the US layout: {vk, normal, shifted}.
struct CharKey { UINT vk; char normal; char shifted; };
// Order matters, as input_char and key_for_char take the first match: a backslash resolves to
// VK_OEM_5, not VK_OEM_102. Letters are left out because chars_for computes them.
const CharKey kChars[] = {
  {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'}, {'5', '5', '%'},
  {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('}, {'0', '0', ')'},
  {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
  {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'}, {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'},
  {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'}, {VK_OEM_7, '\'', '"'}, {VK_OEM_102, '\\', '|'},
  {VK_SPACE, ' ', ' '}, {VK_RETURN, '\r', '\r'}, {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},
  {VK_ESCAPE, 27, 27},
  {VK_NUMPAD0, '0', '0'}, {VK_NUMPAD1, '1', '1'}, {VK_NUMPAD2, '2', '2'}, {VK_NUMPAD3, '3', '3'},
  {VK_NUMPAD4, '4', '4'}, {VK_NUMPAD5, '5', '5'}, {VK_NUMPAD6, '6', '6'}, {VK_NUMPAD7, '7', '7'},
  {VK_NUMPAD8, '8', '8'}, {VK_NUMPAD9, '9', '9'}, {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},
  {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},
};

// Dead keys of the US-International layout and what they make of the next character
// (code page 1252). The accent itself follows a space or a character it does not combine with.
struct DeadKey { UINT vk; bool shifted; char accent; const char* from; const char* to; };
// The from and to strings run in parallel: a character at index i in from becomes the byte at
// index i in to. In the first row 'e' has index 1 and so takes the second byte. Both strings of a
// row must keep the same length.
const DeadKey kDeadKeys[] = {
  {VK_OEM_7, false, '\'', "aeiouyAEIOUYcC", "\xE1\xE9\xED\xF3\xFA\xFD\xC1\xC9\xCD\xD3\xDA\xDD\xE7\xC7"},
  {VK_OEM_7, true, '"', "aeiouyAEIOU", "\xE4\xEB\xEF\xF6\xFC\xFF\xC4\xCB\xCF\xD6\xDC"},
  {VK_OEM_3, false, '`', "aeiouAEIOU", "\xE0\xE8\xEC\xF2\xF9\xC0\xC8\xCC\xD2\xD9"},
  {VK_OEM_3, true, '~', "anoANO", "\xE3\xF1\xF5\xC3\xD1\xD5"},
  {'6', true, '^', "aeiouAEIOU", "\xE2\xEA\xEE\xF4\xFB\xC2\xCA\xCE\xD4\xDB"},
};
// clang-format on

BYTE g_sync[256];   // GetKeyState: as of the last message retrieved
BYTE g_async[256];  // GetAsyncKeyState: as of now
// Set on each press and cleared when GetAsyncKeyState reads that key, which reports it in its low
// bit.
bool g_pressed_since[256];
POINT g_cursor{0, 0};
UINT g_dblclick_ms = 500;
bool g_swap_buttons = false;
bool g_intl = false;
// The dead key waiting for its next character, pointing into kDeadKeys; null when none waits.
const DeadKey* g_dead = nullptr;
// A whole copy, including the backend's text, since TranslateMessage receives only a MSG and has
// to find the text that belongs to it.
QueueEntry g_last_key;  // the last key message retrieved
bool g_has_last_key = false;

// The previous button press, which deliver_mouse compares with the next one to detect a double
// click.
struct LastDown {
  HWND hwnd;
  UINT message = 0;
  uint32_t time = 0;
  POINT pt{0, 0};
  bool valid = false;
} g_last_down;

// Also set by input_set_keyboard_layout, so a layout chosen by a call is not replaced by the
// environment later.
bool g_layout_read = false;

void read_layout_env() {
  if (g_layout_read) return;
  g_layout_read = true;
  if (const char* k = std::getenv("Q5W_KEYBOARD")) input_set_keyboard_layout(k);
}

// Left and right Shift differ by scan code, Ctrl and Alt by the extended flag. Zero means the key
// has no sided variant, and callers then skip the second table update.
UINT side_vk(UINT vk, UINT scan, bool ext) {
  if (vk == VK_SHIFT) return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return ext ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return ext ? VK_RMENU : VK_LMENU;
  return 0;
}

// Bit 7 is "down" and bit 0 is the toggle. Caps Lock goes 0x00, 0x81 on press, 0x01 on release,
// 0x80 on the next press, then 0x00. Callers pass toggle only for a fresh press, or auto-repeat
// would keep flipping it.
void set_state(BYTE* table, UINT vk, bool down, bool toggle) {
  vk &= 0xFF;
  if (down) {
    if (toggle) table[vk] ^= 1;
    table[vk] |= 0x80;
  } else {
    table[vk] &= static_cast<BYTE>(~0x80);
  }
}

bool down(const BYTE* table, UINT vk) { return (table[vk & 0xFF] & 0x80) != 0; }

// The characters a key-down makes with the given key state, or a dead key.
void chars_for(UINT vk, const BYTE* st, std::string* out, const DeadKey** dead) {
  bool shift = down(st, VK_SHIFT), ctrl = down(st, VK_CONTROL), alt = down(st, VK_MENU);
  bool caps = (st[VK_CAPITAL] & 1) != 0;
  *dead = nullptr;
  if (ctrl && alt) return;  // no AltGr characters on these layouts
  if (vk >= 'A' && vk <= 'Z') {
    // Shift and Caps Lock cancel each other: with both on, the letter is lower case.
    char c = static_cast<char>(vk - 'A' + ((shift != caps) ? 'A' : 'a'));
    // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 'C' - 'A' + 1 = 3, whatever
    // Shift and Caps Lock say.
    if (ctrl) c = static_cast<char>(vk - 'A' + 1);
    out->push_back(c);
    return;
  }
  if (ctrl) {
    switch (vk) {
      case VK_OEM_4: out->push_back(27); break;
      case VK_OEM_5: out->push_back(28); break;
      case VK_OEM_6: out->push_back(29); break;
      case VK_RETURN: out->push_back('\n'); break;
      case VK_BACK: out->push_back(127); break;
      case VK_SPACE: out->push_back(' '); break;
      case VK_ESCAPE: out->push_back(27); break;
      default: break;
    }
    return;
  }
  // Tested before kChars, which lists the same keys: a dead key must report itself through dead
  // and add nothing to out.
  if (g_intl)
    for (const DeadKey& d : kDeadKeys)
      if (d.vk == vk && d.shifted == shift) {
        *dead = &d;
        return;
      }
  for (const CharKey& k : kChars)
    if (k.vk == vk) {
      out->push_back(shift ? k.shifted : k.normal);
      return;
    }
}

// Combines a pending dead key with the next character.
void combine_dead(std::string* chars) {
  // A key that makes no character, such as Shift, leaves the accent pending, so the accent and a
  // capital letter still combine.
  if (!g_dead || chars->empty()) return;
  const DeadKey* d = g_dead;
  g_dead = nullptr;
  char c = (*chars)[0];
  if (c == ' ') {
    (*chars)[0] = d->accent;
    return;
  }
  // strchr also finds the terminating zero, so a zero character has to be ruled out separately.
  if (const char* p = std::strchr(d->from, c); p && c) {
    (*chars)[0] = d->to[p - d->from];
    return;
  }
  // No combination exists, so both characters come out, the accent first.
  chars->insert(chars->begin(), d->accent);
}

HWND key_target(bool* sys) {
  *sys = false;
  // Without a focus window, keys go to the active window and sys is set, which makes input_key
  // send them as WM_SYSKEYDOWN or WM_SYSKEYUP.
  if (win(g_focus)) return g_focus;
  if (win(g_active)) {
    *sys = true;
    return g_active;
  }
  return HWND();
}

WPARAM mk_flags() {
  WPARAM f = 0;
  // Reads the state as of now, at queuing time. input_retrieved later copies the button bits into
  // g_sync, so the message carries the state from its own moment.
  if (down(g_async, VK_LBUTTON)) f |= MK_LBUTTON;
  if (down(g_async, VK_RBUTTON)) f |= MK_RBUTTON;
  if (down(g_async, VK_MBUTTON)) f |= MK_MBUTTON;
  if (down(g_async, VK_SHIFT)) f |= MK_SHIFT;
  if (down(g_async, VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

void deliver_mouse(UINT client_msg, int button, bool is_down) {
  POINT pt = g_cursor;
  HWND target;
  LRESULT hit = HTCLIENT;
  // With capture, the window gets every mouse message as a client message: no hit test, no cursor
  // message, no activation and no test for a disabled top-level window.
  if (win(g_capture)) {
    target = g_capture;
  } else {
    target = WindowFromPoint(pt);
    if (!target) return;
    // Sent directly, not queued, so the handler runs now and may destroy the target. That is why
    // win(target) is tested again after each send here.
    hit = send(target, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    if (!win(target) || hit == HTTRANSPARENT || hit == HTNOWHERE) return;
    HWND top = top_level_of(target);
    // A disabled top-level window swallows the mouse input; only a press beeps.
    if (Window* tw = win(top); tw && (tw->style & WS_DISABLED)) {
      if (is_down) MessageBeep(0);
      return;
    }
    send(target, WM_SETCURSOR, static_cast<WPARAM>(target.id), MAKELPARAM(hit, client_msg));
    if (!win(target)) return;
    if (is_down && top && top != g_active) {
      LRESULT r = send(target, WM_MOUSEACTIVATE, static_cast<WPARAM>(top.id), MAKELPARAM(hit, client_msg));
      // A zero result counts as MA_ACTIVATE. The two "eat" results drop the press itself, with or
      // without activation.
      if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0) SetActiveWindow(top);
      if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
      if (!win(target)) return;
    }
  }
  bool nc = hit != HTCLIENT;
  // Client and nonclient mouse messages are numbered in the same order, so a fixed shift converts
  // them: WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN.
  UINT msg = nc ? client_msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE : client_msg;
  Window* w = win(target);
  if (is_down) {
    uint32_t now = now_ms();
    // Client double clicks need CS_DBLCLKS on the window class; nonclient ones do not.
    bool allowed = nc || (w->cls->style & CS_DBLCLKS);
    int hx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, hy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // The second press must hit the same window with the same message, in time and within half the
    // double-click size each way. The unsigned time difference stays right when the millisecond
    // counter wraps.
    if (allowed && g_last_down.valid && g_last_down.hwnd == target && g_last_down.message == msg &&
        now - g_last_down.time <= g_dblclick_ms && std::abs(pt.x - g_last_down.pt.x) <= hx &&
        std::abs(pt.y - g_last_down.pt.y) <= hy) {
      msg += 2;  // xBUTTONDOWN -> xBUTTONDBLCLK
      // Forgetting the press makes a third quick click start over as a plain press.
      g_last_down.valid = false;
    } else {
      g_last_down = LastDown{target, msg, now, pt, true};
    }
  }
  (void)button;
  QueueEntry e;
  if (nc) {
    // A nonclient message carries the hit code and screen coordinates, a client message the MK_
    // flags and client coordinates. The MSG's own pt is in screen coordinates in both cases.
    e.m = MSG{target, msg, static_cast<WPARAM>(hit), MAKELPARAM(pt.x, pt.y), now_ms(), pt};
  } else {
    POINT c = pt;
    ScreenToClient(target, &c);
    e.m = MSG{target, msg, mk_flags(), MAKELPARAM(c.x, c.y), now_ms(), pt};
  }
  queue_input(std::move(e));
}

}  // namespace

POINT cursor_pos() { return g_cursor; }

// Updates g_sync as the program takes a message, so GetKeyState matches the message being handled
// even when newer input is already queued. Character messages in the key range change nothing.
void input_retrieved(const QueueEntry& e) {
  const MSG& m = e.m;
  if (m.message >= WM_KEYDOWN && m.message <= WM_SYSDEADCHAR) {
    bool is_down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    bool is_up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
    if (is_down || is_up) {
      UINT vk = static_cast<UINT>(m.wParam) & 0xFF;
      // Bit 30 says the key was already down, so this is auto-repeat and must not flip the toggle
      // bit.
      bool repeat = (m.lParam & (1 << 30)) != 0;
      set_state(g_sync, vk, is_down, is_down && !repeat);
      UINT scan = (static_cast<UINT>(m.lParam) >> 16) & 0xFF;
      bool ext = (m.lParam & (1 << 24)) != 0;
      if (UINT s = side_vk(vk, scan, ext)) set_state(g_sync, s, is_down, is_down && !repeat);
      g_last_key = e;
      g_has_last_key = true;
    }
    return;
  }
  if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) {
    WPARAM f = m.wParam;
    // The flags in wParam give the state of all three buttons, but the toggle bit flips only for
    // the button this message is about.
    set_state(g_sync, VK_LBUTTON, (f & MK_LBUTTON) != 0, m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK);
    set_state(g_sync, VK_RBUTTON, (f & MK_RBUTTON) != 0, m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONDBLCLK);
    set_state(g_sync, VK_MBUTTON, (f & MK_MBUTTON) != 0, m.message == WM_MBUTTONDOWN || m.message == WM_MBUTTONDBLCLK);
    return;
  }
  if (m.message >= WM_NCLBUTTONDOWN && m.message <= WM_NCMBUTTONDBLCLK) {
    static const UINT vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    // Nonclient button messages come in threes: down, up, double click. WM_NCRBUTTONUP is 4 past
    // WM_NCLBUTTONDOWN, so k = 1 (right button) and kind = 1 (up).
    UINT k = (m.message - WM_NCLBUTTONDOWN) / 3, kind = (m.message - WM_NCLBUTTONDOWN) % 3;
    set_state(g_sync, vks[k], kind != 1, kind != 1);
  }
}

// Clears key, mouse and focus state without sending messages. The keyboard layout stays as chosen.
void reset_input_state() {
  std::memset(g_sync, 0, sizeof g_sync);
  std::memset(g_async, 0, sizeof g_async);
  std::memset(g_pressed_since, 0, sizeof g_pressed_since);
  g_cursor = POINT{0, 0};
  g_dblclick_ms = 500;
  g_swap_buttons = false;
  g_dead = nullptr;
  g_has_last_key = false;
  g_last_down = LastDown{};
  reset_focus_state();
}

}  // namespace wm

using namespace wm;

// ---- delivery ------------------------------------------------------------------------------

void input_key(UINT vk, UINT scan, bool ext, bool is_down) {
  ensure_init();
  read_layout_env();
  vk &= 0xFF;
  // Ctrl+Pause is Break.
  if (vk == VK_PAUSE && down(g_async, VK_CONTROL)) vk = VK_CANCEL, scan = 0x46, ext = true;
  // Both values are read before the table changes. was_down marks auto-repeat, and alt_before lets
  // the release of Alt itself still count as a system key.
  bool was_down = down(g_async, vk);
  bool alt_before = down(g_async, VK_MENU);
  set_state(g_async, vk, is_down, is_down && !was_down);
  if (UINT s = side_vk(vk, scan, ext)) set_state(g_async, s, is_down, is_down && !was_down);
  if (is_down) g_pressed_since[vk] = true;
  bool alt = down(g_async, VK_MENU), ctrl = down(g_async, VK_CONTROL);
  UINT msg;
  bool context;
  if (is_down) {
    context = alt;
    // Alt alone makes a system key, Ctrl+Alt does not, and F10 is one regardless of modifiers.
    msg = ((alt && !ctrl) || vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
  } else {
    context = vk == VK_MENU ? false : alt;
    bool sys = vk == VK_MENU ? (alt_before && !ctrl) : (alt && !ctrl);
    msg = (sys || vk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
  }
  bool to_active;
  HWND target = key_target(&to_active);
  // The key tables are already updated at this point, so GetAsyncKeyState sees the key even when
  // no window can receive it.
  if (!target) return;
  if (to_active) msg = is_down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
  // Repeat count 1 in the low word, scan code in bits 16-23, extended flag in 24, Alt in 29,
  // previous state in 30 and release in 31. Releasing A with scan code 0x1E and no Alt gives
  // 0xC01E0001.
  LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16) | (ext ? (1 << 24) : 0) | (context ? (1 << 29) : 0) |
              ((was_down || !is_down) ? (1 << 30) : 0);
  if (!is_down) lp |= static_cast<LPARAM>(static_cast<DWORD>(1u << 31));
  // Going through DWORD keeps bit 31 from spreading into the upper half where LPARAM is wider than
  // 32 bits.
  lp = static_cast<LPARAM>(static_cast<DWORD>(lp));
  QueueEntry e;
  e.m = MSG{target, msg, vk, lp, now_ms(), g_cursor};
  // Marks a key-down whose text the backend delivers separately; input_key_text attaches it to
  // this entry.
  e.backend_text = is_down && backend().text_apart();
  queue_input(std::move(e));
}

void input_key_vk(UINT vk, bool is_down) {
  const KeyInfo* k = key_by_vk(vk);
  input_key(vk, k ? k->scan : 0, k ? k->ext : false, is_down);
}


void input_key_text(std::string_view ansi) {
  // The text joins its key-down only while that is still the last queued input, so it must arrive
  // before any other event. TranslateMessage then turns it into characters. Otherwise each byte is
  // queued as a character of its own.
  QueueEntry* last = last_queued_input();
  if (last && last->backend_text && (last->m.message == WM_KEYDOWN || last->m.message == WM_SYSKEYDOWN)) {
    last->chars.append(ansi);
    return;
  }
  for (char c : ansi) input_char(static_cast<BYTE>(c));
}

void input_ime_text(std::string_view ansi) {
  ensure_init();
  bool to_active;
  HWND target = key_target(&to_active);
  if (!target || ansi.empty()) return;
  auto post = [&](UINT m, WPARAM wp, LPARAM lp) {
    QueueEntry e;
    e.m = MSG{target, m, wp, lp, now_ms(), g_cursor};
    queue_input(std::move(e));
  };
  constexpr LPARAM kResultString = 0x800;  // GCS_RESULTSTR
  WPARAM first = static_cast<BYTE>(ansi[0]);
  // A double-byte first character is packed with its lead byte high, so bytes 0x88 0x9F become
  // 0x889F. Only this first character goes into the composition message; the whole text follows
  // byte by byte as WM_CHAR.
  if (ansi.size() > 1 && IsDBCSLeadByte(static_cast<BYTE>(ansi[0])))
    first = (first << 8) | static_cast<BYTE>(ansi[1]);
  post(WM_IME_STARTCOMPOSITION, 0, 0);
  post(WM_IME_COMPOSITION, first, kResultString);
  post(WM_IME_ENDCOMPOSITION, 0, 0);
  for (char c : ansi) input_char(static_cast<BYTE>(c));
}

void input_char(BYTE ch) {
  ensure_init();
  bool to_active;
  HWND target = key_target(&to_active);
  if (!target) return;
  // The scan code only fills lParam. No key state changes, and WM_CHAR is queued directly, so a
  // pending dead key does not combine with it.
  UINT scan = 0;
  for (const CharKey& k : kChars)
    if (static_cast<BYTE>(k.normal) == ch || static_cast<BYTE>(k.shifted) == ch) {
      if (const KeyInfo* ki = key_by_vk(k.vk)) scan = ki->scan;
      break;
    }
  // Letters are not in kChars, so they are looked up by their upper-case character, which is also
  // their virtual key code.
  if (!scan && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')))
    if (const KeyInfo* ki = key_by_vk(static_cast<UINT>(toupper(ch)))) scan = ki->scan;
  QueueEntry e;
  e.m = MSG{target, WM_CHAR, ch, static_cast<LPARAM>(1 | (scan << 16)), now_ms(), g_cursor};
  queue_input(std::move(e));
}

namespace {
// The key that makes the character on the layout in force, with or without Shift (the Caps Lock
// state as it is); a dead key makes its accent before a Space. False when no key makes it.
bool key_for_char(BYTE ch, UINT* vk, bool* shift, bool* dead) {
  // Searches by running chars_for on a made-up key state, so the answer follows the same layout
  // rules as real typing. With Caps Lock on, 'a' is therefore found with Shift.
  BYTE st[256] = {};
  st[VK_CAPITAL] = g_async[VK_CAPITAL] & 1;
  std::vector<UINT> keys;
  for (UINT k = 'A'; k <= 'Z'; ++k) keys.push_back(k);
  // Skips the numeric keypad, so digits and operators resolve to the main keys.
  for (const CharKey& k : kChars)
    if (k.vk < VK_NUMPAD0 || k.vk > VK_DIVIDE) keys.push_back(k.vk);
  // The pass without Shift comes first, so Shift is asked for only when no key makes the character
  // without it.
  for (int shifted = 0; shifted < 2; ++shifted) {
    st[VK_SHIFT] = shifted ? 0x80 : 0;
    for (UINT k : keys) {
      std::string out;
      const DeadKey* d = nullptr;
      chars_for(k, st, &out, &d);
      if ((d && static_cast<BYTE>(d->accent) == ch) || (!d && out.size() == 1 && static_cast<BYTE>(out[0]) == ch)) {
        *vk = k;
        *shift = shifted != 0;
        *dead = d != nullptr;
        return true;
      }
    }
  }
  return false;
}
}  // namespace

void input_type_text(std::string_view ansi) {
  ensure_init();
  read_layout_env();
  for (size_t i = 0; i < ansi.size(); ++i) {
    const char c = ansi[i];
    // A double-byte character comes as its two bytes (its trail byte is no key's).
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < ansi.size()) {
      input_char(static_cast<BYTE>(c));
      input_char(static_cast<BYTE>(ansi[++i]));
      continue;
    }
    UINT vk = 0;
    bool shift = false, dead = false;
    if (!key_for_char(static_cast<BYTE>(c), &vk, &shift, &dead)) {
      input_char(static_cast<BYTE>(c));
      continue;
    }
    // Shift is pressed or lifted only when its current state is wrong for this character, and put
    // back afterwards. On the US layout with Caps Lock off, '!' gives Shift down, 1 down, 1 up,
    // Shift up.
    const bool press_shift = shift && !down(g_async, VK_SHIFT);
    const bool lift_shift = !shift && down(g_async, VK_SHIFT);
    if (press_shift) input_key_vk(VK_SHIFT, true);
    if (lift_shift) input_key_vk(VK_SHIFT, false);
    input_key_vk(vk, true);
    input_key_vk(vk, false);
    if (press_shift) input_key_vk(VK_SHIFT, false);
    if (lift_shift) input_key_vk(VK_SHIFT, true);
    // A dead key would otherwise wait and combine with the next character of the text; the Space
    // makes it come out as its bare accent.
    if (dead) {
      input_key_vk(VK_SPACE, true);
      input_key_vk(VK_SPACE, false);
    }
  }
}

void input_mouse_move(int x, int y) {
  ensure_init();
  // Stored before delivery, because deliver_mouse takes the position from g_cursor.
  g_cursor = POINT{x, y};
  gdi_cursor_moved(x, y);
  deliver_mouse(WM_MOUSEMOVE, -1, false);
}

void input_mouse_button(int button, bool is_down, int x, int y) {
  ensure_init();
  if (button < 0 || button > 2) return;
  // Swapped before the tables and the message are chosen, so key state and messages agree on which
  // button it is. The middle button is unaffected.
  if (g_swap_buttons && button < 2) button = 1 - button;
  // Brings the cursor to the press position first, so the hit test and the double-click distance
  // use the right point.
  if (g_cursor.x != x || g_cursor.y != y) input_mouse_move(x, y);
  static const UINT vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  bool was = down(g_async, vks[button]);
  set_state(g_async, vks[button], is_down, is_down && !was);
  if (is_down) g_pressed_since[vks[button]] = true;
  // Each button-up message number is one above its button-down.
  deliver_mouse(downs[button] + (is_down ? 0 : 1), button, is_down);
}

void input_app_activate(bool active) {
  ensure_init();
  app_focus_changed(active);
}

namespace {
HWND g_main_window;
}  // namespace

void input_set_main_window(HWND hwnd) {
  g_main_window = hwnd;
  host_icon_update(hwnd);  // when it is already shown; otherwise showing it does this
}

HWND input_main_window() {
  ensure_init();
  HWND first;
  for (HWND t : desktop().children) {
    Window* w = win(t);
    if (!w || !(w->style & WS_VISIBLE) || w->destroying) continue;
    // The window set by input_set_main_window wins only while it is visible and not being
    // destroyed; otherwise the first such top-level window stands in. The result is empty when
    // there is none.
    if (t == g_main_window) return t;
    if (!first) first = t;
  }
  return first;
}

namespace {
// The window manager's side of the backends' input: events become queued messages of the
// program's windows.
class WindowInputSink final : public InputSink {
 public:
  void key(UINT vk, UINT scan, bool extended, bool down) override { input_key(vk, scan, extended, down); }
  void key_text(std::string_view ansi) override { input_key_text(ansi); }
  void character(BYTE ch) override { input_char(ch); }
  void type_text(std::string_view ansi) override { input_type_text(ansi); }
  void ime_text(std::string_view ansi) override { input_ime_text(ansi); }
  void mouse_move(int x, int y) override { input_mouse_move(x, y); }
  void mouse_button(int button, bool down, int x, int y) override { input_mouse_button(button, down, x, y); }
  void app_activate(bool active) override { input_app_activate(active); }
  bool main_client_origin(POINT* out) override {
    HWND main = input_main_window();
    *out = POINT{0, 0};
    // Converts the client point 0,0; without a main window it returns false and leaves *out at
    // 0,0.
    return main && ClientToScreen(main, out);
  }
  bool main_window_rect(RECT* out) override {
    HWND main = input_main_window();
    return main && GetWindowRect(main, out);
  }
  bool close_main_window(bool as_command) override {
    HWND main = input_main_window();
    if (!main) return false;
    // Either message is only posted, so true means the request was queued, not that the window
    // closed.
    if (as_command) PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    else PostMessageA(main, WM_CLOSE, 0, 0);
    return true;
  }
  void top_windows(std::vector<TopWindow>* out) override { host_top_windows(out); }
  void host_moved(HWND hwnd, int x, int y) override { host_window_moved(hwnd, x, y); }
  void host_resized(HWND hwnd, int w, int h) override { host_window_resized(hwnd, w, h); }
  void host_activate(HWND hwnd) override { host_window_activate(hwnd); }
  void host_close(HWND hwnd) override { host_window_close(hwnd); }
  HWND active_window() override { return GetActiveWindow(); }
  bool has_capture() override { return bool(GetCapture()); }
  void quit() override { PostQuitMessage(0); }
  void wake() override {
    // An empty message that makes a waiting message loop return; without a main window nothing is
    // posted.
    if (HWND main = input_main_window()) PostMessageA(main, WM_NULL, 0, 0);
  }
};
}  // namespace

bool headless_capture_window_png(HWND hwnd, const std::string& path) {
  RECT r;
  if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &r)) return false;
  return headless_capture_area_png(r, path);
}

namespace wm {
InputSink& input_sink() {
  static WindowInputSink sink;
  return sink;
}
}  // namespace wm

bool input_key_from_name(std::string_view name, UINT* vk, UINT* scan, bool* ext) {
  return key_from_name(name, vk, scan, ext);
}

bool input_set_keyboard_layout(std::string_view name) {
  // Keeps read_layout_env from overriding this call later. An unknown name returns false and
  // leaves the layout as it was.
  g_layout_read = true;
  if (name == "us") g_intl = false;
  else if (name == "us-intl") g_intl = true;
  else return false;
  // A pending accent belongs to the previous layout, so it is dropped.
  g_dead = nullptr;
  return true;
}

// ---- Win32 ---------------------------------------------------------------------------------

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  // Key releases count as translated but never make characters.
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
  read_layout_env();
  bool sys = m == WM_SYSKEYDOWN;
  UINT vk = static_cast<UINT>(msg->wParam) & 0xFF;
  std::string chars;
  const DeadKey* dead = nullptr;
  // The backend's text is used only if this is exactly the last key message retrieved. A message
  // the program built or changed itself is translated by the layout instead.
  bool from_backend = g_has_last_key && g_last_key.backend_text && g_last_key.m.hwnd == msg->hwnd &&
                      g_last_key.m.message == m && g_last_key.m.wParam == msg->wParam &&
                      g_last_key.m.lParam == msg->lParam && g_last_key.m.time == msg->time;
  if (from_backend) {
    chars = g_last_key.chars;
    if (chars.empty()) {
      // The backend's text covers printable characters; control characters come from the layout.
      std::string mapped;
      chars_for(vk, g_sync, &mapped, &dead);
      // With backend text in use, the layout's dead keys do not apply.
      dead = nullptr;
      // Enter has no backend text but maps to 0x0D, below 0x20, and is kept. A plain letter
      // without text makes nothing here, while a system key keeps any single character.
      if (mapped.size() == 1 && (sys || static_cast<BYTE>(mapped[0]) < 0x20 || mapped[0] == 127)) chars = mapped;
    }
  } else {
    chars_for(vk, g_sync, &chars, &dead);
  }
  std::vector<MSG> out;
  if (dead) {
    if (g_dead) {
      // Two dead keys: the first one's accent, then the second stays pending.
      out.push_back(MSG{msg->hwnd, static_cast<UINT>(sys ? WM_SYSCHAR : WM_CHAR), static_cast<BYTE>(g_dead->accent),
                        msg->lParam, msg->time, msg->pt});
    }
    // From now on this key waits for the next character; the program gets only a dead-character
    // message.
    g_dead = dead;
    out.push_back(MSG{msg->hwnd, static_cast<UINT>(sys ? WM_SYSDEADCHAR : WM_DEADCHAR), static_cast<BYTE>(dead->accent),
                      msg->lParam, msg->time, msg->pt});
  } else {
    combine_dead(&chars);
    for (char c : chars)
      out.push_back(MSG{msg->hwnd, static_cast<UINT>(sys ? WM_SYSCHAR : WM_CHAR), static_cast<BYTE>(c), msg->lParam,
                        msg->time, msg->pt});
  }
  // Put at the front of the posted messages, so the characters come before others already waiting
  // there.
  if (!out.empty()) queue_posted_front(out);
  return TRUE;
}

SHORT GetKeyState(int vk) {
  BYTE s = g_sync[vk & 0xFF];
  // 0x8000 is the sign bit of SHORT, so the result is negative while the key is down.
  return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

SHORT GetAsyncKeyState(int vk) {
  // Fetches pending host input first, so a program that polls keys without running its message
  // loop still sees changes.
  backend().poll_input(input_sink());
  vk &= 0xFF;
  SHORT r = static_cast<SHORT>((down(g_async, static_cast<UINT>(vk)) ? 0x8000 : 0) | (g_pressed_since[vk] ? 1 : 0));
  // Reading uses up the "pressed since" mark, so a second call reports it only after another
  // press.
  g_pressed_since[vk] = false;
  return r;
}

BOOL GetKeyboardState(BYTE* st) {
  if (!st) return FALSE;
  std::memcpy(st, g_sync, 256);
  return TRUE;
}

BOOL SetKeyboardState(const BYTE* st) {
  if (!st) return FALSE;
  // Replaces only the message-time state. TranslateMessage reads this table, so the new modifiers
  // affect its characters, while GetAsyncKeyState is unaffected.
  std::memcpy(g_sync, st, 256);
  return TRUE;
}

UINT MapVirtualKeyA(UINT code, UINT mode) {
  read_layout_env();
  switch (mode) {
    case MAPVK_VK_TO_VSC: {
      // The sided keys are answered here with fixed scan codes; left and right Ctrl share one, and
      // so do left and right Alt.
      if (code == VK_LSHIFT) return 0x2A;
      if (code == VK_RSHIFT) return 0x36;
      if (code == VK_LCONTROL || code == VK_RCONTROL) return 0x1D;
      if (code == VK_LMENU || code == VK_RMENU) return 0x38;
      const KeyInfo* k = key_by_vk(code);
      return k ? k->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
      const KeyInfo* k = key_by_scan(code & 0xFF, false);
      if (!k) return 0;
      // No extended flag is available here, so Ctrl and Alt always come out as the left key; Shift
      // is still told apart by its scan code.
      if (mode == MAPVK_VSC_TO_VK_EX && (k->vk == VK_SHIFT || k->vk == VK_CONTROL || k->vk == VK_MENU))
        return side_vk(k->vk, k->scan, false);
      return k->vk;
    }
    case MAPVK_VK_TO_CHAR: {
      if (code >= 'A' && code <= 'Z') return code;
      if (g_intl)
        for (const DeadKey& d : kDeadKeys)
          if (d.vk == code && !d.shifted) return 0x80000000u | static_cast<BYTE>(d.accent);
      for (const CharKey& k : kChars)
        if (k.vk == code) return static_cast<BYTE>(k.normal);
      return 0;
    }
    default: return 0;
  }
}

int GetKeyNameTextA(LONG lparam, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  UINT scan = (static_cast<DWORD>(lparam) >> 16) & 0xFF;
  bool ext = (lparam & (1 << 24)) != 0;
  const KeyInfo* k = key_by_scan(scan, ext);
  // An extended key without a name of its own falls back to the plain key with the same scan code.
  if (!k && ext) k = key_by_scan(scan, false);
  if (!k) {
    buf[0] = 0;
    return 0;
  }
  // Leaves room for the terminating zero: a size of 4 copies at most 3 characters.
  int n = static_cast<int>(std::min<size_t>(std::strlen(k->text), static_cast<size_t>(size - 1)));
  std::memcpy(buf, k->text, static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, DWORD_PTR) {
  const KeyInfo* k = key_by_vk(vk);
  // A zero scan code is filled in from the key table, together with the table's extended flag.
  // When the caller gives a scan code, only its own flag counts.
  UINT s = scan ? scan : (k ? k->scan : 0);
  bool ext = (flags & KEYEVENTF_EXTENDEDKEY) || (!scan && k && k->ext);
  input_key(vk, s, ext, !(flags & KEYEVENTF_KEYUP));
}

UINT GetDoubleClickTime() { return g_dblclick_ms; }
BOOL SetDoubleClickTime(UINT ms) {
  // Zero restores the default of 500 milliseconds.
  g_dblclick_ms = ms ? ms : 500;
  return TRUE;
}

BOOL SwapMouseButton(BOOL swap) {
  bool old = g_swap_buttons;
  g_swap_buttons = swap != 0;
  return old ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  backend().poll_input(input_sink());
  *pt = g_cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  ensure_init();
  const ScreenSurface& s = screen_surface();
  // The inner max keeps the upper bound from falling below 0 when the screen has no size, since
  // std::clamp needs an ordered range.
  x = std::clamp(x, 0, std::max(0, s.width - 1));
  y = std::clamp(y, 0, std::max(0, s.height - 1));
  backend().warp_cursor(x, y);
  // Updates g_cursor and queues the mouse move right away instead of waiting for the backend to
  // report the new position.
  input_mouse_move(x, y);
  return TRUE;
}
