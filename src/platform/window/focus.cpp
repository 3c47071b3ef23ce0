// Keyboard focus, window activation, mouse capture and enabling.
//
// One application: activating its first window sends WM_ACTIVATEAPP(TRUE) to the top-level
// windows, losing the last (or the host window losing focus) sends WM_ACTIVATEAPP(FALSE).
#include "platform/window/wm_internal.h"

namespace wm {
// A stored handle can outlive its window, so GetFocus, GetActiveWindow and GetCapture test it with
// win() and return an empty HWND for a dead one.
HWND g_focus;
HWND g_active;
HWND g_capture;

namespace {
bool g_app_active = false;

void send_activate_app(bool active) {
  // Works on a copy of the list, because a handler may create, destroy or reorder windows during
  // the loop; win(t) then skips those that are gone.
  std::vector<HWND> tops = desktop().children;
  for (HWND t : tops)
    if (win(t)) send(t, WM_ACTIVATEAPP, active ? TRUE : FALSE, 1);
}
}  // namespace

void set_app_active(bool active) {
  if (active == g_app_active) return;
  // Set before sending, so a nested call with the same value returns at once.
  g_app_active = active;
  send_activate_app(active);
}

void on_window_destroying(HWND h) {
  // Capture, focus and activation are given up in that order. Focus goes to the parent only when h
  // is a child and its parent is not being destroyed too; otherwise it is cleared.
  if (g_capture && is_descendant(h, g_capture)) ReleaseCapture();
  if (g_focus && is_descendant(h, g_focus)) {
    Window* w = win(h);
    if (w && (w->style & WS_CHILD) && win(w->parent) && !win(w->parent)->destroying)
      SetFocus(w->parent);
    else
      SetFocus(HWND());
  }
  if (g_active == h) activate_next_after(h);
}

// Prefers a visible, enabled owner, then takes the first such top-level window in the desktop's
// child order. With no candidate the application itself becomes inactive.
void activate_next_after(HWND h) {
  Window* w = win(h);
  HWND next;
  if (w && w->owner) {
    Window* o = win(w->owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) next = w->owner;
  }
  if (!next)
    for (HWND t : desktop().children) {
      Window* c = win(t);
      if (t == h || !c || c->destroying || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
      if (c->owner == h) continue;
      next = t;
      break;
    }
  if (next) {
    SetActiveWindow(next);
  } else if (g_active == h) {
    g_active = HWND();
    send(h, WM_NCACTIVATE, FALSE, 0);
    send(h, WM_ACTIVATE, WA_INACTIVE, 0);
    if (g_focus && is_descendant(h, g_focus)) SetFocus(HWND());
    set_app_active(false);
  }
}

void give_back_focus(HWND top, HWND had) {
  Window* t = win(top);
  if (!t || t->destroying || !(t->style & WS_VISIBLE) || (t->style & WS_DISABLED)) return;
  // Activation runs handlers that may activate another window, hence the second test. The old
  // focus returns only if it is still usable inside top; otherwise top gets the focus, but only
  // when no live window has it.
  if (g_active != top) SetActiveWindow(top);
  if (g_active != top) return;
  Window* f = win(had);
  if (f && !f->destroying && is_descendant(top, had) && is_visible_on_screen(*f) && IsWindowEnabled(had)) {
    if (g_focus != had) SetFocus(had);
  } else if (!win(g_focus)) {
    SetFocus(top);
  }
}

}  // namespace wm

using namespace wm;

HWND SetFocus(HWND h) {
  HWND old = g_focus;
  if (h) {
    Window* w = win(h);
    if (!w || w->self == desktop_handle()) return HWND();
    if (h == g_focus) return old;
    HWND top = top_level_of(h);
    if (top && top != g_active) {
      SetActiveWindow(top);
      // WM_ACTIVATE handlers may have destroyed h or already focused it; both cases end here
      // without further messages.
      if (!win(h)) return old;
      if (g_focus == h) return old;
    }
  } else if (!old) {
    return HWND();
  }
  // Read again because activation may have cleared the focus and sent WM_KILLFOCUS already; the
  // stale value would send it twice.
  old = g_focus;
  g_focus = h;
  if (old && win(old)) send(old, WM_KILLFOCUS, static_cast<WPARAM>(h.id), 0);
  // The WM_KILLFOCUS handler may have moved the focus or destroyed h.
  if (h && win(h) && g_focus == h) send(h, WM_SETFOCUS, static_cast<WPARAM>(old.id), 0);
  return old;
}

HWND GetFocus() { return win(g_focus) ? g_focus : HWND(); }

HWND SetActiveWindow(HWND h) {
  HWND old = win(g_active) ? g_active : HWND();
  if (h) {
    Window* w = win(h);
    if (!w || w->self == desktop_handle()) return HWND();
    if (w->style & WS_CHILD) return old;
    if (h == old) return old;
  } else {
    if (old) activate_next_after(old);
    return old;
  }
  // Changed before any message goes out, so handlers see the new window as active and the later
  // g_active != h tests notice when one of them activated something else.
  g_active = h;
  if (old) {
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(h.id));
    if (g_focus && is_descendant(old, g_focus)) {
      HWND f = g_focus;
      g_focus = HWND();
      if (win(f)) send(f, WM_KILLFOCUS, 0, 0);
    }
  }
  if (g_active != h || !win(h)) return old;
  set_app_active(true);
  if (Window* w = win(h); w && w->owner) {
    if (Window* o = win(w->owner)) o->last_active_popup = h;
  }
  // SWP_NOACTIVATE keeps this raise from activating h again.
  SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (g_active != h || !win(h)) return old;
  send(h, WM_NCACTIVATE, TRUE, 0);
  send(h, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old.id));
  return old;
}

HWND GetActiveWindow() { return win(g_active) ? g_active : HWND(); }
BOOL SetForegroundWindow(HWND h) {
  if (!win(h)) return FALSE;
  SetActiveWindow(top_level_of(h));
  return TRUE;
}
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND h) {
  HWND old = win(g_capture) ? g_capture : HWND();
  if (!win(h)) return old;
  g_capture = h;
  if (old && old != h) send(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(h.id));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = g_capture;
  // Cleared first, so GetCapture inside the handler reports no capture.
  g_capture = HWND();
  if (old && win(old)) send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return win(g_capture) ? g_capture : HWND(); }

BOOL EnableWindow(HWND h, BOOL enable) {
  Window* w = win(h);
  if (!w) return FALSE;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (enable && was_disabled) {
    w->style &= ~WS_DISABLED;
    send(h, WM_ENABLE, TRUE, 0);
  } else if (!enable && !was_disabled) {
    // The style bit is set before the messages, so handlers already find the window disabled. They
    // may also destroy it, so WM_ENABLE needs a fresh win(h) test.
    w->style |= WS_DISABLED;
    send(h, WM_CANCELMODE, 0, 0);
    if (g_focus && is_descendant(h, g_focus)) SetFocus(HWND());
    if (g_capture && is_descendant(h, g_capture)) ReleaseCapture();
    if (win(h)) send(h, WM_ENABLE, FALSE, 0);
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
  Window* w = win(h);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

namespace wm {
namespace {
HWND g_deactivated;  // the active window when the host window lost the focus
}

void app_focus_changed(bool active) {
  if (!active) {
    HWND a = GetActiveWindow();
    // A repeated loss of focus stops here and keeps the window remembered the first time.
    if (!a) return;
    g_deactivated = a;
    g_active = HWND();
    send(a, WM_NCACTIVATE, FALSE, 0);
    send(a, WM_ACTIVATE, WA_INACTIVE, 0);
    if (HWND f = GetFocus()) {
      g_focus = HWND();
      send(f, WM_KILLFOCUS, 0, 0);
    }
    set_app_active(false);
  } else if (!GetActiveWindow()) {
    HWND a = g_deactivated;
    g_deactivated = HWND();
    if (Window* w = win(a); w && (w->style & WS_VISIBLE)) SetActiveWindow(a);
  }
}

void reset_focus_state() {
  g_focus = g_active = g_capture = g_deactivated = HWND();
  g_app_active = false;
}
}  // namespace wm
