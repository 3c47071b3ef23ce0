// The dialog framework.
#include "ui/dialogs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "foundation/taglist.h"
#include "foundation/utils.h"
#include "platform/win32/resource.h"
#include "ui/childwin.h"

namespace {

// Runs the program's own dialogs by turning window messages into numbered events for the owner of
// a dialog's kind. Both window procedures feed dialog_message, which fills a DialogEvent and
// passes it through send_event to dialog_dispatch; the engine service answers first, and an answer
// of kNotHandled falls through to dialog_default_event. Each dialog's state sits in g_data from
// WM_CREATE to WM_NCDESTROY, so a handler that destroys its dialog also removes the record.
// Creation runs a fixed series of events that can refuse the dialog, and dialog_close followed by
// destruction or EndDialog undoes it.
constexpr int kNotHandled = INT32_MIN;
// The LONG stored here takes bytes 30 to 33, the last of the 34 extra bytes register_one reserves;
// the bytes before it belong to DefDlgProcA.
constexpr int kDataOffset = 30;

// Keyed by the window handle's id. Map nodes do not move, so a pointer from dialog_data survives
// the creation of other dialogs but not the WM_NCDESTROY of its own.
std::map<uint32_t, DialogWindowData> g_data;  // the window data of each framework dialog
// Carries the kind into WM_CREATE, which runs inside the create call before the window has a
// record to read it from.
int g_creating_kind = 0;
// The template number that dialog_registry_hook registers for the modal dialog now starting.
int g_modal_template = 0;
HWND g_active_tool;
HFONT g_dialog_font;

bool class_is(HWND w, const char* name) { return window_class_is(w, name); }

// A framework dialog answers from its record, and other windows from the child window registry, so
// disable_below can build an event for whatever sibling it meets.
DialogEvent make_event(HWND d) {
  DialogEvent e{};
  e.window = d;
  if (DialogWindowData* w = dialog_data(d)) {
    e.kind = w->kind;
    e.user_value = w->user_value;
  } else {
    e.kind = static_cast<int16_t>(child_window_kind(d));
    e.user_value = static_cast<int32_t>(child_window_value(d));
  }
  return e;
}

// Window, kind and user value are refreshed on each send, so one event can be reused across
// several calls. Handlers write their replies into the caller's event; with a null `e` those
// replies are lost and only the return value remains.
int32_t send_event(HWND d, int event, DialogEvent* e) {
  DialogEvent local = e ? *e : make_event(d);
  if (!e) e = &local;
  e->window = d;
  if (DialogWindowData* w = dialog_data(d)) e->kind = w->kind, e->user_value = w->user_value;
  return dialog_dispatch(event, e);
}

// A modal dialog has to leave through EndDialog so that its message loop ends, with `id` doubling
// as the result; other dialogs are destroyed directly.
void close_or_end(HWND d, int id, bool cancel) {
  if (dialog_is_modal_class(d))
    dialog_end_modal(d, id, id, cancel);
  else
    dialog_close_destroy(d, id, cancel);
}

// A command from the dialog's controls as one event 10 (or none).
void translate_command(HWND d, WPARAM wp, LPARAM lp) {
  int id = LOWORD(wp), code = HIWORD(wp);
  HWND ctl(static_cast<uint32_t>(lp));
  DialogEvent e = make_event(d);
  e.control = id;
  bool send = true;
  // No control window means a command that did not come from a control, such as Enter when the
  // dialog has no control with the id IDOK.
  if (!ctl || !IsWindow(ctl)) {
    if (id == IDOK) {
      // Enter stands for a click on the default button: if that is control 7, the event names
      // control 7 with notification 2, provided event 27 does not veto it.
      int def = dialog_default_button(d);
      if (def && def != IDOK) {
        e.control = def;
        e.notification = 2;
        if (!send_event(d, 27, &e)) return;
      } else {
        e.notification = 2;
      }
    } else {
      e.notification = 0;
    }
  } else if (class_is(ctl, "button")) {
    if (code != BN_CLICKED) return;
    if (id == 99) e.control = 1;
    e.notification = 2;
    DWORD st = static_cast<DWORD>(GetWindowLongA(ctl, GWL_STYLE)) & BS_TYPEMASK;
    // Just push buttons ask event 27 for permission; check boxes and radio buttons report their
    // click without it.
    if ((st == BS_PUSHBUTTON || st == BS_DEFPUSHBUTTON) && !send_event(d, 27, &e)) return;
  } else if (dialog_is_edit_class(ctl)) {
    if (code == EN_CHANGE) e.notification = 4;
    else if (code == EN_SETFOCUS) e.notification = 5;
    else if (code == EN_KILLFOCUS) e.notification = 6;
    else if (code == 97 && class_is(ctl, "sedit")) e.notification = 2;
    else send = false;
  } else if (class_is(ctl, "combobox")) {
    if (code == CBN_SELCHANGE) e.notification = 4;
    else if (code == CBN_DBLCLK) e.notification = 3;
    else send = false;
  } else if (dialog_is_list_class(ctl)) {
    if (code == LBN_SELCHANGE) e.notification = 4;
    else if (code == LBN_DBLCLK) e.notification = 3;
    else if (code == LBN_SETFOCUS) e.notification = 5;
    else if (code == LBN_KILLFOCUS) e.notification = 6;
    else send = false;
  } else if (class_is(ctl, "custbutt")) {
    // Indexed by the notification code. Entry 0 is a filler, since the next test lets only codes 1
    // to 4 through; code 2, for instance, becomes notification 11.
    static const int kMap[5] = {-1, 2, 11, 12, 10};
    if (code < 1 || code > 4) return;
    e.control = GetDlgCtrlID(ctl);
    e.notification = kMap[code];
  } else if (class_is(ctl, "BmpButt")) {
    if (code != 0) return;
    e.control = GetDlgCtrlID(ctl);
    e.notification = 2;
  } else if (class_is(ctl, "custtab")) {
    // A tab was chosen (the command's id): unless it is the tab shown already, the owner may veto
    // leaving the shown one, then hears of the change (event 58) instead of a command.
    if (code != 1) return;
    const int shown = static_cast<int>(SendMessageA(ctl, kTabGetCurrent, 0, 0));
    if (shown == id) return;
    e.control = GetDlgCtrlID(ctl);
    e.notification = 2;
    // A shown tab of 0 means none has been chosen yet, so there is nothing to leave and no veto is
    // asked.
    if (shown && !send_event(d, 27, &e)) return;
    // The old tab goes in the high word and the new one in the low word: moving from tab 2 to tab
    // 3 gives 0x00020003, which the default for event 58 takes apart again.
    e.argument = static_cast<int32_t>((static_cast<uint32_t>(shown) << 16) | (static_cast<uint32_t>(id) & 0xFFFF));
    send_event(d, 58, &e);
    return;
  } else {
    e.notification = 0;
  }
  // Focus notifications make the control the edit target.
  if (ctl && (code == 3 || code == 4 || code == 256 || code == EN_SETFOCUS))
    if (DialogWindowData* w = dialog_data(d)) w->edit_target = ctl;
  // Sent last because the handler may close the dialog. The edit target is already recorded by
  // now, even for notifications that are not passed on.
  if (send) send_event(d, 10, &e);
}

int32_t fill_tabs(HWND d, DialogEvent* e) {
  // A dialog without a tab control counts as filled, so creation goes on; a missing tab resource
  // answers 0 and makes creation fail.
  if (!GetDlgItem(d, kTabControl)) return 1;
  HINSTANCE inst = platform_program_instance();
  HRSRC res = FindResourceA(inst, MAKEINTRESOURCEA(e->argument), MAKEINTRESOURCEA(kTabResourceType));
  if (!res) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(inst, res)));
  return dialog_fill_tabs(d, p, p ? SizeofResource(inst, res) : 0, e->control);
}

void draw_item(HWND d, const DRAWITEMSTRUCT* di) {
  if (!di) return;
  DialogEvent e = make_event(d);
  e.control = static_cast<int32_t>(di->CtlID);
  if (di->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    DialogDrawItem item{};
    // Windows counts items from 0 and reports an empty list as -1, so adding 1 gives 1-based
    // positions with 0 for no item.
    item.item = (di->CtlType == ODT_LISTBOX || di->CtlType == ODT_COMBOBOX) ? static_cast<int32_t>(di->itemID) + 1 : 0;
    item.draw_entire = (di->itemAction & ODA_DRAWENTIRE) != 0;
    item.selected = (di->itemState & ODS_SELECTED) != 0;
    item.dc = di->hDC;
    item.rect[0] = di->rcItem.left, item.rect[1] = di->rcItem.top, item.rect[2] = di->rcItem.right,
    item.rect[3] = di->rcItem.bottom;
    item.item_data = static_cast<int32_t>(di->itemData);
    char text[256] = "";
    if (di->CtlType == ODT_LISTBOX || di->CtlType == ODT_COMBOBOX) {
      UINT len_msg = di->CtlType == ODT_LISTBOX ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
      UINT get_msg = di->CtlType == ODT_LISTBOX ? LB_GETTEXT : CB_GETLBTEXT;
      LRESULT n = SendMessageA(di->hwndItem, len_msg, di->itemID, 0);
      // The limit of 255 characters leaves room for the terminating zero in `text`. An error
      // (negative) or a longer string leaves the text empty and its length 0.
      if (n >= 0 && n < 256) {
        SendMessageA(di->hwndItem, get_msg, di->itemID, reinterpret_cast<LPARAM>(text));
        item.text_length = static_cast<int32_t>(n);
      }
    }
    item.text = text;
    e.notification = 9;
    // The item and its text live on this stack frame, so the owner may use them only while event
    // 10 is being handled.
    e.pointer = &item;
    send_event(d, 10, &e);
  }
  // DrawFocusRect inverts pixels, so the same call draws the rectangle when focus arrives and
  // erases it when focus leaves. Controls other than list boxes get notification 5 or 6 instead,
  // with the DC handle itself in `pointer`.
  if ((di->itemState & ODS_FOCUS) || (di->itemAction & ODA_FOCUS)) {
    if (di->CtlType == ODT_LISTBOX) {
      DrawFocusRect(di->hDC, &di->rcItem);
    } else {
      e.notification = (di->itemState & ODS_FOCUS) ? 5 : 6;
      e.pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(di->hDC.id));
      send_event(d, 10, &e);
    }
  }
}

LRESULT dialog_message(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool tool) {
  switch (msg) {
    case WM_CREATE: {
      DialogEvent e{};
      e.kind = static_cast<int16_t>(g_creating_kind);
      e.window = h;
      // The owner may hand over a ready block in `pointer`. A nonzero answer without a block
      // returns -1, which makes the window's creation fail. These calls go straight to
      // dialog_dispatch because no record exists yet for send_event to read.
      int32_t handed = dialog_dispatch(54, &e);
      if (handed && !e.pointer) return -1;
      int32_t size = dialog_dispatch(48, &e);
      DialogWindowData w{};
      w.owner_data_size = static_cast<uint32_t>(std::max(0, size));
      w.kind = static_cast<int16_t>(g_creating_kind);
      // The block now belongs to the record and is released with mem_free_locked in WM_NCDESTROY,
      // so it must come from the matching allocator.
      w.owner_block = handed ? e.pointer : nullptr;
      if (w.owner_data_size) {
        w.block = mem_alloc_handle(w.owner_data_size, 0x0040 /* zero-filled */);
        if (!w.block) return -1;
      }
      // The controls are created after WM_CREATE, so their first messages to the dialog already
      // find this record.
      g_data[h.id] = w;
      SetWindowLongA(h, kDataOffset, static_cast<LONG>(h.id));
      return 0;
    }
    // TRUE lets the dialog manager set the initial focus. The message stops here and does not
    // reach framework_proc.
    case WM_INITDIALOG: dialog_apply_font(h); return TRUE;
    case WM_MOVE:
    case WM_SIZE:
    case WM_GETMINMAXINFO: {
      DialogWindowData* w = dialog_data(h);
      // WM_GETMINMAXINFO can arrive before WM_CREATE, when there is no record. The busy flag stops
      // recursion: a handler that moves or resizes the dialog causes these messages again, and the
      // nested ones raise no events.
      if (!w || w->busy) break;
      w->busy = 1;
      DialogEvent e = make_event(h);
      if (msg == WM_MOVE) {
        RECT r;
        GetWindowRect(h, &r);
        // Moves are reported in the main window's client coordinates, the same ones event 0 takes
        // for placement.
        if (HWND m = ui_main_window()) MapWindowPoints(HWND(), m, reinterpret_cast<POINT*>(&r), 2);
        e.x = r.left, e.y = r.top;
        send_event(h, 25, &e);
      } else if (msg == WM_SIZE) {
        e.x = LOWORD(lp), e.y = HIWORD(lp), e.argument = wp == SIZE_MAXIMIZED;
        send_event(h, 23, &e);
      } else if (auto* mm = reinterpret_cast<MINMAXINFO*>(lp)) {
        // The handler gets a pointer into the system's own structure and changes the limits in
        // place.
        e.pointer = &mm->ptMaxSize;
        send_event(h, 30, &e);
        e.pointer = &mm->ptMinTrackSize;
        send_event(h, 24, &e);
      }
      // Looked up again because the handler may have destroyed the dialog and erased its record.
      if ((w = dialog_data(h))) w->busy = 0;
      break;
    }
    case WM_CLOSE: {
      DialogEvent e = make_event(h);
      send_event(h, 32, &e);
      // DefDlgProcA does not see the close, so the dialog stays open unless the handling of event
      // 32 closes it.
      return 0;
    }
    case WM_COMMAND: translate_command(h, wp, lp); return 0;
    case WM_DRAWITEM: draw_item(h, reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (mi && (mi->CtlType == ODT_LISTBOX || mi->CtlType == ODT_COMBOBOX)) {
        DialogEvent e = make_event(h);
        e.control = static_cast<int32_t>(mi->CtlID);
        e.notification = 8;
        // An answer of 0 or less keeps the height the system proposed. Controls ask this during
        // window creation, when the record's user value is still 0.
        int32_t height = send_event(h, 10, &e);
        if (height > 0) mi->itemHeight = static_cast<UINT>(height);
      }
      return TRUE;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      DialogEvent e = make_event(h);
      // The signed casts keep positions left of or above the client area negative, as happens
      // under mouse capture: 0xFFFB becomes -5.
      e.x = static_cast<int16_t>(LOWORD(lp));
      e.y = static_cast<int16_t>(HIWORD(lp));
      // Keeps the left, right and middle button bits and drops the Shift and Ctrl bits.
      e.argument = static_cast<int32_t>(wp & 0x13);
      send_event(h, msg == WM_MOUSEMOVE ? 65 : msg == WM_LBUTTONDOWN ? 69 : 70, &e);
      return 0;
    }
    // The last message a window gets, so nothing can ask for the record afterwards. The tag list
    // is not freed here; dialog_close or a failed creation has done that before.
    case WM_NCDESTROY: {
      auto it = g_data.find(h.id);
      if (it != g_data.end()) {
        if (it->second.block) mem_free_handle(it->second.block);
        if (it->second.owner_block) mem_free_locked(it->second.owner_block);
        g_data.erase(it);
      }
      SetWindowLongA(h, kDataOffset, 0);
      if (g_active_tool == h) g_active_tool = HWND();
      break;
    }
    default: break;
  }
  if (tool) {
    LRESULT r = 0;
    if (msg == WM_ACTIVATE) {
      bool on = LOWORD(wp) != WA_INACTIVE;
      if (on) g_active_tool = h;
      else if (g_active_tool == h) g_active_tool = HWND();
      DialogEvent e = make_event(h);
      e.argument = on ? 1 : 0;
      send_event(h, 52, &e);
    }
    if (msg == WM_DESTROY && g_active_tool == h) g_active_tool = HWND();
    if (msg == WM_NCCREATE) SetPropA(h, "Windoid", HANDLE(1u));
    if (msg == WM_NCDESTROY) RemovePropA(h, "Windoid");
    // Tool dialogs hide while another application is active and come back without taking the
    // activation.
    if (msg == WM_ACTIVATEAPP) ShowWindow(h, wp ? SW_SHOWNA : SW_HIDE);
    // The windoid frame code sees a message before DefDlgProcA does; cases that returned from the
    // switch above reach neither.
    if (windoid_nc_message(h, msg, wp, lp, &r)) return r;
  }
  return DefDlgProcA(h, msg, wp, lp);
}

LRESULT modal_dialog_wnd_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return dialog_message(h, m, wp, lp, false); }
LRESULT tool_dialog_wnd_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return dialog_message(h, m, wp, lp, true); }

// The class window procedures do the work, so this only has to let DefDlgProcA carry on with its
// default handling.
INT_PTR framework_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

bool register_one(const char* name, WNDPROC proc) {
  WNDCLASSA wc{};
  HINSTANCE inst = platform_program_instance();
  // Creation registers the classes each time, so finding one already there counts as success.
  if (GetClassInfoA(inst, name, &wc)) return true;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 34;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

// Disables the windows beneath `d` in the z-order, which makes `d` modal to them. A framework
// dialog can stay enabled by answering 2 to event 26; other windows are not asked.
int disable_below(HWND d) {
  for (HWND c = GetWindow(d, GW_HWNDNEXT); c; c = GetWindow(c, GW_HWNDNEXT)) {
    DialogEvent e = make_event(c);
    bool keep = dialog_data(c) && send_event(c, 26, &e) == 2;
    if (!keep) EnableWindow(c, FALSE);
  }
  return 0;
}

}  // namespace

bool register_dialog_classes() {
  return register_one("QBModalDialog", modal_dialog_wnd_proc) && register_one("QBWoidDialog", tool_dialog_wnd_proc);
}

// Fetch the pointer again after sending an event, since a handler may have destroyed the dialog.
DialogWindowData* dialog_data(HWND d) {
  auto it = g_data.find(d.id);
  return it == g_data.end() ? nullptr : &it->second;
}
int32_t dialog_user_value(HWND d) {
  DialogWindowData* w = dialog_data(d);
  return w ? w->user_value : 0;
}
void dialog_set_user_value(HWND d, int32_t v) {
  if (DialogWindowData* w = dialog_data(d)) w->user_value = v;
}
MemHandle dialog_taglist(HWND d) {
  DialogWindowData* w = dialog_data(d);
  return w ? w->taglist : MemHandle();
}
// The list held before is not freed here. The new one is freed by dialog_close.
void dialog_set_taglist(HWND d, MemHandle list) {
  if (DialogWindowData* w = dialog_data(d)) w->taglist = list;
}
void dialog_set_owner_value(HWND d, int32_t v) {
  if (DialogWindowData* w = dialog_data(d)) w->owner_value = v;
}
// Null when the owner asked for no bytes in event 48.
void* dialog_owner_data(HWND d) {
  DialogWindowData* w = dialog_data(d);
  return (w && w->owner_data_size && w->block) ? mem_addr(w->block) : nullptr;
}
bool dialog_is_modal_class(HWND w) { return class_is(w, "QBModalDialog"); }
// Kinds outside this range get no events and 0 for each answer, so creating one fails at event 2.
bool dialog_is_framework_kind(int kind) { return kind >= 100 && kind <= 102; }
bool dialog_owner_wants_tab(HWND d) {
  DialogEvent e = make_event(d);
  return send_event(d, 68, &e) != 0;
}
HWND dialog_active_tool() { return g_active_tool; }

int32_t dialog_dispatch(int event, DialogEvent* e) {
  if (!e) return 0;
  if (!dialog_is_framework_kind(e->kind)) return 0;
  int32_t r = engine_services().dialog_event(event, e);
  // INT32_MIN marks an event the owner left alone; other answers, 0 included, stand and skip the
  // default.
  return r == kNotHandled ? dialog_default_event(event, e) : r;
}

void dialog_broadcast(int event, DialogEvent* e) {
  // The ids are copied first because a handler may create or destroy dialogs and so change the
  // map. Each window is then checked again before its turn.
  std::vector<uint32_t> ids;
  for (auto& kv : g_data) ids.push_back(kv.first);
  for (uint32_t id : ids) {
    HWND d(id);
    if (!IsWindow(d) || !dialog_data(d)) continue;
    // Each dialog gets its own copy, so one handler's changes reach neither the next dialog nor
    // the caller.
    DialogEvent each = e ? *e : DialogEvent{};
    each.window = d;
    each.kind = dialog_data(d)->kind;
    each.user_value = dialog_data(d)->user_value;
    dialog_dispatch(event, &each);
  }
}

int32_t dialog_default_event(int event, DialogEvent* e) {
  HWND d = e->window;
  switch (event) {
    case 0: {
      RECT r;
      GetWindowRect(d, &r);
      OffsetRect(&r, e->x - r.left, e->y - r.top);
      RECT c;
      main_client_rect(&c);
      // Pulls the dialog back inside the main window's client area. With a right edge of 800, a
      // 300 wide dialog asked for at x 600 ends at 900 and moves back to 500. Left and top are
      // corrected last, so a dialog larger than the area keeps its top left corner in view.
      if (r.right > c.right) OffsetRect(&r, c.right - r.right, 0);
      if (r.bottom > c.bottom) OffsetRect(&r, 0, c.bottom - r.bottom);
      if (r.left < c.left) OffsetRect(&r, c.left - r.left, 0);
      if (r.top < c.top) OffsetRect(&r, 0, c.top - r.top);
      POINT p{r.left, r.top};
      if (HWND m = ui_main_window()) ClientToScreen(m, &p);
      // SetWindowPos takes parent coordinates for a child window and screen coordinates otherwise.
      if (HWND parent = window_parent_if_child(d)) ScreenToClient(parent, &p);
      SetWindowPos(d, HWND(), p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case 1: {
      RECT c, r;
      main_client_rect(&c);
      GetWindowRect(d, &r);
      // The top right corner with a margin of 4: an 800 wide area and a 300 wide dialog give x
      // 496. Placement then goes through event 0, so the owner can still adjust it.
      e->x = c.right - 4 - (r.right - r.left);
      e->y = c.top + 4;
      return dialog_dispatch(0, e);
    }
    // For these events 1 means go ahead: event 27 lets a command pass, and events 2 and 67 let
    // creation continue.
    case 2:
    case 3:
    case 11:
    case 27:
    case 67: return 1;
    case 4:
    case 9:
    case 22:
    case 23:
    case 24:
    case 25:
    // Answering 0 makes a dialog modal by default: creation disables the windows below it and
    // dialog_destroy enables them again.
    case 26:
    case 30:
    case 48:
    case 52:
    case 54:
    case 64:
    case 65:
    case 68:
    case 69:
    case 70:
    case 73: return 0;
    case 5: return dialog_dispatch(67, e);
    case 10:
      // May destroy the dialog, so a caller must not rely on its record after event 10.
      if (e->control == IDOK || e->control == IDCANCEL) close_or_end(d, e->control, e->control == IDCANCEL);
      return 0;
    case 32: {
      // Closing the window acts as a click on OK while OK is enabled, veto included, and as Cancel
      // when OK is disabled or absent.
      HWND ok = GetDlgItem(d, IDOK);
      DialogEvent c = *e;
      c.notification = 2;
      if (ok && IsWindowEnabled(ok)) {
        c.control = IDOK;
        if (!dialog_dispatch(27, &c)) return 0;
      } else {
        c.control = IDCANCEL;
      }
      dialog_dispatch(10, &c);
      return 0;
    }
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46: {
      // Edit commands go to the focused control inside the dialog, or else to the last edit
      // target, so they still work when the focus has moved elsewhere. IsWindow guards against a
      // target destroyed since.
      HWND f = GetFocus();
      HWND target = (f && IsChild(d, f)) ? f : HWND();
      if (!target)
        if (DialogWindowData* w = dialog_data(d); w && IsWindow(w->edit_target)) target = w->edit_target;
      if (!target) return 0;
      // Indexed by event minus 41, so event 43 pastes. Event 46 selects the whole text and applies
      // to edit controls only.
      static const UINT kMsgs[5] = {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO};
      if (event < 46) {
        SendMessageA(target, kMsgs[event - 41], 0, 0);
      } else if (dialog_is_edit_class(target)) {
        SendMessageA(target, EM_SETSEL, 0, -1);
        SendMessageA(target, EM_SCROLLCARET, 0, 0);
      }
      return 0;
    }
    case 58: {
      // An owner that answers event 58 itself skips this default, and with it the message that
      // selects the tab.
      int prev = e->argument >> 16, now = e->argument & 0xFFFF;
      if (prev != now)
        if (HWND tab = GetDlgItem(d, kTabControl)) SendMessageA(tab, kTabSelect, static_cast<WPARAM>(now), 0);
      return 1;
    }
    case 60: return fill_tabs(d, e);
    default: return (event >= 12 && event <= 21) ? 1 : 0;
  }
}

namespace {
HWND create_and_set_up(int kind, int32_t user_value, const POINT* position, int32_t owner_value, HWND z_owner,
                       const void* block, size_t block_size) {
  register_dialog_classes();
  // Only the resource number changes under the new shell: kind 100 loads template 3100 but is
  // still registered and dispatched as 100. A template in memory ignores this number.
  int tmpl = os_has_new_shell() ? kind + 3000 : kind;
  // Saved and restored so that a dialog created from within another's creation does not disturb
  // the outer one's kind.
  int saved = g_creating_kind;
  g_creating_kind = kind;
  HWND d = block ? dialog_create_from_block(block, block_size, ui_main_window(), framework_proc, 0)
                 : CreateDialogParamA(platform_program_instance(), MAKEINTRESOURCEA(tmpl), ui_main_window(),
                                      framework_proc, 0);
  g_creating_kind = saved;
  // A window without a record did not come from a framework window class, so it is destroyed and
  // reported as a failure.
  if (!d || !dialog_data(d)) {
    if (d) DestroyWindow(d);
    shell_services().show_message(9, 1, "");
    return HWND();
  }
  child_window_register(d, static_cast<uint16_t>(kind), static_cast<uint32_t>(user_value));
  window_place_after(d, z_owner);
  DialogEvent e = make_event(d);
  if (send_event(d, 26, &e) == 0) disable_below(d);
  DialogEvent b{};
  b.argument = 1;
  dialog_broadcast(73, &b);
  // Set-up.
  DialogWindowData* w = dialog_data(d);
  // Set only after the window exists, so events sent while it was being created, and the first
  // event 26, carry a user value of 0.
  w->user_value = user_value;
  w->owner_value = owner_value;
  w->taglist = taglist_new();
  bool ok = static_cast<bool>(w->taglist);
  if (ok) {
    e = make_event(d);
    if (position) {
      e.x = position->x, e.y = position->y;
      send_event(d, 0, &e);
    } else {
      send_event(d, 1, &e);
    }
    // Event 2 opens the set-up. If it refuses, event 4 is not sent; once it has accepted, a later
    // refusal by event 60 or 5 sends event 4 so the owner can clean up.
    ok = send_event(d, 2, &e) != 0;
  }
  int32_t setup = 0;
  if (ok) {
    e.control = 0;
    // The kind doubles as the number of the tab list resource, and control 0 asks for that list's
    // default tab.
    e.argument = kind;
    if (send_event(d, 60, &e) && (setup = send_event(d, 5, &e)) != 0) {
      send_event(d, 22, &e);
    } else {
      send_event(d, 4, &e);
      ok = false;
    }
  }
  if (!ok) {
    // Freed before the window goes, because the record that holds the handle is erased in
    // WM_NCDESTROY without freeing the list.
    if (DialogWindowData* w2 = dialog_data(d); w2 && w2->taglist) {
      taglist_free(w2->taglist);
      w2->taglist = MemHandle();
    }
    dialog_destroy(d);
    shell_services().show_message(9, 2, "");
    return HWND();
  }
  // Shown only after placement and set-up have succeeded, so a refused dialog is not put on screen
  // by this function.
  ShowWindow(d, SW_SHOW);
  e = make_event(d);
  send_event(d, 64, &e);
  return d;
}
}  // namespace

HWND dialog_create(int kind, int32_t user_value, const POINT* position, int32_t owner_value, HWND z_owner) {
  return create_and_set_up(kind, user_value, position, owner_value, z_owner, nullptr, 0);
}

HWND dialog_create_from_template(int kind, const void* tmpl, size_t size, int32_t user_value, const POINT* position,
                                 int32_t owner_value, HWND z_owner) {
  if (!tmpl || !size) return HWND();
  return create_and_set_up(kind, user_value, position, owner_value, z_owner, tmpl, size);
}

HWND dialog_open(int kind, int32_t user_value, const POINT* position, int32_t owner_value) {
  return dialog_create(kind, user_value, position, owner_value, HWND());
}

void dialog_close(HWND d, int control, bool cancel) {
  DialogEvent e = make_event(d);
  e.control = control;
  // Moving the focus first makes an edit field that had it report its loss of focus while the
  // dialog's data is still complete.
  if (HWND c = GetDlgItem(d, control)) SetFocus(c);
  if (cancel && control == IDCANCEL) send_event(d, 3, &e);
  send_event(d, 9, &e);
  send_event(d, 4, &e);
  if (DialogWindowData* w = dialog_data(d); w && w->taglist) {
    taglist_free(w->taglist);
    // Cleared so that a second close does not free the list again. The window itself still exists;
    // the caller destroys it or ends it.
    w->taglist = MemHandle();
  }
}

void dialog_close_destroy(HWND d, int control, bool cancel) {
  dialog_close(d, control, cancel);
  dialog_destroy(d);
}

void dialog_end_modal(HWND d, int control, INT_PTR result, bool cancel) {
  dialog_close(d, control, cancel);
  EndDialog(d, result);
}

void dialog_destroy(HWND d) {
  DialogEvent e = make_event(d);
  // The windows are enabled while the dialog still exists; otherwise Windows would find none of
  // them fit to activate and could bring another application forward. Event 26 must give the same
  // answer here as at creation, or disabled windows stay disabled.
  if (dialog_data(d) && send_event(d, 26, &e) == 0) windows_enable_after(d, HWND(), true);
  child_window_destroy(d);
  DialogEvent b{};
  b.argument = 0;
  dialog_broadcast(73, &b);
}

INT_PTR run_modal_dialog(int template_id, HWND owner, DLGPROC proc, LPARAM param) {
  // DialogBoxParamA returns only when the dialog ends, so saving the number keeps nested modal
  // dialogs apart.
  int saved = g_modal_template;
  g_modal_template = template_id;
  INT_PTR r = DialogBoxParamA(platform_program_instance(), MAKEINTRESOURCEA(template_id), owner ? owner : ui_main_window(),
                              proc, param);
  g_modal_template = saved;
  return r;
}

HWND dialog_create_indirect(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc) {
  return CreateDialogIndirectParamA(inst, tmpl, owner, proc, 0);
}

LRESULT dialog_registry_hook(HWND w, UINT msg, WPARAM, LPARAM lp) {
  // At WM_INITDIALOG `lp` is the parameter given to run_modal_dialog; registered here, it becomes
  // the user value make_event reports for the window.
  if (msg == WM_INITDIALOG) child_window_register(w, static_cast<uint16_t>(g_modal_template), static_cast<uint32_t>(lp));
  if (msg == WM_DESTROY) child_window_unregister(w);
  return 0;
}

// ---- control helpers ---------------------------------------------------------------------------------
void dialog_enable_item(HWND d, int id, bool on) {
  if (HWND c = GetDlgItem(d, id)) EnableWindow(c, on ? TRUE : FALSE);
}
bool dialog_item_enabled(HWND d, int id) {
  HWND c = GetDlgItem(d, id);
  return c && IsWindowEnabled(c);
}
bool dialog_item_visible(HWND d, int id) {
  HWND c = GetDlgItem(d, id);
  // Reads the control's own style bit, so the answer can be true while the dialog itself is still
  // hidden, unlike IsWindowVisible.
  return c && (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE);
}
void dialog_show_item(HWND d, int id, bool show) {
  if (HWND c = GetDlgItem(d, id)) ShowWindow(c, show ? SW_SHOW : SW_HIDE);
}
POINT dialog_item_pos(HWND d, int id) {
  HWND c = GetDlgItem(d, id);
  return c ? window_pos_in_parent(c) : POINT{};
}
RECT dialog_item_rect(HWND d, int id) {
  RECT r{};
  if (HWND c = GetDlgItem(d, id)) window_rect_in_parent(c, &r);
  return r;
}
void dialog_move_item(HWND d, int id, const RECT& r) {
  if (HWND c = GetDlgItem(d, id)) MoveWindow(c, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}
void dialog_set_item_text(HWND d, int id, const char* text) { SetDlgItemTextA(d, id, text); }
int dialog_get_item_text(HWND d, int id, char* buf, int size) { return static_cast<int>(GetDlgItemTextA(d, id, buf, size)); }
void dialog_edit_select(HWND d, int id, int from, int to) {
  if (HWND c = GetDlgItem(d, id)) {
    // A range of 0 to -1 selects the whole text.
    SendMessageA(c, EM_SETSEL, static_cast<WPARAM>(from), to);
    SendMessageA(c, EM_SCROLLCARET, 0, 0);
  }
}

namespace {
// Picks between the LB_ and CB_ messages; controls of other classes are treated as combo boxes.
bool list_messages(HWND c) { return class_is(c, "listbox") || class_is(c, "buttonlistbox"); }
}  // namespace

int dialog_list_add(HWND d, int id, const char* text, int32_t data) {
  HWND c = GetDlgItem(d, id);
  if (!c) return 0;
  bool lb = list_messages(c);
  LRESULT at = SendMessageA(c, lb ? LB_ADDSTRING : CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  if (at < 0) return 0;
  SendMessageA(c, lb ? LB_SETITEMDATA : CB_SETITEMDATA, static_cast<WPARAM>(at), data);
  // The list reports where the item really went, which in a sorted list need not be the end.
  // Position 0 is left free to mean failure.
  return static_cast<int>(at) + 1;
}

int32_t dialog_list_item_data(HWND d, int id, int position) {
  HWND c = GetDlgItem(d, id);
  if (!c || position < 1) return 0;
  LRESULT r = SendMessageA(c, list_messages(c) ? LB_GETITEMDATA : CB_GETITEMDATA, static_cast<WPARAM>(position - 1), 0);
  // CB_ERR has the same value as LB_ERR, so one test covers both kinds of control.
  return r == LB_ERR ? 0 : static_cast<int32_t>(r);
}

int dialog_list_selection(HWND d, int id) {
  HWND c = GetDlgItem(d, id);
  if (!c) return 0;
  // In a multiple selection list LB_GETCURSEL gives the item with the focus, selected or not, so
  // the selection is read directly and counts only when exactly one item is selected.
  if (list_messages(c) && (GetWindowLongA(c, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
    int one = -1;
    if (SendMessageA(c, LB_GETSELCOUNT, 0, 0) != 1) return 0;
    SendMessageA(c, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&one));
    return one + 1;
  }
  LRESULT r = SendMessageA(c, list_messages(c) ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
  return r < 0 ? 0 : static_cast<int>(r) + 1;
}

void dialog_list_select(HWND d, int id, int position) {
  if (HWND c = GetDlgItem(d, id))
    SendMessageA(c, list_messages(c) ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(position - 1), 0);
}

void dialog_list_clear(HWND d, int id) {
  if (HWND c = GetDlgItem(d, id)) SendMessageA(c, list_messages(c) ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
}

void dialog_item_update_state(HWND d, int id, bool show, bool enable, bool redraw) {
  HWND c = GetDlgItem(d, id);
  if (!c) return;
  EnableWindow(c, (show && enable) ? TRUE : FALSE);
  RECT r{};
  window_rect_in_parent(c, &r);
  // Hiding moves the control to negative coordinates instead of changing its visibility: a
  // rectangle from (10,20) to (110,40) goes to (-110,-40). Its new right and bottom are -10 and
  // -20, so the same formula brings it back to (10,20). The sign tests stop a repeated hide or
  // show from reversing the move.
  if (!show && r.left >= 0 && r.top >= 0) {
    InvalidateRect(d, &r, redraw && IsWindowVisible(c));
    MoveWindow(c, -r.right, -r.bottom, r.right - r.left, r.bottom - r.top, FALSE);
  } else if (show && r.left <= 0 && r.top <= 0 && (r.left < 0 || r.top < 0)) {
    MoveWindow(c, -r.right, -r.bottom, r.right - r.left, r.bottom - r.top, FALSE);
    InvalidateRect(c, nullptr, TRUE);
  }
}

// Returns the id of the first child button with the default style, or 0 when there is none.
int dialog_default_button(HWND d) {
  for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (class_is(c, "button") && (GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return GetDlgCtrlID(c);
  return 0;
}

bool dialog_is_edit_class(HWND w) { return class_is(w, "edit") || class_is(w, "calcedit") || class_is(w, "sedit"); }
bool dialog_is_list_class(HWND w) { return class_is(w, "listbox") || class_is(w, "buttonlistbox"); }

void dialog_apply_font(HWND d) {
  // Only double-byte languages other than Japanese get the replacement font; elsewhere the
  // template's font stays.
  if (str_language_letter() == 'J' || !str_dbcs_mode()) return;
  if (!g_dialog_font) {
    LOGFONTA lf{};
    GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf);
    lf.lfHeight = -12;
    lf.lfWidth = 0;
    // With no face name, GDI picks a font by character set, so an ANSI set (0) is first replaced
    // by the system's own.
    lf.lfFaceName[0] = 0;
    if (lf.lfCharSet == 0) lf.lfCharSet = system_font_charset();
    g_dialog_font = CreateFontIndirectA(&lf);
  }
  SendMessageA(d, WM_SETFONT, static_cast<WPARAM>(g_dialog_font.id), 0);
  for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    SendMessageA(c, WM_SETFONT, static_cast<WPARAM>(g_dialog_font.id), 0);
}

void draw_etched_line(HDC dc, const RECT& r, bool vertical) {
  // A shadow line with a highlight line one pixel to its right or below it; both stop one pixel
  // short of the rectangle's end.
  RECT a = vertical ? RECT{r.left, r.top, r.left + 1, r.bottom - 1} : RECT{r.left, r.top, r.right - 1, r.top + 1};
  FillRect(dc, &a, GetSysColorBrush(COLOR_BTNSHADOW));
  OffsetRect(&a, vertical ? 1 : 0, vertical ? 0 : 1);
  FillRect(dc, &a, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}

int32_t dialog_fill_tabs(HWND d, const uint8_t* p, uint32_t size, int first) {
  HWND tab = GetDlgItem(d, kTabControl);
  if (!tab) return 1;
  if (!p || size < 4) return 0;
  auto word = [&](uint32_t at) { return static_cast<int16_t>(p[at] | (p[at + 1] << 8)); };
  const int default_tab = word(0);
  const int count = word(2);
  // Checked before an entry is read: 3 entries need 4 + 6 = 10 bytes.
  if (count < 0 || 4 + 2 * static_cast<uint32_t>(count) > size) return 0;
  bool all = true;
  for (int k = 0; k < count && all; ++k) {
    const int entry = word(4 + 2 * static_cast<uint32_t>(k));
    // An entry of 5 adds tab 5 enabled and -5 adds it disabled. The first refusal ends the loop,
    // yet the control is still told that the tabs are complete.
    all = SendMessageA(tab, kTabAdd, static_cast<WPARAM>(entry < 0 ? -entry : entry), entry > 0 ? 1 : 0) != 0;
  }
  SendMessageA(tab, kTabDone, 0, 0);
  // Sends the command the tab control itself would send, so the first choice takes the normal path
  // through translate_command and raises event 58 before this returns.
  SendMessageA(d, WM_COMMAND, MAKEWPARAM(first ? first : default_tab, 1), static_cast<LPARAM>(tab.id));
  return all ? 1 : 0;
}
