// The window tree: creation and destruction, parent/owner/z-order, window data (long, word,
// properties, text), visibility, position and size.
//
// Every window lives in a handle table whose ids stay below 32768; a window other programs reach
// has its program's tag above the id (remote.cpp). The desktop window is the root:
// its children are the top-level windows, in z-order. A window's rectangle is kept in its parent's
// client coordinates (screen coordinates for top-level windows).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/core/handle_table.h"
#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"
#include "platform/win32/text.h"
#include "platform/window/input.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {
// Ids come from insert, which answers 0 once the table is full; the fill loop in ensure_init and
// the failure path of CreateWindowExA both rest on that.
HandleTable<Window, 11, 0x7FFF> g_windows;
HWND g_desktop;
bool g_init = false;

// Painting requests end here with 1 and draw nothing, since ensure_init has already put the
// background into the screen's pixels.
LRESULT desktop_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ERASEBKGND || m == WM_PAINT || m == WM_NCPAINT) return 1;
  return DefWindowProcA(h, m, wp, lp);
}

RECT make_rect(int x, int y, int cx, int cy) { return RECT{x, y, x + cx, y + cy}; }

// Takes the handle out of the parent's list only; the window's own parent field stays as it was,
// so a caller that moves the window must set it afterwards. A handle that is not in the list
// changes nothing.
void remove_child(Window& parent, HWND h) {
  auto& c = parent.children;
  c.erase(std::remove(c.begin(), c.end(), h), c.end());
}

// The order of the tests decides: a thick frame wins over a dialog frame, and that over a thin
// border. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so a captioned window without a thick
// frame gets the dialog frame's width.
int frame_size(DWORD style, DWORD ex) {
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// The defaults a window may change in WM_GETMINMAXINFO. A maximized window overhangs the screen by
// its frame: with a 1024x768 screen and a frame of 4, it sits at (-4,-4) and measures 1032x776,
// which leaves the frame just outside the visible area.
void fill_minmax(const Window& w, MINMAXINFO* mm) {
  int b = frame_size(w.style, w.ex_style);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  mm->ptReserved = POINT{w.rect.left, w.rect.top};
  mm->ptMaxSize = POINT{sw + 2 * b, sh + 2 * b};
  mm->ptMaxPosition = POINT{-b, -b};
  mm->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mm->ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
}

// WS_CAPTION is two bits, hence the comparison with the whole mask: one bit alone is only a border
// or a dialog frame.
bool wants_minmax(const Window& w) {
  return !(w.style & WS_CHILD) && ((w.style & WS_THICKFRAME) || (w.style & WS_CAPTION) == WS_CAPTION);
}

// A window gets WM_DESTROY before its children go and WM_NCDESTROY after them. Each send runs a
// window procedure that may destroy this very window, so the pointer is looked up again after each
// one and the function ends when it is gone.
void destroy_tree(HWND h) {
  Window* w = win(h);
  if (!w) return;
  // Makes DestroyWindow refuse this window from now on, so a handler that calls it during
  // WM_DESTROY does not start a second teardown.
  w->destroying = true;
  send(h, WM_DESTROY, 0, 0);
  w = win(h);
  if (!w) return;
  // A copy, because each child takes itself out of the parent's list as it goes.
  std::vector<HWND> kids = w->children;
  for (HWND k : kids) destroy_tree(k);
  send(h, WM_NCDESTROY, 0, 0);
  w = win(h);
  if (!w) return;
  // Timers, queued messages and the drawing and menu state are dropped while the handle still
  // resolves; after the id is freed, a later window could receive it.
  kill_timers_for(h);
  drop_messages_for(h);
  gdi_window_destroyed(h);
  menu_window_destroyed(h, (w->style & WS_CHILD) ? HMENU() : w->menu);
  w = win(h);
  if (!w) return;
  if (Window* p = win(w->parent)) remove_child(*p, h);
  // Owned windows whose owner goes lose it.
  for (HWND t : desktop().children)
    if (Window* o = win(t)) {
      if (o->owner == h) o->owner = HWND();
      if (o->last_active_popup == h) o->last_active_popup = HWND();
    }
  // Balances the count that CreateWindowExA raised when the record entered the table.
  if (w->cls) --w->cls->windows;
  // The socket goes before the id is free, so no other program can reach a later window through
  // it. The table knows only the low bits: with tag 5 and id 12 the handle is 5 * 32768 + 12 =
  // 163852, and the mask gives back 12.
  remote_unpublish(h);
  g_windows.remove(h.id & kLocalMask);
}

// Climbs the owner chain from t. A window does not count as owned by itself, so callers test that
// case apart. The step limit ends the walk even if the chain were a ring.
bool is_owned_by(HWND t, HWND owner) {
  int steps = 0;
  for (Window* w = win(t); w && w->owner && ++steps < 64; w = win(w->owner))
    if (w->owner == owner) return true;
  return false;
}

// A name below 0x10000 is an atom number and not a pointer, and must not be read as text: 49153
// becomes the key "#49153". The result may point into tmp, so the caller's string has to live as
// long as the key is used.
const char* prop_key(LPCSTR name, std::string& tmp) {
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    tmp = "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return tmp.c_str();
  }
  return name;
}

}  // namespace

// Builds the desktop on first use, and again after reset_windows. The screen must be ready first,
// since its size becomes the desktop's rectangle, and the class must be registered before it is
// looked up.
void ensure_init() {
  if (g_init) return;
  // Set before the work, so a call that comes back here during the set-up returns at once.
  g_init = true;
  // The program's entry (or a test or tool) starts the platform, which sets up the screen.
  if (screen_surface().width == 0) (void)backend();
  install_gdi_hooks();
  WNDCLASSA wc{};
  wc.lpfnWndProc = desktop_proc;
  wc.lpszClassName = "#32769";
  RegisterClassA(&wc);
  // The desktop is put into the table by hand: CreateWindowExA needs it as the parent of every
  // top-level window. It therefore gets no creation messages, and its class count is raised here.
  Window d;
  d.cls = find_class("#32769");
  d.cls->windows++;
  d.proc = desktop_proc;
  d.style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_POPUP;
  d.rect = RECT{0, 0, screen_surface().width, screen_surface().height};
  d.client = d.rect;
  g_desktop = HWND(g_windows.insert(std::move(d)));
  // The handle is known only after the insertion, so the record learns its own handle in a second
  // step.
  win(g_desktop)->self = g_desktop;
  // The desktop shows where no window is.
  {
    ScreenSurface& s = screen_surface();
    // Goes row by row because rows lie stride pixels apart and only the first width pixels of each
    // belong to the picture.
    for (int y = 0; y < s.height; ++y) std::fill(s.pixels + static_cast<size_t>(y) * s.stride, s.pixels + static_cast<size_t>(y) * s.stride + s.width, 0x00008080u);
    screen_mark_dirty(RECT{0, 0, s.width, s.height});
  }
  // Put every slot on the free list once, so that a handle comes back only after all the others
  // have been used (a stale handle then stays detectable for a long time).
  static bool spread = false;
  // Runs once per process; reset_windows does not bring it back.
  if (!spread) {
    spread = true;
    // Inserts empty records until the table answers 0, then frees them all. The desktop already
    // holds its id and is not among them.
    std::vector<uint32_t> ids;
    while (uint32_t id = g_windows.insert(Window{})) ids.push_back(id);
    for (uint32_t id : ids) g_windows.remove(id);
  }
}

// Resolves a handle to its record, or null for a stale handle or one of another program. The
// pointer must not be kept across a send or any other call that can run a window procedure, since
// the window may be destroyed there; callers look it up again.
Window* win(HWND h) {
  uint32_t id = h.id;
  const bool tagged = id > kLocalMask;
  if (tagged) {
    // A tag other than this program's means the window lives elsewhere, and its low bits could
    // match an unrelated window here.
    if (!g_own_tag || (id >> kTagShift) != g_own_tag) return nullptr;
    id &= kLocalMask;
  }
  Window* w = g_windows.lookup(id);
  // A reachable window answers to its whole handle only.
  return w && (w->self.id > kLocalMask) == tagged ? w : nullptr;
}
Window& desktop() {
  ensure_init();
  return *win(g_desktop);
}
HWND desktop_handle() {
  ensure_init();
  return g_desktop;
}

// Turns a window rectangle into its client rectangle by taking off, in turn, frame, caption, menu
// bar, edge and scroll bars. With a frame of 4 and a caption of 18, {0,0,200,100} becomes
// {4,22,196,96}.
void default_nc_calc(const Window& w, RECT* rc) {
  // A minimized window has an empty client area at its top left corner.
  if (w.show_state == 1) {
    *rc = RECT{rc->left, rc->top, rc->left, rc->top};
    return;
  }
  RECT r = *rc;
  int b = frame_size(w.style, w.ex_style);
  r.left += b, r.top += b, r.right -= b, r.bottom -= b;
  if ((w.style & WS_CAPTION) == WS_CAPTION)
    r.top += (w.ex_style & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  // A child never has a menu bar; its menu argument was stored as its id at creation.
  if (!(w.style & WS_CHILD) && w.menu) r.top += GetSystemMetrics(SM_CYMENU);
  int e = (w.ex_style & WS_EX_CLIENTEDGE) ? 2 : (w.ex_style & WS_EX_STATICEDGE) ? 1 : 0;
  r.left += e, r.top += e, r.right -= e, r.bottom -= e;
  if (w.style & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (w.style & WS_HSCROLL) r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its own frame gets an empty client area, not a negative one: width 5
  // with a frame of 4 gives left 4 and right 1, and right is then set to 4.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  *rc = r;
}

// Client rectangles are relative to the parent's client area, so the screen position is the sum up
// to the desktop: a child's client at (10,20) in a top-level window whose client is at (104,122)
// lies at (114,142).
POINT client_origin_on_screen(const Window& w) {
  POINT p{w.client.left, w.client.top};
  const Window* c = &w;
  while (c->self != g_desktop) {
    const Window* p2 = win(c->parent);
    if (!p2) break;
    p.x += p2->client.left;
    p.y += p2->client.top;
    c = p2;
  }
  return p;
}

// Steps back from the client origin by the width of the frame parts: with the window at (100,100)
// and its client at (104,122), it subtracts (4,22).
POINT window_origin_on_screen(const Window& w) {
  POINT o = client_origin_on_screen(w);
  return POINT{o.x - (w.client.left - w.rect.left), o.y - (w.client.top - w.rect.top)};
}

RECT window_rect_on_screen(const Window& w) {
  POINT o = window_origin_on_screen(w);
  return make_rect(o.x, o.y, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
}

RECT client_rect_on_screen(const Window& w) {
  POINT o = client_origin_on_screen(w);
  return make_rect(o.x, o.y, w.client.right - w.client.left, w.client.bottom - w.client.top);
}

// The window and all its ancestors must have WS_VISIBLE, and the chain must reach the desktop.
// Being covered by other windows plays no part.
bool is_visible_on_screen(const Window& w) {
  const Window* c = &w;
  while (c) {
    if (!(c->style & WS_VISIBLE)) return false;
    if (c->self == g_desktop) return true;
    c = win(c->parent);
  }
  return false;
}

// Empty for a handle that does not resolve and for the desktop itself, so callers can use the
// result as an owner without a further test.
HWND top_level_of(HWND h) {
  Window* w = win(h);
  while (w && w->parent != g_desktop && w->self != g_desktop) w = win(w->parent);
  return w && w->self != g_desktop ? w->self : HWND();
}

// A window counts as its own descendant; SetParent relies on this to refuse a window as its own
// parent.
bool is_descendant(HWND ancestor, HWND h) {
  for (Window* w = win(h); w; w = win(w->parent)) {
    if (w->self == ancestor) return true;
    if (w->self == g_desktop) break;
  }
  return false;
}

// Clears the table without sending any message, so windows that should see their destruction must
// be destroyed beforehand. The next ensure_init makes a new desktop.
void reset_windows() {
  g_windows.clear();
  g_init = false;
  g_desktop = HWND();
}

}  // namespace wm

using namespace wm;

// The order matters: windows go first, while queue, input and classes still work, and classes are
// reset only after the records that point to them are gone.
void wm_reset_for_tests() {
  ensure_init();
  std::vector<HWND> tops = desktop().children;
  for (HWND t : tops) DestroyWindow(t);
  reset_queue_state();
  reset_input_state();
  reset_windows();
  reset_classes();
  reset_metrics();
}

// ---- creation and destruction --------------------------------------------------------------

HWND CreateWindowExA(DWORD ex, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  ensure_init();
  WindowClass* cls = find_class(class_name);
  // The built-in classes are registered only when a lookup fails; the second lookup is made only
  // if that added something.
  if (!cls && controls_register_builtin()) cls = find_class(class_name);
  if (!cls) return HWND();
  // Naming the desktop as parent is the same as naming none, so a WS_CHILD window of the desktop
  // is refused below.
  if (parent == desktop_handle()) parent = HWND();
  Window* pw = parent ? win(parent) : nullptr;
  if (parent && !pw) return HWND();
  if ((style & WS_CHILD) && !pw) return HWND();
  bool child = (style & WS_CHILD) != 0;
  // Neither child nor pop-up means an overlapped window, which always gets a caption. When both
  // bits are given, child wins.
  if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  if (child) style &= ~WS_POPUP;

  int sw = screen_surface().width, sh = screen_surface().height;
  // A default x also replaces y, and a default cx also replaces cy. An overlapped window then
  // takes three quarters of the screen, 768x576 on 1024x768, while children and pop-ups get size
  // 0.
  if (!child && !(style & WS_POPUP)) {
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (cx == CW_USEDEFAULT) cx = sw * 3 / 4, cy = sh * 3 / 4;
  } else {
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (cx == CW_USEDEFAULT) cx = 0, cy = 0;
  }
  if (cx < 0) cx = 0;
  if (cy < 0) cy = 0;

  Window rec;
  rec.cls = cls;
  rec.proc = cls->proc;
  // The window starts hidden whatever the caller asked; ShowWindow at the end makes it visible,
  // with the messages and painting that belong to it.
  rec.style = style & ~WS_VISIBLE;
  rec.ex_style = ex;
  rec.parent = child ? parent : desktop_handle();
  // Only top-level windows own others: when the given parent is a button in a dialog, the dialog's
  // top-level window becomes the owner.
  rec.owner = child ? HWND() : (parent ? top_level_of(parent) : HWND());
  rec.rect = RECT{x, y, x + cx, y + cy};
  rec.client = rec.rect;
  rec.inst = inst;
  if (child)
    rec.id = menu.id;
  else
    rec.menu = menu;
  // The extra bytes start as zero; the window long and word functions read and write them by
  // offset.
  rec.extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
  uint32_t id = g_windows.insert(std::move(rec));
  if (!id) return HWND();
  const bool reachable = cls->reachable && !child;
  // Without a tag this is the plain id again: the window then works inside this program, and
  // remote_publish does nothing for it.
  HWND h = reachable ? remote_handle_for(id) : HWND(id);
  // Looked up by id and not through win, which would reject a tagged handle until self holds it.
  Window* w = g_windows.lookup(id);
  w->self = h;
  cls->windows++;
  Window* p = win(w->parent);
  // The list runs from top to bottom, so the front is the top. Topmost windows and children go
  // straight there.
  if ((ex & WS_EX_TOPMOST) || !p->children.size() || child) {
    p->children.insert(p->children.begin(), h);
  } else {
    // New top-level windows go above every window that is not topmost.
    auto it = p->children.begin();
    while (it != p->children.end() && win(*it) && (win(*it)->ex_style & WS_EX_TOPMOST)) ++it;
    p->children.insert(it, h);
  }

  // From here to the end each message may destroy the window, so it is looked up again after each
  // one and creation fails with an empty handle if it is gone.
  if (wants_minmax(*w)) {
    MINMAXINFO mm;
    fill_minmax(*w, &mm);
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    w = win(h);
    if (!w) return HWND();
    // Only a window with a thick frame is held to the limits: with a minimum width of 112, a width
    // of 50 becomes 112. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    if (w->style & WS_THICKFRAME) {
      cx = std::clamp<int>(cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
      cy = std::clamp<int>(cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
      w->rect = RECT{x, y, x + cx, y + cy};
    }
  }

  // Carries the size after the limits were applied, and the requested style with WS_VISIBLE,
  // although the record does not have that bit yet.
  CREATESTRUCTA cs{param, inst, menu, parent, cy, cx, y, x, static_cast<LONG>(style), title, class_name, ex};
  // A 0 from WM_NCCREATE refuses the window. It has not been shown, so the bare teardown is
  // enough.
  if (!send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    destroy_tree(h);
    return HWND();
  }
  w = win(h);
  if (!w) return HWND();
  // Goes in as the window rectangle and comes back as the client rectangle, both in the parent's
  // coordinates.
  RECT rc = w->rect;
  send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  w = win(h);
  if (!w) return HWND();
  w->client = rc;
  // Here -1 is the refusal, unlike WM_NCCREATE, where it is 0.
  if (send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return HWND();
  }
  w = win(h);
  if (!w) return HWND();
  if (!w->sent_size_move) {
    w->sent_size_move = true;
    send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
    if ((w = win(h))) send(h, WM_MOVE, 0, MAKELPARAM(w->client.left, w->client.top));
    if (!(w = win(h))) return HWND();
  }
  if (child && !(ex & WS_EX_NOPARENTNOTIFY))
    send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id), static_cast<LPARAM>(h.id));
  if (!IsWindow(h)) return HWND();
  // Tests the argument, since the record was made without WS_VISIBLE.
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  if (!IsWindow(h)) return HWND();
  // Comes last, when the window is known to have survived its creation messages: no other program
  // can reach a half-made window, and no socket is opened for one that is already gone.
  if (reachable) remote_publish(h);
  return h;
}

HWND CreateWindowA(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int cx, int cy, HWND parent,
                   HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowExA(0, class_name, title, style, x, y, cx, cy, parent, menu, inst, param);
}

BOOL DestroyWindow(HWND h) {
  Window* w = win(h);
  // The desktop cannot be destroyed, and a window already in destroy_tree is left to that call.
  if (!w || w->self == desktop_handle() || w->destroying) return FALSE;
  // Owned windows go first.
  std::vector<HWND> owned;
  for (HWND t : desktop().children)
    if (Window* o = win(t); o && o->owner == h) owned.push_back(t);
  for (HWND o : owned) DestroyWindow(o);
  // Destroying the owned windows runs their procedures, which may have taken this window along;
  // that still counts as success.
  w = win(h);
  if (!w) return TRUE;
  // Visibility and place are noted now, because the area can be repainted only after the window
  // has gone and can no longer tell them.
  bool shown = is_visible_on_screen(*w);
  RECT old = window_rect_on_screen(*w);
  bool child = (w->style & WS_CHILD) != 0;
  if (child && !(w->ex_style & WS_EX_NOPARENTNOTIFY))
    send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id), static_cast<LPARAM>(h.id));
  if (!(w = win(h))) return TRUE;
  w->style &= ~WS_VISIBLE;
  on_window_destroying(h);
  destroy_tree(h);
  if (shown) expose_screen_rect(old, HWND());
  return TRUE;
}

// ---- tree ----------------------------------------------------------------------------------

BOOL IsWindow(HWND h) {
  Window* w = win(h);
  // A tagged handle that does not resolve here is put to the program that holds it. That can wait
  // for seconds, and this program's own windows are served meanwhile, so window procedures may run
  // inside this call.
  return w || (h.id > kLocalMask && remote_window(h, nullptr)) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND h) {
  Window* w = win(h);
  // Climbs through child windows only, so an owner is not taken for a parent; indirect children
  // count too.
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = win(w->parent);
  }
  return FALSE;
}

BOOL IsWindowVisible(HWND h) {
  Window* w = win(h);
  return w && is_visible_on_screen(*w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND h) {
  Window* w = win(h);
  // The show_state values are 0 for normal, 1 for minimized and 2 for maximized.
  return w && w->show_state == 1 ? TRUE : FALSE;
}

BOOL IsZoomed(HWND h) {
  Window* w = win(h);
  return w && w->show_state == 2 ? TRUE : FALSE;
}

HWND GetParent(HWND h) {
  Window* w = win(h);
  if (!w || w->self == desktop_handle()) return HWND();
  // For a top-level window the answer is its owner, not the desktop.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND SetParent(HWND h, HWND parent) {
  Window* w = win(h);
  if (!w || w->self == desktop_handle()) return HWND();
  HWND np = parent ? parent : desktop_handle();
  Window* pw = win(np);
  // A window cannot move under itself or one of its descendants: that would cut the branch off
  // from the desktop and turn the parent chain into a ring.
  if (!pw || is_descendant(h, np)) return HWND();
  HWND old = w->parent;
  if (Window* op = win(old)) remove_child(*op, h);
  // The rectangle keeps its numbers, which now count from the new parent's client area, so the
  // window usually changes its place on the screen.
  w->parent = np;
  pw->children.insert(pw->children.begin(), h);
  if (np == desktop_handle()) w->style &= ~WS_CHILD; else w->style |= WS_CHILD;
  InvalidateRect(h, nullptr, TRUE);
  return old == desktop_handle() ? GetDesktopWindow() : old;
}

HWND GetWindow(HWND h, UINT rel) {
  Window* w = win(h);
  if (!w) return HWND();
  if (rel == GW_CHILD) return w->children.empty() ? HWND() : w->children.front();
  if (rel == GW_OWNER) return (w->style & WS_CHILD) ? HWND() : w->owner;
  // The other relations are positions in the parent's list, where the front is the top: "next"
  // means below and "previous" means above.
  Window* p = win(w->parent);
  if (!p || w->self == desktop_handle()) return HWND();
  auto& s = p->children;
  auto it = std::find(s.begin(), s.end(), h);
  if (it == s.end()) return HWND();
  switch (rel) {
    case GW_HWNDFIRST: return s.front();
    case GW_HWNDLAST: return s.back();
    case GW_HWNDNEXT: return (it + 1) == s.end() ? HWND() : *(it + 1);
    case GW_HWNDPREV: return it == s.begin() ? HWND() : *(it - 1);
    default: return HWND();
  }
}

HWND GetTopWindow(HWND h) { return GetWindow(h ? h : desktop_handle(), GW_CHILD); }
HWND GetNextWindow(HWND h, UINT rel) { return GetWindow(h, rel); }
HWND GetDesktopWindow() { return desktop_handle(); }

HWND GetLastActivePopup(HWND h) {
  Window* w = win(h);
  if (!w) return HWND();
  // The remembered pop-up counts only while it still exists and still belongs to this window;
  // otherwise the window itself is the answer.
  Window* p = win(w->last_active_popup);
  // A hidden pop-up still counts (the caller looks at its visibility); a destroyed one is gone.
  if (p && p->owner == h) return p->self;
  return h;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR title) {
  WindowClass* cls = class_name ? find_class(class_name) : nullptr;
  // A class nobody registered cannot have windows, so the search ends here and does not fall back
  // to matching by title alone.
  if (class_name && !cls) return HWND();
  for (HWND t : desktop().children) {
    Window* w = win(t);
    if (!w || w->destroying) continue;
    if (cls && w->cls != cls) continue;
    if (title && strcasecmp(w->text.c_str(), title) != 0) continue;
    return t;
  }
  return HWND();
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lp) {
  if (!proc) return FALSE;
  // A copy, since the callback may create or destroy windows; IsWindow then skips those that went
  // in the meantime.
  std::vector<HWND> tops = desktop().children;
  for (HWND t : tops)
    if (IsWindow(t) && !proc(t, lp)) return FALSE;
  return TRUE;
}

namespace {
bool enum_children(HWND h, WNDENUMPROC proc, LPARAM lp) {
  Window* w = win(h);
  // A window the callback has just destroyed counts as finished, so the enumeration goes on; false
  // comes only from a callback that wants to stop.
  if (!w) return true;
  std::vector<HWND> kids = w->children;
  for (HWND k : kids) {
    if (!IsWindow(k)) continue;
    if (!proc(k, lp)) return false;
    if (!enum_children(k, proc, lp)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lp) {
  if (!proc) return FALSE;
  return enum_children(parent ? parent : desktop_handle(), proc, lp) ? TRUE : FALSE;
}

int GetDlgCtrlID(HWND h) {
  Window* w = win(h);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* w = win(dialog);
  if (!w) return HWND();
  // Looks at direct children only. New children are put at the front, so of two with the same id
  // the later one is found, unless the order was changed since.
  for (HWND k : w->children)
    if (Window* c = win(k); c && static_cast<int>(c->id) == id) return k;
  return HWND();
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD process_id) {
  if (!win(h)) return 0;
  if (process_id) *process_id = static_cast<DWORD>(getpid());
  // Every window of this program reports the same thread number, 1; 0 means that the handle does
  // not resolve here.
  return 1;
}

// ---- window data ---------------------------------------------------------------------------

LONG GetWindowLongA(HWND h, int index) {
  Window* w = win(h);
  if (!w) return 0;
  if (index >= 0) {
    // The index is a byte offset and the whole value must fit: with 8 extra bytes, index 4 works
    // and 5 does not. The bytes are copied with memcpy because the offset need not be aligned.
    if (index + 4 > static_cast<int>(w->extra.size())) return 0;
    LONG v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return v;
  }
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWL_ID: return static_cast<LONG>(w->id);
    case GWL_USERDATA: return static_cast<LONG>(w->user);
    case GWL_HINSTANCE: return static_cast<LONG>(w->inst.id);
    case GWL_HWNDPARENT: return static_cast<LONG>(GetParent(h).id);
    default: return 0;  // GWL_WNDPROC does not fit: use GetWindowLongPtrA
  }
}

LONG SetWindowLongA(HWND h, int index, LONG value) {
  Window* w = win(h);
  if (!w) return 0;
  if (index >= 0) {
    if (index + 4 > static_cast<int>(w->extra.size())) return 0;
    LONG old;
    std::memcpy(&old, w->extra.data() + index, 4);
    std::memcpy(w->extra.data() + index, &value, 4);
    return old;
  }
  // A 32-bit value cannot hold a procedure's address, so it is refused before it could replace the
  // real one.
  if (index == GWL_WNDPROC) return 0;
  // User data is stored here with its sign, so -1 stays -1; the other fields go on below as
  // unsigned 32-bit values.
  if (index == GWL_USERDATA) {
    LONG old = static_cast<LONG>(w->user);
    w->user = value;
    return old;
  }
  return static_cast<LONG>(SetWindowLongPtrA(h, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
}

LONG_PTR GetWindowLongPtrA(HWND h, int index) {
  Window* w = win(h);
  if (!w) return 0;
  if (index >= 0) {
    if (index + static_cast<int>(sizeof(LONG_PTR)) > static_cast<int>(w->extra.size())) return 0;
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  if (index == GWL_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  if (index == GWL_USERDATA) return w->user;
  // Widened through DWORD, so a style with its top bit set, such as WS_POPUP, does not come back
  // as a negative number.
  return static_cast<LONG_PTR>(static_cast<DWORD>(GetWindowLongA(h, index)));
}

LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
  Window* w = win(h);
  if (!w) return 0;
  if (index >= 0) {
    if (index + static_cast<int>(sizeof(LONG_PTR)) > static_cast<int>(w->extra.size())) return 0;
    LONG_PTR old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  // Read before the change. A result of 0 can mean a failure or an old value of 0.
  LONG_PTR old = GetWindowLongPtrA(h, index);
  switch (index) {
    case GWL_WNDPROC:
      if (!value) return 0;
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_USERDATA: w->user = value; break;
    case GWL_STYLE: {
      // The visible bit cannot be changed this way: showing and hiding go through SetWindowPos,
      // which also repaints what the change uncovers.
      DWORD keep = w->style & WS_VISIBLE;
      w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | keep;
      break;
    }
    case GWL_EXSTYLE: w->ex_style = static_cast<DWORD>(value); break;
    case GWL_ID: w->id = static_cast<UINT_PTR>(value); break;
    case GWL_HINSTANCE: w->inst = HINSTANCE(static_cast<uint32_t>(value)); break;
    case GWL_HWNDPARENT:
      if (w->style & WS_CHILD) return 0;
    {
      // Any window inside a top-level one stands for that one; a value that names no window leaves
      // this window without an owner.
      HWND o = top_level_of(HWND(static_cast<uint32_t>(value)));
      if (o == h || is_owned_by(o, h)) return 0;  // no owner cycles
      w->owner = o;
      break;
    }
    default: return 0;
  }
  return old;
}

WORD GetWindowWord(HWND h, int index) {
  Window* w = win(h);
  if (!w || index < 0 || index + 2 > static_cast<int>(w->extra.size())) return 0;
  WORD v;
  std::memcpy(&v, w->extra.data() + index, 2);
  return v;
}

WORD SetWindowWord(HWND h, int index, WORD value) {
  Window* w = win(h);
  if (!w || index < 0 || index + 2 > static_cast<int>(w->extra.size())) return 0;
  WORD old;
  std::memcpy(&old, w->extra.data() + index, 2);
  std::memcpy(w->extra.data() + index, &value, 2);
  return old;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, msg, wp, lp) : 0;
}

WNDPROC window_proc_of(HWND h) {
  Window* w = win(h);
  return w ? w->proc : nullptr;
}

BOOL SetPropA(HWND h, LPCSTR name, HANDLE data) {
  Window* w = win(h);
  if (!w || !name) return FALSE;
  std::string tmp;
  // Names are compared without regard to case, so "Data" and "data" are one property, and setting
  // it again replaces the value.
  const char* key = prop_key(name, tmp);
  for (auto& p : w->props)
    if (strcasecmp(p.first.c_str(), key) == 0) {
      p.second = data;
      return TRUE;
    }
  w->props.emplace_back(key, data);
  return TRUE;
}

HANDLE GetPropA(HWND h, LPCSTR name) {
  Window* w = win(h);
  if (!w || !name) return HANDLE();
  std::string tmp;
  const char* key = prop_key(name, tmp);
  for (auto& p : w->props)
    if (strcasecmp(p.first.c_str(), key) == 0) return p.second;
  return HANDLE();
}

HANDLE RemovePropA(HWND h, LPCSTR name) {
  Window* w = win(h);
  if (!w || !name) return HANDLE();
  std::string tmp;
  const char* key = prop_key(name, tmp);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (strcasecmp(it->first.c_str(), key) == 0) {
      // The value goes back to the caller; only the entry is dropped here, not what the handle
      // names.
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return HANDLE();
}

BOOL SetWindowTextA(HWND h, LPCSTR text) {
  if (!win(h)) return FALSE;
  // Goes through the window procedure, so a window that handles WM_SETTEXT itself decides what its
  // text is.
  return SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND h, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  // Leaves an empty string in the buffer even when the window does not exist.
  buf[0] = 0;
  if (!win(h)) return 0;
  return static_cast<int>(SendMessageA(h, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND h) {
  if (!win(h)) return 0;
  return static_cast<int>(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0));
}

// ---- geometry ------------------------------------------------------------------------------

BOOL GetWindowRect(HWND h, RECT* rc) {
  Window* w = win(h);
  if (!w || !rc) return FALSE;
  *rc = window_rect_on_screen(*w);
  return TRUE;
}

BOOL GetClientRect(HWND h, RECT* rc) {
  Window* w = win(h);
  if (!w || !rc) return FALSE;
  *rc = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* pt) {
  Window* w = win(h);
  if (!w || !pt) return FALSE;
  POINT o = client_origin_on_screen(*w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* pt) {
  Window* w = win(h);
  if (!w || !pt) return FALSE;
  POINT o = client_origin_on_screen(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = win(from);
    if (!w) return 0;
    a = client_origin_on_screen(*w);
  }
  if (to) {
    Window* w = win(to);
    if (!w) return 0;
    b = client_origin_on_screen(*w);
  }
  // An empty handle stands for the screen, with origin (0,0). From a client origin of (100,50) to
  // one of (30,20) the shift is (70,30), so the point (5,5) becomes (75,35).
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) pts[i].x += dx, pts[i].y += dy;
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL menu, DWORD ex) {
  if (!rc) return FALSE;
  Window probe;
  probe.style = style;
  probe.ex_style = ex;
  // Any handle that is not empty will do: default_nc_calc only tests whether there is a menu.
  if (menu) probe.menu = HMENU(1u);
  // Measures the frame on a sample square and adds each side's difference. If the client area
  // comes out as {4,22,996,996}, a rectangle {0,0,200,100} grows to {-4,-22,204,104}.
  RECT z{0, 0, 1000, 1000};
  default_nc_calc(probe, &z);
  rc->left -= z.left;
  rc->top -= z.top;
  rc->right += 1000 - z.right;
  rc->bottom += 1000 - z.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rc, DWORD style, BOOL menu) { return AdjustWindowRectEx(rc, style, menu, 0); }

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* w = win(parent);
  if (!w) return HWND();
  RECT c{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  if (pt.x < c.left || pt.y < c.top || pt.x >= c.right || pt.y >= c.bottom) return HWND();
  // Takes the first direct child from the top, hidden and disabled ones included; WindowFromPoint
  // passes over those.
  for (HWND k : w->children) {
    Window* cw = win(k);
    if (cw && pt.x >= cw->rect.left && pt.x < cw->rect.right && pt.y >= cw->rect.top && pt.y < cw->rect.bottom)
      return k;
  }
  return parent;
}

HWND WindowFromPoint(POINT pt) {
  HWND found;
  Window* cur = &desktop();
  POINT p = pt;  // in cur's client coordinates
  // Goes down one level per turn: it finds the uppermost visible window at the point, shifts the
  // point into that window's client area and searches its children.
  for (;;) {
    HWND next;
    for (HWND k : cur->children) {
      Window* cw = win(k);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      if (p.x >= cw->rect.left && p.x < cw->rect.right && p.y >= cw->rect.top && p.y < cw->rect.bottom) {
        // A disabled child lets the point through to a sibling below it or to its parent. A
        // disabled top-level window is still found.
        if ((cw->style & WS_CHILD) && (cw->style & WS_DISABLED)) continue;
        next = k;
        break;
      }
    }
    if (!next) break;
    found = next;
    cur = win(next);
    p.x -= cur->client.left;
    p.y -= cur->client.top;
    if (p.x < 0 || p.y < 0 || p.x >= cur->client.right - cur->client.left ||
        p.y >= cur->client.bottom - cur->client.top)
      break;  // on the frame: no child can be there
  }
  return found;
}

// ---- visibility, position, size ------------------------------------------------------------

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = win(h);
  if (!w || w->self == desktop_handle()) return FALSE;
  WINDOWPOS wp{h, after, x, y, cx, cy, flags};
  // What the caller does not want changed is filled in with the present values, so the comparisons
  // below find no difference.
  if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
  if (flags & SWP_NOSIZE) wp.cx = w->rect.right - w->rect.left, wp.cy = w->rect.bottom - w->rect.top;
  // The window may correct the proposed place and size in wp. When neither place, size nor order
  // is to change, as in a plain show or hide, it is not asked.
  if (!(flags & SWP_NOSENDCHANGING) && (flags & (SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)) != (SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER) ) {
    send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = win(h))) return FALSE;
  }
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  // The state before the change; the repainting at the end compares it with the new one.
  bool was_shown = is_visible_on_screen(*w);
  RECT old_screen = window_rect_on_screen(*w);
  RECT old_client = w->client;
  RECT nr = make_rect(wp.x, wp.y, wp.cx, wp.cy);
  bool moved = nr.left != w->rect.left || nr.top != w->rect.top;
  bool sized = (nr.right - nr.left) != (w->rect.right - w->rect.left) || (nr.bottom - nr.top) != (w->rect.bottom - w->rect.top);
  // A mere move needs a new client rectangle as well, since that is kept in the parent's
  // coordinates and not relative to the window.
  if (moved || sized || (flags & SWP_FRAMECHANGED)) {
    w->rect = nr;
    RECT rc = nr;
    send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
    if (!(w = win(h))) return FALSE;
    w->client = rc;
  }
  bool zchanged = false;
  if (!(flags & SWP_NOZORDER)) {
    Window* p = win(w->parent);
    auto& s = p->children;
    auto pos = std::find(s.begin(), s.end(), h);
    size_t old_index = static_cast<size_t>(pos - s.begin());
    // The window is taken out before its new place is sought, so the new index counts in a list
    // without it.
    if (pos != s.end()) s.erase(pos);
    HWND a = wp.hwndInsertAfter;
    if (a == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
    if (a == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
    auto it = s.begin();
    if (a == HWND_BOTTOM) {
      it = s.end();
    } else if (a == HWND_TOP || a == HWND_TOPMOST || a == HWND_NOTOPMOST || !win(a) || a == h) {
      // An ordinary top-level window goes below the topmost ones; a topmost window or a child goes
      // to the very front.
      if (!(w->ex_style & WS_EX_TOPMOST) && !(w->style & WS_CHILD))
        while (it != s.end() && win(*it) && (win(*it)->ex_style & WS_EX_TOPMOST)) ++it;
    } else {
      it = std::find(s.begin(), s.end(), a);
      // Goes just below the named window, or to the bottom when that window is not a sibling.
      if (it != s.end()) ++it;
    }
    size_t new_index = static_cast<size_t>(it - s.begin());
    s.insert(it, h);
    if (!(w->style & WS_CHILD) && !(flags & SWP_NOOWNERZORDER)) {
      // Owned windows stay above their owner.
      std::vector<HWND> owned;
      for (HWND t : s)
        if (t != h && is_owned_by(t, h)) owned.push_back(t);
      // The owned windows are taken out and put back directly above this one in their old order:
      // [h, X, D] with D owned by h becomes [D, h, X], and the index of h moves from 0 to 1.
      if (!owned.empty()) {
        s.erase(std::remove_if(s.begin(), s.end(), [&](HWND t) { return std::find(owned.begin(), owned.end(), t) != owned.end(); }), s.end());
        auto at = std::find(s.begin(), s.end(), h);
        new_index = static_cast<size_t>(at - s.begin());
        s.insert(at, owned.begin(), owned.end());
        new_index += owned.size();
      }
    }
    zchanged = new_index != old_index;
    if (zchanged && new_index < old_index && !moved && !sized && is_visible_on_screen(*w)) {
      // Raised: only what the windows it passed covered needs painting.
      zchanged = false;
      RECT mine = window_rect_on_screen(*w);
      POINT o = client_origin_on_screen(*w);
      // These are the windows it has passed. Raising C in [T, A, B, C], with T topmost, moves it
      // from index 3 to 1 and gives [T, C, A, B]; indexes 2 and 3 are A and B, which may have
      // covered it.
      for (size_t i = new_index + 1; i <= old_index && i < s.size(); ++i) {
        Window* sib = win(s[i]);
        if (!sib || !(sib->style & WS_VISIBLE)) continue;
        RECT sr = window_rect_on_screen(*sib), hit;
        if (!IntersectRect(&hit, &mine, &sr)) continue;
        w->ncpaint = true;
        // The overlap is found in screen coordinates but invalidated in the window's client
        // coordinates.
        OffsetRect(&hit, -o.x, -o.y);
        invalidate_client(*w, &hit, true, true);
      }
    }
  }
  bool shown_change = false;
  if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) w->style |= WS_VISIBLE, shown_change = true;
  if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) w->style &= ~WS_VISIBLE, shown_change = true;
  bool now_shown = is_visible_on_screen(*w);
  if (!(flags & SWP_NOREDRAW) && (was_shown || now_shown) && (moved || sized || zchanged || shown_change || (flags & SWP_FRAMECHANGED))) {
    // What lies under the old place has to be painted when the window moved, changed size or was
    // hidden.
    if (was_shown && (moved || sized || !now_shown)) expose_screen_rect(old_screen, h);
    if (now_shown) {
      w->ncpaint = true;
      invalidate_client(*w, nullptr, true, true);
      if (Window* p = win(w->parent); p && p->self != desktop_handle() && (moved || sized || shown_change)) {
        // The parent shows through where the child was.
        RECT pr = old_screen;
        POINT po = client_origin_on_screen(*p);
        OffsetRect(&pr, -po.x, -po.y);
        invalidate_client(*p, &pr, true, false);
      }
    }
  }
  // Only a top-level window that is really on the screen is activated, and its handlers may
  // destroy it.
  if (!(flags & SWP_NOACTIVATE) && now_shown && !(w->style & WS_CHILD) && GetActiveWindow() != h) {
    SetActiveWindow(h);
    if (!(w = win(h))) return TRUE;
  }
  UINT changed_flags = flags;
  if (old_client.left == w->client.left && old_client.top == w->client.top) changed_flags |= 0x1000;  // client did not move
  if (old_client.right - old_client.left == w->client.right - w->client.left &&
      old_client.bottom - old_client.top == w->client.bottom - w->client.top)
    changed_flags |= 0x0800;  // client size unchanged
  if (moved || sized || zchanged || shown_change || (flags & SWP_FRAMECHANGED)) {
    WINDOWPOS done{h, wp.hwndInsertAfter, w->rect.left, w->rect.top, w->rect.right - w->rect.left,
                   w->rect.bottom - w->rect.top, changed_flags};
    send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  }
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(h, HWND(), x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Lacks SWP_NOACTIVATE, so a visible top-level window is also activated.
BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {
void set_show_state(HWND h, int state) {
  Window* w = win(h);
  if (!w || w->show_state == state) return;
  // Saved only when leaving the normal state. A window minimized and then maximized thus still
  // returns to its normal rectangle, not to the parking place of the minimized one.
  if (w->show_state == 0) w->restore_rect = w->rect;
  RECT target = w->restore_rect;
  if (state == 1) {
    target = make_rect(-32000, -32000, GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED));
  } else if (state == 2) {
    MINMAXINFO mm;
    fill_minmax(*w, &mm);
    send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    if (!(w = win(h))) return;
    target = make_rect(mm.ptMaxPosition.x, mm.ptMaxPosition.y, mm.ptMaxSize.x, mm.ptMaxSize.y);
  }
  // State and style bits are set before SetWindowPos, because the WM_NCCALCSIZE it sends leads to
  // code such as default_nc_calc that reads them. SWP_FRAMECHANGED has the client area worked out
  // anew even if the rectangle stays the same.
  w->show_state = state;
  if (state == 1) w->style |= WS_MINIMIZE, w->style &= ~WS_MAXIMIZE;
  else if (state == 2) w->style |= WS_MAXIMIZE, w->style &= ~WS_MINIMIZE;
  else w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  SetWindowPos(h, HWND(), target.left, target.top, target.right - target.left, target.bottom - target.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}
}  // namespace

BOOL ShowWindow(HWND h, int cmd) {
  Window* w = win(h);
  if (!w || w->self == desktop_handle()) return FALSE;
  bool was = (w->style & WS_VISIBLE) != 0;
  bool child = (w->style & WS_CHILD) != 0;
  bool activate = !child;
  switch (cmd) {
    case SW_HIDE:
      if (!was) return FALSE;
      send(h, WM_SHOWWINDOW, FALSE, 0);
      if (!win(h)) return TRUE;
      // The focus leaves before the window is hidden, also when one of its descendants holds it:
      // to the parent for a child, to nobody for a top-level window.
      if (GetFocus() && is_descendant(h, GetFocus())) SetFocus(child ? GetParent(h) : HWND());
      SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
      gdi_window_destroyed(h);  // the caret does not stay on a hidden window
      // Comes after the hiding, when this window no longer counts as visible.
      if (GetActiveWindow() == h) activate_next_after(h);
      return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      set_show_state(h, 1);
      // Of the three commands only SW_SHOWMINIMIZED activates the window; SW_MINIMIZE hands the
      // activation on to another one.
      activate = cmd == SW_SHOWMINIMIZED && !child;
      if (cmd == SW_MINIMIZE && GetActiveWindow() == h) activate_next_after(h);
      break;
    case SW_MAXIMIZE: set_show_state(h, 2); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (w->show_state != 0) set_show_state(h, 0);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: activate = false; break;
    default: break;
  }
  // The state change above ran window procedures, so the window may be gone.
  if (!(w = win(h))) return was;
  if (!(w->style & WS_VISIBLE)) {
    send(h, WM_SHOWWINDOW, TRUE, 0);
    if (!win(h)) return was;
    SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
    // The host's own window shows the title and icon of the main window, and takes them over when
    // that appears.
    if ((w = win(h)) && !child && input_main_window() == h) {
      backend().set_title(text_to_utf8(w->text));
      host_icon_update(h);
    }
  } else if (activate && GetActiveWindow() != h) {
    SetActiveWindow(h);
  }
  return was;
}

// The comma drops ShowWindow's answer, which tells the earlier visibility; the result here says
// only whether the window existed.
BOOL CloseWindow(HWND h) { return win(h) ? (ShowWindow(h, SW_MINIMIZE), TRUE) : FALSE; }
BOOL OpenIcon(HWND h) { return win(h) ? (ShowWindow(h, SW_RESTORE), TRUE) : FALSE; }
