// The dialog manager: templates, dialog creation, DefDlgProcA, modal loops, IsDialogMessageA and
// the dialog-item helpers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/win32/dialog.h"
#include "platform/win32/resource.h"
#include "platform/win32/text.h"
#include "platform/window/ui_hooks.h"
#include "platform/window/wm_internal.h"

namespace {

// Builds dialogs on top of the ordinary window calls: a binary template is parsed, scaled from
// dialog units to pixels by the font's size, and turned into a window with child controls. The
// state of a dialog lives in g_dialogs under its window id; during creation it waits in g_pending
// until the first state_of call claims it. DefDlgProcA gives the dialog procedure the first say
// and then applies the defaults. Modal calls add a message loop that runs until EndDialog marks
// the state ended, with IsDialogMessageA handling the keyboard. WM_NCDESTROY erases the state, so
// look it up again after calls that may destroy the window.
struct DlgState {
  DLGPROC proc = nullptr;
  HFONT font;
  bool own_font = false;
  bool modal = false;
  // EndDialog only sets this flag; run_modal polls it between messages and then destroys the
  // window itself.
  bool ended = false;
  INT_PTR result = 0;
  // The child that had the focus when the dialog was deactivated. It may be gone by the time it is
  // wanted, so readers check IsWindow and IsChild first.
  HWND saved_focus;
  // Set only when WM_INITDIALOG answers nonzero, and cleared once the focus has been placed after
  // showing.
  HWND initial_focus;
  UINT def_id = 0;
  // Tells an id given through DM_SETDEFID from no id at all; while false, the default is found
  // from the button styles.
  bool def_set = false;
};

// Map nodes do not move, so a DlgState pointer survives other dialogs being added or removed and
// dies only with its own entry.
std::map<uint32_t, DlgState> g_dialogs;
DlgState* g_pending = nullptr;  // the state of the dialog window being created

// A lookup can also write: while a dialog is being created, the first live window without an entry
// that asks here is given the pending state.
DlgState* state_of(HWND h) {
  auto it = g_dialogs.find(h.id);
  if (it != g_dialogs.end()) return &it->second;
  if (g_pending && IsWindow(h)) {
    DlgState& s = g_dialogs[h.id];
    s = *g_pending;
    // Cleared at once so that one pending state is never handed to two windows.
    g_pending = nullptr;
    return &s;
  }
  return nullptr;
}

// ---- templates -----------------------------------------------------------------------------
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t off = 0;
  // Sticky: once false it stays false, so a caller can do a run of reads and test it once at the
  // end.
  bool ok = true;
  // Little-endian and byte by byte, so p needs no alignment: bytes 34 12 give 0x1234. A read past
  // the end returns 0 and leaves off where it was.
  uint16_t u16() {
    if (off + 2 > n) {
      ok = false;
      return 0;
    }
    uint16_t v = static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
    off += 2;
    return v;
  }
  uint32_t u32() {
    // The low word is read in its own statement because the order of two u16 calls within one
    // expression is not fixed.
    uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
  }
  // Rounds the offset from the template's start, not the address: 18 becomes 20, and 20 stays 20.
  void align4() { off = (off + 3) & ~size_t(3); }
  // A zero-terminated UTF-16 text, converted to the program's code page.
  std::string text() {
    std::vector<WCHAR> w;
    while (ok) {
      uint16_t c = u16();
      if (!ok || c == 0) break;
      w.push_back(static_cast<WCHAR>(c));
      // The 4097th character fails the read, which bounds a text whose terminator is absent.
      if (w.size() > 4096) ok = false;
    }
    if (w.empty()) return {};
    // Two bytes per unit is enough for single- and double-byte code pages; a conversion that
    // returns 0 leaves the text empty.
    std::string out(w.size() * 2 + 1, '\0');
    int k = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(),
                                static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(k > 0 ? static_cast<size_t>(k) : 0);
    return out;
  }
  // An ordinal (0xFFFF, value) or a text; 0 alone means none.
  void sz_or_ord(std::string* s, int* ord) {
    *ord = -1;
    s->clear();
    if (off + 2 > n) {
      ok = false;
      return;
    }
    // Only a peek: if this word is not a marker it is the first character, and text() has to read
    // it again.
    uint16_t first = static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
    if (first == 0) {
      off += 2;
      return;
    }
    // Bytes FF FF 80 00 thus give *ord = 128 and an empty text.
    if (first == 0xFFFF) {
      off += 2;
      *ord = u16();
      return;
    }
    *s = text();
  }
};

// One control of the template, in dialog units. A title_ord of 0 or more replaces the title text;
// -1 means the text counts.
struct TItem {
  DWORD style = 0, ex = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::string cls;
  std::string title;
  int title_ord = -1;
};

struct Template {
  DWORD style = 0, ex = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  int menu_ord = -1;
  std::string cls;
  std::string title;
  int point = 0;
  std::string face;
  std::vector<TItem> items;
};

// Reads the fields strictly in layout order, since each one's place depends on the lengths before
// it. On false, *t may be partly filled and must be discarded.
bool parse_template(const uint8_t* p, size_t n, Template* t) {
  Reader r{p, n};
  t->style = r.u32();
  t->ex = r.u32();
  // The extended layout starts with the words 1 and 0xFFFF, which read as one dword give
  // 0xFFFF0001, so the high half gives it away.
  if (r.ok && (t->style & 0xFFFF0000u) == 0xFFFF0000u) return false;  // the extended form is not used here
  uint16_t count = r.u16();
  t->x = static_cast<short>(r.u16());
  t->y = static_cast<short>(r.u16());
  t->cx = static_cast<short>(r.u16());
  t->cy = static_cast<short>(r.u16());
  int ord = -1;
  r.sz_or_ord(&t->menu, &t->menu_ord);
  r.sz_or_ord(&t->cls, &ord);
  // A window class given by ordinal is dropped, and the dialog then gets the standard class
  // "#32770".
  if (ord >= 0) t->cls.clear();
  std::string title;
  r.sz_or_ord(&t->title, &ord);
  // Size and face are present only with this style; reading them without it would shift all the
  // items that follow.
  if (t->style & DS_SETFONT) {
    t->point = r.u16();
    t->face = r.text();
  }
  if (!r.ok) return false;
  for (int i = 0; i < count; ++i) {
    // Items start on 4-byte boundaries, while the texts before them can end on any even offset.
    r.align4();
    TItem it;
    it.style = r.u32();
    it.ex = r.u32();
    it.x = static_cast<short>(r.u16());
    it.y = static_cast<short>(r.u16());
    it.cx = static_cast<short>(r.u16());
    it.cy = static_cast<short>(r.u16());
    it.id = r.u16();
    int cls_ord = -1;
    r.sz_or_ord(&it.cls, &cls_ord);
    if (cls_ord >= 0) {
      static const char* kClasses[6] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
      // The six predefined ordinals index the table directly: 0x82 - 0x80 = 2 gives "static".
      // Another ordinal rejects the whole template.
      if (cls_ord < 0x80 || cls_ord > 0x85) return false;
      it.cls = kClasses[cls_ord - 0x80];
    }
    r.sz_or_ord(&it.title, &it.title_ord);
    uint16_t extra = r.u16();
    // The control's creation data is skipped, not passed on. The length is tested here because the
    // next item would otherwise start beyond the block.
    if (r.off + extra > n) r.ok = false;
    r.off += extra;
    if (!r.ok) return false;
    t->items.push_back(std::move(it));
  }
  return r.ok;
}

// ---- font metrics --------------------------------------------------------------------------
SIZE base_units(HFONT font) {
  HDC dc = GetDC(HWND());
  HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE s{};
  GetTextExtentPoint32A(dc, kAlpha, 52, &s);
  SelectObject(dc, old);
  ReleaseDC(HWND(), dc);
  // Average letter width, rounded: 52 letters spanning 338 pixels give 338 / 26 = 13, and (13 + 1)
  // / 2 = 7.
  int avg = (s.cx / 26 + 1) / 2;
  // At least 1 each, so that a failed measurement does not shrink a dialog to nothing.
  return SIZE{std::max(1, avg), std::max<LONG>(1, tm.tmHeight)};
}

HFONT font_of(HWND dlg) {
  DlgState* s = state_of(dlg);
  return s ? s->font : HFONT();
}

// Takes a snapshot in z-order, which is template order because creation puts each control at the
// bottom. Callers can then send messages that change the children without losing their place; the
// cap ends a runaway chain.
std::vector<HWND> children_of(HWND dlg) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dlg, GW_CHILD); c && out.size() < 4096; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

bool usable(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }
DWORD style_of(HWND c) { return static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE)); }

// Asks the control which keys it wants. With a message supplied, the control can answer for that
// particular key.
UINT dlg_code(HWND c, WPARAM vk = 0, const MSG* m = nullptr) {
  return static_cast<UINT>(SendMessageA(c, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(m)));
}

void focus_control(HWND c) {
  if (!c) return;
  // Selecting an edit's whole text on arrival means that typing replaces it.
  if (dlg_code(c) & DLGC_HASSETSEL) SendMessageA(c, EM_SETSEL, 0, -1);
  SetFocus(c);
}

HWND first_tab_item(HWND dlg) {
  for (HWND c : children_of(dlg))
    if (usable(c) && (style_of(c) & WS_TABSTOP)) return c;
  return HWND();
}

// The child of the dialog that holds `h` (h itself, or its ancestor just below the dialog).
HWND dialog_child_of(HWND dlg, HWND h) {
  // With dlg holding a, and a holding b, b yields a. The dialog itself or an unrelated window
  // yields null, and the climb is bounded in case the parent chain never ends.
  int guard = 0;
  while (h && GetParent(h) != dlg && ++guard < 64) h = GetParent(h);
  return (h && GetParent(h) == dlg) ? h : HWND();
}

// Returns the lower-case letter after the first single '&', or 0. In "Save && E&xit" the doubled
// pair is a literal ampersand and is skipped, so the result is 'x'.
int mnemonic_char(const std::string& t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(t[i + 1]));
  }
  return 0;
}

// The first usable control in z-order with a matching letter wins. What follows depends on its
// kind: a label passes the focus on, a button is clicked, and others take the focus.
bool do_mnemonic(HWND dlg, int ch) {
  ch = std::tolower(ch & 0xFF);
  if (!ch) return false;
  for (HWND c : children_of(dlg)) {
    if (!usable(c)) continue;
    UINT code = dlg_code(c);
    if (code & DLGC_HASSETSEL) continue;  // an edit's text is not a label
    char buf[256];
    GetWindowTextA(c, buf, sizeof buf);
    if (mnemonic_char(buf) != ch) continue;
    DWORD st = style_of(c);
    bool group_box = window_class_is(c, "button") && (st & BS_TYPEMASK) == BS_GROUPBOX;
    if ((code & DLGC_STATIC) || group_box) {
      // With SS_NOPREFIX a static shows '&' literally, so it has no mnemonic. The bit is not
      // tested for group boxes, whose style bits belong to the button class.
      if (st & SS_NOPREFIX && !group_box) continue;
      // A label cannot take the focus, so its letter leads to the next tab stop after it. This is
      // why a label must come just before its control in the template.
      HWND next = GetNextDlgTabItem(dlg, c, FALSE);
      if (next) focus_control(next);
      return true;
    }
    if (code & DLGC_BUTTON) {
      SetFocus(c);
      SendMessageA(c, BM_CLICK, 0, 0);
      return true;
    }
    focus_control(c);
    return true;
  }
  return false;
}

// Returns null for a bad template, a failed creation, or a dialog that was destroyed along the
// way. The messages sent here run the dialog procedure, hence the repeated IsWindow tests.
HWND create_from_template(HINSTANCE inst, const uint8_t* p, size_t n, HWND owner, DLGPROC proc, LPARAM param,
                          bool modal) {
  wm::controls_register_builtin();
  Template t;
  if (!p || !parse_template(p, n, &t)) return HWND();
  DlgState st;
  st.proc = proc;
  st.modal = modal;
  if (t.style & DS_SETFONT) {
    // Points to pixels at 96 dpi, rounded: 8 points give (768 + 36) / 72 = 11. The minus sign asks
    // for character height rather than cell height.
    int height = -((t.point * 96 + 36) / 72);
    st.font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.face.c_str());
    st.own_font = static_cast<bool>(st.font);
  }
  SIZE bu = base_units(st.font);
  // A horizontal unit is a quarter of the average width and a vertical one an eighth of the
  // height. With a 6x13 font, 270 by 136 units become 405 by 221 pixels.
  RECT rc{0, 0, t.cx * bu.cx / 4, t.cy * bu.cy / 8};
  DWORD style = t.style;
  bool child = (style & WS_CHILD) != 0;
  AdjustWindowRectEx(&rc, style, t.menu_ord >= 0 || !t.menu.empty(), t.ex);
  int x = t.x * bu.cx / 4, y = t.y * bu.cy / 8;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  } else if (!child && owner && !(style & DS_ABSALIGN)) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    // AdjustWindowRectEx has moved rc.left and rc.top out by the frame, so adding them puts the
    // client corner, not the frame, at the template's position.
    x += o.x + rc.left;
    y += o.y + rc.top;
  }
  const char* cls = t.cls.empty() ? "#32770" : t.cls.c_str();
  HMENU menu;
  DlgState* prev_pending = g_pending;
  // Creation can nest when a procedure opens another dialog, so the outer pending state is kept
  // and put back afterwards.
  g_pending = &st;
  // Created hidden whatever the template says, so the dialog appears only after its controls exist
  // and WM_INITDIALOG has run.
  HWND dlg = CreateWindowExA(t.ex, cls, t.title.c_str(), style & ~WS_VISIBLE, x, y, w, h, owner, menu, inst,
                             reinterpret_cast<LPVOID>(param));
  if (dlg) state_of(dlg);  // attach when the window procedure never reached DefDlgProcA
  // st lives in this stack frame, so g_pending must not keep pointing at it even if no window
  // claimed it.
  g_pending = prev_pending;
  if (!dlg) {
    if (st.own_font) DeleteObject(st.font);
    return HWND();
  }
  if (t.style & DS_SETFONT) SendMessageA(dlg, WM_SETFONT, static_cast<WPARAM>(st.font.id), FALSE);
  for (const TItem& it : t.items) {
    if (!IsWindow(dlg)) return HWND();
    char title[16];
    const char* text = it.title.c_str();
    if (it.title_ord >= 0) {
      std::snprintf(title, sizeof title, "#%d", it.title_ord);
      text = title;
    }
    HWND c = CreateWindowExA(it.ex | WS_EX_NOPARENTNOTIFY, it.cls.c_str(), text, (it.style | WS_CHILD) & ~WS_POPUP,
                             it.x * bu.cx / 4, it.y * bu.cy / 8, it.cx * bu.cx / 4, it.cy * bu.cy / 8, dlg,
                             HMENU(it.id), inst, nullptr);
    if (!c) {
      // DS_NOFAILCREATE accepts a dialog without the control that failed; otherwise one failure
      // takes the whole dialog down.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      return HWND();
    }
    // Placing each new control at the bottom keeps z-order equal to template order, on which
    // tabbing, arrow groups and mnemonics rely.
    SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (DlgState* s = state_of(dlg); s && s->font) SendMessageA(c, WM_SETFONT, static_cast<WPARAM>(s->font.id), FALSE);
  }
  if (!IsWindow(dlg)) return HWND();
  HWND first = first_tab_item(dlg);
  LRESULT r = SendMessageA(dlg, WM_INITDIALOG, static_cast<WPARAM>(first.id), param);
  if (!IsWindow(dlg)) return HWND();
  DlgState* s = state_of(dlg);
  // The window is still returned so that run_modal can collect the result; its loop stops before
  // reading a message.
  if (s && s->ended && modal) return dlg;  // ended during WM_INITDIALOG: never shown
  // A zero answer means that the procedure has placed the focus itself, so it is left alone.
  if (s && r) s->initial_focus = first;
  if (t.style & WS_VISIBLE || modal) {
    ShowWindow(dlg, SW_SHOW);
    if (!IsWindow(dlg)) return HWND();
  }
  if ((s = state_of(dlg)) && s->initial_focus) {
    HWND f = s->initial_focus;
    s->initial_focus = HWND();
    if (IsWindow(f)) focus_control(f);
  }
  if (IsWindow(dlg) && IsWindowVisible(dlg)) UpdateWindow(dlg);
  return IsWindow(dlg) ? dlg : HWND();
}

bool template_bytes(HINSTANCE inst, LPCSTR name, const uint8_t** p, size_t* n) {
  HRSRC r = FindResourceA(inst, name, RT_DIALOG);
  if (!r) return false;
  *p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, r)));
  *n = SizeofResource(inst, r);
  return *p != nullptr;
}

// The size of a template given by address: read up to the largest block a template can be.
constexpr size_t kIndirectLimit = 65536;

// `had_focus`: the focus before the dialog was made, given back when it ends.
INT_PTR run_modal(HWND dlg, HWND owner, HWND had_focus) {
  if (!dlg) return -1;
  HWND top = owner ? wm::top_level_of(owner) : HWND();
  // Only an owner disabled here is enabled again, so a window that was already disabled stays so.
  bool reenable = top && IsWindowEnabled(top);
  if (reenable) EnableWindow(top, FALSE);
  MSG m{};
  while (IsWindow(dlg)) {
    DlgState* s = state_of(dlg);
    if (!s || s->ended) break;
    BOOL r = GetMessageA(&m, HWND(), 0, 0);
    if (r == 0) {
      // GetMessageA has consumed the quit message, so it is posted again for the outer loop. The
      // result remains -1 unless EndDialog was called.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (r < 0) break;
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  INT_PTR result = -1;
  // Must be read before DestroyWindow, because WM_NCDESTROY erases the state.
  if (DlgState* s = state_of(dlg); s && s->ended) result = s->result;
  // The owner is enabled before the dialog goes away, since a disabled window cannot take over the
  // activation.
  if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
  bool was_active = GetActiveWindow() == dlg || (top && GetActiveWindow() == top);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // Ending the dialog activates the owner again; the focus goes back to the window of the owner
  // that had it, so the keys typed next arrive there as before the dialog.
  if (was_active && top) wm::give_back_focus(top, had_focus);
  return result;
}

// For these messages the procedure's return value is the answer itself, such as the brush for a
// colour message, so DefDlgProcA does not look in DWL_MSGRESULT.
bool returns_directly(UINT msg) {
  return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == 0x0039 ||
         msg == 0x002E || msg == 0x002F || msg == 0x0037;
}

UINT default_button_id(HWND dlg) {
  for (HWND c : children_of(dlg))
    if (window_class_is(c, "button") && (style_of(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return static_cast<UINT>(GetDlgCtrlID(c));
  return 0;
}

}  // namespace

// ---- Win32 ---------------------------------------------------------------------------------
HWND CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!template_bytes(inst, name, &p, &n)) return HWND();
  return create_from_template(inst, p, n, owner, proc, param, false);
}

HWND CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  return create_from_template(inst, reinterpret_cast<const uint8_t*>(tmpl), kIndirectLimit, owner, proc, param, false);
}

INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!template_bytes(inst, name, &p, &n)) return -1;
  // Noted before creation, because showing the dialog moves the focus.
  HWND had_focus = GetFocus();
  return run_modal(create_from_template(inst, p, n, owner, proc, param, true), owner, had_focus);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  HWND had_focus = GetFocus();
  return run_modal(
      create_from_template(inst, reinterpret_cast<const uint8_t*>(tmpl), kIndirectLimit, owner, proc, param, true),
      owner, had_focus);
}

// Does not destroy anything. A modal dialog is hidden and left for run_modal to remove; a modeless
// one is only marked, and its creator still has to destroy it.
BOOL EndDialog(HWND dlg, INT_PTR result) {
  DlgState* s = state_of(dlg);
  if (!s) return FALSE;
  s->ended = true;
  s->result = result;
  if (s->modal) {
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(dlg, SW_HIDE);
  }
  return TRUE;
}

// A nonzero answer from the dialog procedure means handled; zero falls through to the defaults
// below.
LRESULT DefDlgProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DlgState* s = state_of(h);
  if (s && s->proc) {
    INT_PTR r = s->proc(h, msg, wp, lp);
    // The procedure may have destroyed the dialog, which leaves s dangling, so nothing may touch
    // it past this point.
    if (!IsWindow(h)) return r;
    if (r) {
      if (returns_directly(msg)) return r;
      wm::Window* w = wm::win(h);
      // DWL_MSGRESULT occupies the first four extra bytes; a window class without them falls back
      // to the plain return value.
      if (w && w->extra.size() >= 4) return GetWindowLongA(h, DWL_MSGRESULT);
      return r;
    }
    // Zero has to reach create_from_template unchanged, since the default below answers TRUE and
    // would make it move the focus.
    if (msg == WM_INITDIALOG) return 0;
    s = state_of(h);
  }
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(h, &rc);
      wm::Window* w = wm::win(h);
      HBRUSH br = (w && w->cls && w->cls->background) ? w->cls->background : GetSysColorBrush(COLOR_BTNFACE);
      FillRect(HDC(static_cast<uint32_t>(wp)), &rc, br);
      return 1;
    }
    case WM_CLOSE: {
      HWND c = GetDlgItem(h, IDCANCEL);
      // Closing acts as a press of Cancel. A missing button still yields the command, while a
      // disabled one blocks it.
      if (!c || IsWindowEnabled(c)) PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(c.id));
      return 0;
    }
    case WM_SETFONT:
      if (s) s->font = HFONT(static_cast<uint32_t>(wp));
      return 0;
    case WM_GETFONT: return s ? static_cast<LRESULT>(s->font.id) : 0;
    case DM_GETDEFID: {
      UINT id = (s && s->def_set) ? s->def_id : default_button_id(h);
      // The id goes in the low word and the flag in the high word, which lets the caller tell a
      // real id from none.
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      if (!s) return FALSE;
      UINT old = s->def_set ? s->def_id : default_button_id(h);
      if (HWND o = old ? GetDlgItem(h, static_cast<int>(old)) : HWND(); o && window_class_is(o, "button") &&
                                                                       (style_of(o) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        SendMessageA(o, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND n = GetDlgItem(h, static_cast<int>(wp)); n && window_class_is(n, "button") &&
                                                          (style_of(n) & BS_TYPEMASK) == BS_PUSHBUTTON)
        SendMessageA(n, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      // The style messages above can run foreign code, so the state is fetched anew before it is
      // written.
      if ((s = state_of(h))) {
        s->def_id = static_cast<UINT>(wp);
        s->def_set = true;
      }
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // With a nonzero low word in lp, wp is the control's handle; otherwise wp is a direction,
      // nonzero meaning backwards.
      HWND target = LOWORD(lp) ? HWND(static_cast<uint32_t>(wp)) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
      focus_control(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (!s) return 0;
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(h, f)) s->saved_focus = f;
      } else {
        HWND f = (s->saved_focus && IsWindow(s->saved_focus) && IsChild(h, s->saved_focus)) ? s->saved_focus : first_tab_item(h);
        if (f) SetFocus(f);
        else SetFocus(h);
      }
      return 0;
    case WM_SETFOCUS: {
      if (!s) return 0;
      // The dialog passes the focus on to a child: the remembered one if it still belongs here,
      // else the first tab stop.
      HWND f = (s->saved_focus && IsWindow(s->saved_focus) && IsChild(h, s->saved_focus)) ? s->saved_focus : first_tab_item(h);
      if (f) SetFocus(f);
      return 0;
    }
    case WM_NCDESTROY: {
      auto it = g_dialogs.find(h.id);
      if (it != g_dialogs.end()) {
        if (it->second.own_font) DeleteObject(it->second.font);
        g_dialogs.erase(it);
      }
      return DefWindowProcA(h, msg, wp, lp);
    }
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// TRUE means that the message is finished, including those dispatched at the bottom, so the caller
// must not dispatch it again. FALSE is for messages of other windows.
BOOL IsDialogMessageA(HWND dlg, MSG* msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  HWND ctl = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = dlg_code(ctl, msg->wParam, msg);
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB: {
          // Leaving the inner switch leads to the dispatch at the end, so a control that wants the
          // key receives it normally.
          if (code & DLGC_WANTTAB) break;
          HWND next = GetNextDlgTabItem(dlg, dialog_child_of(dlg, GetFocus()), GetKeyState(VK_SHIFT) < 0);
          if (next) focus_control(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND cur = dialog_child_of(dlg, GetFocus());
          HWND next = GetNextDlgGroupItem(dlg, cur, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          // The group search returns the starting control when there is no other, and then nothing
          // is clicked or selected.
          if (next && next != cur) {
            UINT nc = dlg_code(next);
            SetFocus(next);
            if ((nc & DLGC_RADIOBUTTON) && (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageA(next, BM_CLICK, 0, 0);
            else if (nc & DLGC_HASSETSEL)
              SendMessageA(next, EM_SETSEL, 0, -1);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND f = dialog_child_of(dlg, GetFocus());
          UINT fc = f ? dlg_code(f) : 0;
          // Enter presses the focused push button if there is one; otherwise it goes to the
          // default button, or to IDOK when none is set.
          if (f && (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            if (IsWindowEnabled(f))
              SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(f), BN_CLICKED), static_cast<LPARAM>(f.id));
          } else {
            LRESULT d = SendMessageA(dlg, DM_GETDEFID, 0, 0);
            int id = HIWORD(d) == DC_HASDEFID ? LOWORD(d) : IDOK;
            HWND b = GetDlgItem(dlg, id);
            if (!b || IsWindowEnabled(b))
              SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(b.id));
          }
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND b = GetDlgItem(dlg, IDCANCEL);
          if (!b || IsWindowEnabled(b))
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(b.id));
          return TRUE;
        }
        default: break;
      }
      break;
    }
    case WM_CHAR: {
      UINT code = dlg_code(ctl, msg->wParam, msg);
      // A control that takes text keeps its characters. Elsewhere a plain letter works as a
      // mnemonic without Alt.
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      if (do_mnemonic(dlg, static_cast<int>(msg->wParam))) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      if (do_mnemonic(dlg, static_cast<int>(msg->wParam))) return TRUE;
      break;
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

// With a 6x13 font, left 4 becomes 4 * 6 / 4 = 6 and bottom 14 becomes 14 * 13 / 8 = 22, fractions
// being dropped.
BOOL MapDialogRect(HWND dlg, RECT* rc) {
  if (!rc || !IsWindow(dlg)) return FALSE;
  SIZE bu = base_units(font_of(dlg));
  rc->left = rc->left * bu.cx / 4;
  rc->right = rc->right * bu.cx / 4;
  rc->top = rc->top * bu.cy / 8;
  rc->bottom = rc->bottom * bu.cy / 8;
  return TRUE;
}

LONG GetDialogBaseUnits() {
  SIZE bu = base_units(HFONT());
  return MAKELONG(bu.cx, bu.cy);
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> kids = children_of(dlg);
  if (kids.empty()) return HWND();
  if (previous) std::reverse(kids.begin(), kids.end());
  size_t start = 0;
  auto it = std::find(kids.begin(), kids.end(), ctl);
  // The search starts just after ctl and wraps, so ctl is tried last: from C in A, B, C the order
  // is A, B, C. An unknown or null ctl starts at the first entry.
  if (it != kids.end()) start = static_cast<size_t>(it - kids.begin()) + 1;
  for (size_t k = 0; k < kids.size(); ++k) {
    HWND c = kids[(start + k) % kids.size()];
    if (usable(c) && (style_of(c) & WS_TABSTOP)) return c;
  }
  return ctl;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> kids = children_of(dlg);
  auto it = std::find(kids.begin(), kids.end(), ctl);
  if (it == kids.end()) return HWND();
  size_t i = static_cast<size_t>(it - kids.begin());
  // The group: from the last WS_GROUP control at or before i to the next WS_GROUP control.
  size_t first = i;
  while (first > 0 && !(style_of(kids[first]) & WS_GROUP)) --first;
  size_t last = i + 1;
  while (last < kids.size() && !(style_of(kids[last]) & WS_GROUP)) ++last;
  size_t n = last - first;
  for (size_t k = 1; k <= n; ++k) {
    // Steps around within the group. Adding n before subtracting k keeps the unsigned value from
    // going below zero: with first = 2, n = 3 and i = 2, one step back gives 2 + (0 + 3 - 1) % 3 =
    // 4.
    size_t j = previous ? first + (i - first + n - k) % n : first + (i - first + k) % n;
    if (usable(kids[j])) return kids[j];
  }
  return ctl;
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text ? text : "") : FALSE;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int size) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buf, size));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  char buf[16];
  if (is_signed)
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else
    std::snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(dlg, id, buf);
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL is_signed) {
  char buf[64];
  // Cleared first, so each early return reports failure; a 0 result alone could also be a real
  // value.
  if (ok) *ok = FALSE;
  if (!GetDlgItem(dlg, id)) return 0;
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ') ++p;
  char* end = nullptr;
  long long v = is_signed ? std::strtoll(p, &end, 10) : static_cast<long long>(std::strtoull(p, &end, 10));
  if (end == p) return 0;
  while (end && *end == ' ') ++end;
  if (end && *end) return 0;
  // An unsigned value too large for long long turns negative in the cast, which the v < 0 test
  // catches.
  if (is_signed ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)) return 0;
  // strtoull accepts a minus sign and wraps around, so "-18446744073709551615" would otherwise
  // pass as 1.
  if (!is_signed && *p == '-') return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Walks the id range, not the controls' order; ids without a control are skipped, and a check
// outside the range clears the whole group.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  for (int id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(dlg, id)) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

// Here the block's real size is known, so parsing is bounded by it instead of by kIndirectLimit.
HWND dialog_create_from_block(const void* tmpl, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  return create_from_template(HINSTANCE(), static_cast<const uint8_t*>(tmpl), size, owner, proc, param, false);
}

bool window_class_is(HWND h, const char* name) {
  char buf[64];
  if (!name || !GetClassNameA(h, buf, sizeof buf)) return false;
  return strcasecmp(buf, name) == 0;
}
