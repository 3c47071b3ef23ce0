// Window classes: registration, lookup by name or atom, class data and class extra bytes.
#include <algorithm>
#include <cstring>
#include <list>

#include <strings.h>

#include "platform/backend/backend.h"
#include "platform/gdi/icon.h"
#include "platform/window/input.h"
#include "platform/window/wm_internal.h"

namespace wm {
namespace {
// Keeps the window class records and answers the Win32 class calls from them. Registration checks
// a WNDCLASSEXA, copies it into a list node and hands out an atom; the later calls reach that node
// through find_class, or through a window's cls pointer. Windows of one class share its record, so
// a class long set through one window is seen by the others. Since windows hold plain pointers to
// records, a record may be erased only when no window uses it.
std::list<WindowClass> g_classes;  // a list: class records never move
ATOM g_next_atom = 0xC000;

bool name_equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A name argument may carry an atom or resource id instead of a pointer: a value below 0x10000 is
// taken as the number itself. Test this before reading the argument as a string, because such a
// value must not be dereferenced.
bool is_int_atom(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

ATOM register_class(const WNDCLASSEXA& wc) {
  ensure_init();
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
      wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000)
    return 0;
  // A new class needs a real, non-empty string; an integer in the name field could only refer to
  // an existing atom. The integer test comes first so that the second test reads a true pointer.
  if (is_int_atom(wc.lpszClassName) || !*wc.lpszClassName) return 0;
  if (find_class(wc.lpszClassName)) return 0;  // already registered
  // The record is added after the checks have passed, so a refused registration leaves the list as
  // it was.
  WindowClass& c = g_classes.emplace_back();
  c.atom = g_next_atom++;
  c.name = wc.lpszClassName;
  c.style = wc.style;
  c.proc = wc.lpfnWndProc;
  c.cls_extra = wc.cbClsExtra;
  c.wnd_extra = wc.cbWndExtra;
  c.inst = wc.hInstance;
  c.icon = wc.hIcon;
  c.icon_sm = wc.hIconSm;
  c.cursor = wc.hCursor;
  c.background = wc.hbrBackground;
  // A menu given as a small integer is kept as a number and a string is copied into the record, so
  // the caller's buffer may go away after the call. At most one of menu_id and menu_name gets set,
  // and fill relies on that to rebuild the original form.
  if (wc.lpszMenuName && is_int_atom(wc.lpszMenuName))
    c.menu_id = reinterpret_cast<uintptr_t>(wc.lpszMenuName);
  else if (wc.lpszMenuName)
    c.menu_name = wc.lpszMenuName;
  // Class extra bytes start as zeros, and the vector's size equals cls_extra. The class long
  // functions check offsets against cls_extra, so the two must stay equal.
  c.extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  return c.atom;
}

// Writes every field but cbSize, which the caller sets. The menu and class name pointers lead into
// the record itself, so they hold until the class is unregistered.
void fill(const WindowClass& c, WNDCLASSEXA* wc) {
  wc->style = c.style;
  wc->lpfnWndProc = c.proc;
  wc->cbClsExtra = c.cls_extra;
  wc->cbWndExtra = c.wnd_extra;
  wc->hInstance = c.inst;
  wc->hIcon = c.icon;
  wc->hIconSm = c.icon_sm;
  wc->hCursor = c.cursor;
  wc->hbrBackground = c.background;
  wc->lpszMenuName = c.menu_id ? reinterpret_cast<LPCSTR>(c.menu_id)
                               : (c.menu_name.empty() ? nullptr : c.menu_name.c_str());
  wc->lpszClassName = c.name.c_str();
}
}  // namespace

// Takes either form of a class name. The value 0xC000 is compared with the atoms and finds the
// first class registered; a string is compared without regard to case, so "BUTTON" finds "button".
// Null and unknown names give null. The pointer stays valid while the record is in the list,
// whatever else is added or removed.
WindowClass* find_class(const char* name) {
  if (!name) return nullptr;
  if (is_int_atom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& c : g_classes)
      if (c.atom == atom) return &c;
    return nullptr;
  }
  for (auto& c : g_classes)
    if (name_equal(c.name, name)) return &c;
  return nullptr;
}

// A snapshot in order of registration: later registrations don't show up in it, and an erased
// record leaves its pointer dangling.
std::vector<WindowClass*> classes() {
  std::vector<WindowClass*> v;
  for (auto& c : g_classes) v.push_back(&c);
  return v;
}

// The atom counter isn't wound back, so classes registered afterwards get new atoms rather than
// those of the dropped records. Windows must be gone first, as their cls pointers lead into this
// list.
void reset_classes() { g_classes.clear(); }

// Looks for the record by address without reading through c, so a pointer that isn't in the list
// gives false. It doesn't look at the count of live windows; UnregisterClassA does that
// beforehand.
bool unregister_class_record(WindowClass* c) {
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
    if (&*it == c) {
      g_classes.erase(it);
      return true;
    }
  return false;
}

}  // namespace wm

using namespace wm;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) return 0;
  return register_class(*wc);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  // The initializers are positional and must follow the member order of WNDCLASSEXA. The older
  // structure has no small icon, hence the null handle at the end.
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                 wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                 wc->lpszClassName, HICON()};
  return register_class(ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  WindowClass* c = find_class(name);
  if (!c || c->windows > 0) return FALSE;  // a class with live windows stays
  return unregister_class_record(c) ? TRUE : FALSE;
}

BOOL window_class_reachable(LPCSTR name) {
  ensure_init();
  WindowClass* c = find_class(name);
  if (!c) return FALSE;
  c->reachable = true;
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR name, WNDCLASSEXA* wc) {
  ensure_init();
  WindowClass* c = find_class(name);
  if (!c || !wc) return FALSE;
  fill(*c, wc);
  wc->cbSize = sizeof(WNDCLASSEXA);
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE inst, LPCSTR name, WNDCLASSA* wc) {
  WNDCLASSEXA ex{};
  // Nothing is written to the caller's structure when the class isn't found; register_one in the
  // controls code reuses its zeroed structure after such a miss.
  if (!wc || !GetClassInfoExA(inst, name, &ex)) return FALSE;
  *wc = WNDCLASSA{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance, ex.hIcon,
                  ex.hCursor, ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  Window* w = win(hwnd);
  std::string remote;
  // An id that win doesn't resolve is passed to remote_window if it lies above kLocalMask, and the
  // class name then comes from there.
  if (!w && (hwnd.id <= kLocalMask || !remote_window(hwnd, &remote))) return 0;
  const std::string& name = w ? w->cls->name : remote;
  // The size counts the terminating zero. With size 5 the name "button" is cut to "butt" and 4 is
  // returned.
  int n = static_cast<int>(std::min<size_t>(name.size(), static_cast<size_t>(size - 1)));
  std::memcpy(buf, name.data(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

LONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (!w) return 0;
  WindowClass& c = *w->cls;
  if (index >= 0) {
    // The whole value must fit in the extra bytes: with 8 of them and an 8-byte LONG_PTR, index 0
    // passes and index 1 is refused. The copy goes through memcpy because the index need not be
    // aligned.
    if (index + static_cast<int>(sizeof(LONG_PTR)) > c.cls_extra) return 0;
    LONG_PTR v;
    std::memcpy(&v, c.extra.data() + index, sizeof v);
    return v;
  }
  switch (index) {
    case GCL_MENUNAME: return reinterpret_cast<LONG_PTR>(c.menu_id ? reinterpret_cast<const char*>(c.menu_id) : c.menu_name.c_str());
    case GCL_HBRBACKGROUND: return c.background.id;
    case GCL_HCURSOR: return c.cursor.id;
    case GCL_HICON: return c.icon.id;
    case GCL_HMODULE: return c.inst.id;
    case GCL_CBWNDEXTRA: return c.wnd_extra;
    case GCL_CBCLSEXTRA: return c.cls_extra;
    case GCL_WNDPROC: return reinterpret_cast<LONG_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    case GCW_ATOM: return c.atom;
    default: return 0;
  }
}

LONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  WindowClass& c = *w->cls;
  // The old value is read before anything is changed, as it is the return value.
  LONG_PTR old = GetClassLongPtrA(hwnd, index);
  if (index >= 0) {
    if (index + static_cast<int>(sizeof(LONG_PTR)) > c.cls_extra) return 0;
    std::memcpy(c.extra.data() + index, &value, sizeof value);
    return old;
  }
  switch (index) {
    case GCL_HBRBACKGROUND: c.background = HBRUSH(static_cast<uint32_t>(value)); break;
    case GCL_HCURSOR: c.cursor = HCURSOR(static_cast<uint32_t>(value)); break;
    case GCL_HICON:
      c.icon = HICON(static_cast<uint32_t>(value));
      // The main window's icon is shown by the host, so a new class icon is passed on at once.
      // host_icon_update reads the icon from the record, so the assignment has to come first.
      host_icon_update(input_main_window());
      break;
    case GCL_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    // Indexes without a case, such as the atom, the module and the extra byte counts, are
    // read-only here: 0 is returned and the record stays as it is.
    default: return 0;
  }
  return old;
}

DWORD GetClassLongA(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    // This form moves 4 bytes, so with 8 extra bytes index 4 is valid here though the 8-byte Ptr
    // form refuses it.
    if (index + 4 > w->cls->cls_extra) return 0;
    DWORD v;
    std::memcpy(&v, w->cls->extra.data() + index, 4);
    return v;
  }
  if (index == GCL_WNDPROC || index == GCL_MENUNAME) return 0;  // pointers: use the Ptr form
  return static_cast<DWORD>(GetClassLongPtrA(hwnd, index));
}

DWORD SetClassLongA(HWND hwnd, int index, LONG value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  if (index >= 0) {
    if (index + 4 > w->cls->cls_extra) return 0;
    DWORD old;
    std::memcpy(&old, w->cls->extra.data() + index, 4);
    std::memcpy(w->cls->extra.data() + index, &value, 4);
    return old;
  }
  if (index == GCL_WNDPROC || index == GCL_MENUNAME) return 0;
  // The cast to DWORD keeps a negative LONG from being sign-extended: -1 is passed on as
  // 0xFFFFFFFF.
  return static_cast<DWORD>(SetClassLongPtrA(hwnd, index, static_cast<DWORD>(value)));
}

void wm::host_icon_update(HWND h) {
  Window* w = win(h);
  // Asking for another window than the main one, or asking before the platform has started, does
  // nothing. A class without usable icon pixels passes null to the backend.
  if (!w || !platform_started() || h != input_main_window()) return;
  IconPixels px;
  backend().set_icon(icon_pixels(w->cls->icon, &px) ? &px : nullptr);
}
