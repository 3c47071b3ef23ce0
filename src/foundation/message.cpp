// The message catalogue (see message.h).
#include "foundation/message.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/services.h"
#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {

// Loads numbered messages from resources, formats their text and shows them in a modal dialog with
// up to three buttons. show_message_args drives this: message_text expands sub-messages and fills
// in the arguments, run_dialog shows the result, and the label number of the chosen button comes
// back. Labels carry their own place in the row, so a button's number and its position on screen
// are separate things throughout. While a dialog is open, g_open ties its window to parameters
// living on run_dialog's stack. A script can answer in place of a user.
constexpr int kMessageResourceType = 256;
constexpr int kMissingMessage = 207;
constexpr int kTextControl = 100, kIconControl = 101;
constexpr UINT_PTR kInputTimer = 0x229;
constexpr UINT kInputTimerMs = 100;

// texts[0] to texts[2] are the labels, texts[3] is the template and sub-message k is texts[3 + k].
// view_of and message_text index the first four without checking, relying on load_entry having
// returned true.
struct Entry {
  uint16_t kind = 0;
  std::vector<std::string> texts;  // labels 1-3, template, sub-messages
};

bool load_entry(int number, Entry* e) {
  HRSRC r = FindResourceA(HMODULE{}, MAKEINTRESOURCEA(number), MAKEINTRESOURCEA(kMessageResourceType));
  if (!r) return false;
  HGLOBAL h = LoadResource(HMODULE{}, r);
  const auto* p = static_cast<const uint8_t*>(LockResource(h));
  const uint32_t n = SizeofResource(HMODULE{}, r);
  if (!p || n < 2) return false;
  // The kind is stored low byte first, so the bytes 2, 0 give kind 2. Zero-terminated strings
  // follow.
  e->kind = uint16_t(p[0] | p[1] << 8);
  uint32_t i = 2;
  while (i < n) {
    uint32_t j = i;
    while (j < n && p[j]) ++j;
    // Empty strings are kept, because the index gives a text its role and an empty label means a
    // hidden button. The last string may lack its terminator.
    e->texts.emplace_back(reinterpret_cast<const char*>(p + i), j - i);
    i = j + 1;
  }
  return e->texts.size() >= 4;
}

// A leading digit 1-3 on a label gives its place in the row and is not shown: "2Cancel" becomes
// "Cancel" at position 1. Without a digit the label keeps the place of its own number.
MessageEntryView view_of(const Entry& e) {
  MessageEntryView v;
  v.kind = e.kind;
  for (int i = 0; i < 3; ++i) {
    const std::string& l = e.texts[size_t(i)];
    const bool digit = !l.empty() && l[0] >= '1' && l[0] <= '3';
    v.position[size_t(i)] = digit ? l[0] - '1' : i;
    v.label[size_t(i)] = digit ? l.substr(1) : l;
  }
  return v;
}

// The shown buttons' label numbers from left to right (by place, then by number).
std::vector<int> row_order(const MessageEntryView& v) {
  // Labels "2Yes", "1No" and an empty one give the order 2, 1. Labels sharing a place both appear,
  // the lower number first.
  std::vector<int> order;
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 3; ++i)
      if (!v.label[size_t(i)].empty() && v.position[size_t(i)] == p) order.push_back(i + 1);
  return order;
}

// Expands "%m" sub-messages into `out` (stops two bytes before the end of the 300-byte buffer).
void expand(const Entry& e, const std::string& text, std::span<const FmtArg> args, size_t* next, std::string* out,
            int depth) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (out->size() >= size_t(kMessageTextMax - 2)) return;
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm') {
      ++i;
      // Each "%m" takes the next argument as a sub-message number; a missing argument or a number
      // below 1 selects sub-message 1, which is texts[4]. Other percent sequences are copied for
      // format_core to handle.
      int sub = *next < args.size() ? int(args[*next].number()) : 0;
      ++*next;
      if (sub < 1) sub = 1;
      const size_t index = size_t(3 + sub);
      // The depth limit ends the recursion when a sub-message contains itself. A number beyond the
      // stored texts inserts nothing.
      if (index < e.texts.size() && depth < 8) expand(e, e.texts[index], args, next, out, depth + 1);
      continue;
    }
    out->push_back(text[i]);
  }
}

// ---- the dialog ---------------------------------------------------------------------------------
UINT kind_flags(uint16_t kind) {
  static const UINT kFlags[4] = {MB_ICONASTERISK, MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONQUESTION};
  return kind < 4 ? kFlags[kind] : MB_OK;
}

LPCSTR kind_icon(uint16_t kind) {
  // Must keep the same order as kFlags above, so that the icon shown agrees with the sound and the
  // reported flags.
  static const LPCSTR kIcons[4] = {IDI_ASTERISK, IDI_EXCLAMATION, IDI_HAND, IDI_QUESTION};
  return kind < 4 ? kIcons[kind] : nullptr;
}

// The parameter block of an open message dialog.
struct DialogParams {
  MessageEntryView view;
  const char* text = "";
  int leftmost = 1;  // the label number of the leftmost shown button
  char caption[64] = "";
};
// The pointers refer to locals of run_dialog and are valid only while its modal dialog runs;
// WM_DESTROY removes the entry.
std::map<uint32_t, DialogParams*> g_open;

DialogParams* params_of(HWND h) {
  auto it = g_open.find(h.id);
  return it == g_open.end() ? nullptr : it->second;
}

int text_width(HWND button, const std::string& label) {
  if (label.empty()) return 0;
  HDC dc = GetDC(button);
  const HFONT font(static_cast<uint32_t>(SendMessageA(button, WM_GETFONT, 0, 0)));
  // Measures with the button's own font, since the context's default font would give other widths.
  // The old font goes back before the context is released.
  HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
  SIZE s{};
  GetTextExtentPoint32A(dc, label.c_str(), int(label.size()), &s);
  if (font) SelectObject(dc, old);
  ReleaseDC(button, dc);
  return s.cx;
}

// Collects the template's rectangles and label widths, lets message_layout_buttons compute the new
// ones, then moves the windows. If one of the three buttons does not exist, nothing is changed.
void lay_out(HWND dlg, const MessageEntryView& v) {
  MessageButtonLayout l;
  HWND buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = GetDlgItem(dlg, i + 1);
    if (!buttons[i]) return;
    GetWindowRect(buttons[i], &l.rect[i]);
    // A RECT is mapped as two points, turning screen coordinates into the dialog's client
    // coordinates that MoveWindow expects for a child.
    MapWindowPoints(HWND(), dlg, reinterpret_cast<POINT*>(&l.rect[i]), 2);
    l.text_width[i] = text_width(buttons[i], v.label[size_t(i)]);
    l.position[i] = v.position[size_t(i)];
    l.shown[i] = !v.label[size_t(i)].empty();
  }
  RECT client;
  GetClientRect(dlg, &client);
  l.client_width = client.right - client.left;
  l.base_unit = LOWORD(GetDialogBaseUnits());
  message_layout_buttons(&l);
  for (int i = 0; i < 3; ++i)
    if (l.shown[i])
      MoveWindow(buttons[i], l.rect[i].left, l.rect[i].top, l.rect[i].right - l.rect[i].left,
                 l.rect[i].bottom - l.rect[i].top, FALSE);
  // The tab order follows the row: the buttons of the second place, then those of the first, are
  // brought to the top.
  for (int p : {1, 0})
    for (int i = 0; i < 3; ++i)
      if (l.shown[i] && l.position[i] == p) SetWindowPos(buttons[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // With button 1 hidden, the shown button in the second place, or in the third if button 2 is
  // hidden too, is raised last and so comes first.
  if (!l.shown[0]) {
    const int k = l.shown[1] ? 2 : 3;
    for (int i = 0; i < 3; ++i)
      if (l.shown[i] && l.position[i] + 1 == k) SetWindowPos(buttons[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if (l.widen > 0) {
    RECT w;
    GetWindowRect(dlg, &w);
    // Moving left by half the added width keeps the centre: widening by 40 shifts the left edge by
    // 20.
    SetWindowPos(dlg, HWND(), w.left - l.widen / 2, w.top, w.right - w.left + l.widen, w.bottom - w.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void end_with(HWND h, int label) {
  KillTimer(h, kInputTimer);
  EndDialog(h, label);
}

void init_dialog(HWND h, DialogParams* p) {
  g_open[h.id] = p;
  const MessageEntryView& v = p->view;
  if (LPCSTR icon = kind_icon(v.kind)) SendDlgItemMessageA(h, kIconControl, STM_SETICON, LoadIconA(HINSTANCE(), icon).id, 0);
  SetDlgItemTextA(h, kTextControl, p->text);
  for (int i = 0; i < 3; ++i) {
    if (v.label[size_t(i)].empty()) ShowWindow(GetDlgItem(h, i + 1), SW_HIDE);
    else SetDlgItemTextA(h, i + 1, v.label[size_t(i)].c_str());
  }
  lay_out(h, v);
  // Takes Close out of the system menu, leaving the buttons as the way to answer.
  if (HMENU menu = GetSystemMenu(h, FALSE)) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  RECT w;
  // Measured only after lay_out, which may have widened the dialog.
  GetWindowRect(h, &w);
  const int width = w.right - w.left, height = w.bottom - w.top;
  MoveWindow(h, GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, width,
             height, FALSE);
  // The caption is kept in the parameters because run_dialog reports it after the window is gone.
  GetWindowTextA(h, p->caption, sizeof p->caption);
  backend_notify_message_box(p->caption, p->text, kind_flags(v.kind), 0);
  // A scripted answer answers at once; a run whose script has nothing left answers with the
  // leftmost button, since nobody can press one.
  const int scripted = backend().take_box_answer();
  if (scripted > 0) {
    if (scripted <= 3 && !v.label[size_t(scripted - 1)].empty()) return end_with(h, scripted);
    std::fprintf(stderr, "q5w: input script: answer %d but the message has no button %d; leftmost button taken\n",
                 scripted, scripted);
    return end_with(h, p->leftmost);
  }
  if (!backend().input_left()) return end_with(h, p->leftmost);
  // Without a screen, input may run out while the dialog is open; the timer checks for that and
  // then gives the leftmost answer.
  if (backend().is_headless()) SetTimer(h, kInputTimer, kInputTimerMs, nullptr);
}

INT_PTR message_dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  shell_services().message_dialog_hook(h.id, msg, wp, lp);
  switch (msg) {
    case WM_INITDIALOG:
      init_dialog(h, reinterpret_cast<DialogParams*>(lp));
      return TRUE;
    case WM_TIMER:
      if (wp == kInputTimer && !backend().input_left())
        if (DialogParams* p = params_of(h)) end_with(h, p->leftmost);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == 1 || id == 3) end_with(h, id);
      // Control 2 is also the Escape key and the close command: only a shown button 2 answers.
      else if (id == 2 && IsWindowVisible(GetDlgItem(h, 2))) end_with(h, 2);
      return TRUE;
    }
    case WM_DESTROY:
      // Stops the timer also when the dialog ends by another route than end_with.
      KillTimer(h, kInputTimer);
      g_open.erase(h.id);
      return FALSE;
    default: return FALSE;
  }
}

// Shows the dialog; the label number chosen, -1 when it could not be shown.
int run_dialog(const Entry& e, const char* text) {
  DialogParams p;
  p.view = view_of(e);
  p.text = text;
  const std::vector<int> order = row_order(p.view);
  // With no shown button there is nothing to pick from, so label 1 stands in.
  p.leftmost = order.empty() ? 1 : order.front();
  const HWND owner(shell_services().main_window());
  // The main window may not exist at this moment; the dialog then opens without an owner. The call
  // returns only after the dialog has ended, so p outlives its use there.
  const INT_PTR r = DialogBoxParamA(HINSTANCE(), MAKEINTRESOURCEA(kMessageDialog), IsWindow(owner) ? owner : HWND(),
                                    message_dialog_proc, reinterpret_cast<LPARAM>(&p));
  if (r >= 1 && r <= 3) {
    backend().note_box(p.caption, text, kind_flags(p.view.kind), int(r));
    return int(r);
  }
  // The run is ending (WM_QUIT came while the dialog was open): nobody answered.
  MSG m;
  // PM_NOREMOVE leaves WM_QUIT in the queue for the program's own message loop.
  if (r == -1 && PeekMessageA(&m, HWND(), WM_QUIT, WM_QUIT, PM_NOREMOVE)) return 1;
  return r == -1 ? -1 : 1;
}

}  // namespace

bool message_entry(int number, MessageEntryView* out) {
  Entry e;
  if (!load_entry(number, &e)) return false;
  *out = view_of(e);
  return true;
}

std::string message_button_row(const MessageEntryView& v) {
  std::string row;
  for (int n : row_order(v)) row += (row.empty() ? "" : " | ") + v.label[size_t(n - 1)];
  return row;
}

bool message_text(int number, std::span<const FmtArg> args, char* out, int size, uint16_t* kind) {
  Entry e;
  if (!load_entry(number, &e)) return false;
  if (kind) *kind = e.kind;
  size_t next = 0;
  std::string expanded;
  expand(e, e.texts[3], args, &next, &expanded, 0);
  // Numbers used by "%m" come off the front of the arguments: with one "%m" and arguments 2 and x,
  // sub-message 2 is inserted and x is left for formatting.
  format_core(out, size < kMessageTextMax ? size : kMessageTextMax, expanded.c_str(), args.subspan(next));
  return true;
}

// Returns the chosen label number. The test for message 207 itself stops endless recursion: if
// that one cannot be shown, internal_error is called directly instead of asking for it again.
int show_message_args(int number, std::span<const FmtArg> args) {
  Entry e;
  if (load_entry(number, &e)) {
    char text[kMessageTextMax];
    message_text(number, args, text, sizeof text);
    MessageBeep(kind_flags(e.kind));
    const int r = run_dialog(e, text);
    if (r != -1) return r;
  }
  // A message that is missing or cannot be shown: message 207 names it; Quit there ends the run.
  if (number == kMissingMessage || show_message(kMissingMessage, number) == 2) internal_error("%s, %d", "message", 284);
  return 1;
}

// Works in two stages. The template's widths are kept if every shown label fits, with one or two
// buttons recentred; otherwise the row is rebuilt with widths taken from the labels.
void message_layout_buttons(MessageButtonLayout* l) {
  const int u = std::max(1, l->base_unit);
  // A base unit of 8 gives a padding of 24, a gap of 12 and a minimum width of 72.
  const int pad = 3 * u, gap = 3 * u / 2, min_width = 9 * u, W = l->client_width;
  int gaps = 4, shown = 0;
  for (bool s : l->shown) {
    if (s) ++shown;
    else --gaps;
  }
  // The rectangles of the three places (the template's rectangles of buttons 1-3).
  RECT place[3] = {l->rect[0], l->rect[1], l->rect[2]};
  const auto width = [](const RECT& r) { return int(r.right - r.left); };
  if (shown == 1) {
    const int w = width(place[0]);
    place[0].left = (W - (w + 1)) / 2;
    place[0].right = place[0].left + w;
  } else if (shown == 2) {
    const int T = W / 3, w1 = width(place[0]), w2 = width(place[1]);
    // Centres the two buttons at one and two thirds of the width if a full gap remains between
    // them. At width 300 with 80-wide buttons, 152 < 160 holds and they start at 60 and 160; at
    // width 240, 132 < 120 fails and they sit around the middle, 34-114 and 126-206.
    if (T + w1 / 2 + gap < 2 * T - w2 / 2) {
      place[0].left = T - w1 / 2;
      place[0].right = place[0].left + w1;
      place[1].left = 2 * T - w1 / 2;
      place[1].right = place[1].left + w1;
    } else {
      place[0].right = (W - gap) / 2;
      place[0].left = place[0].right - w1;
      place[1].left = (W + gap) / 2;
      place[1].right = place[1].left + w2;
    }
  }
  bool overflow = false;
  for (int i = 0; i < 3; ++i) {
    if (!l->shown[i]) continue;
    l->rect[i] = place[std::clamp(l->position[i], 0, 2)];
    // A label needs the whole padding to spare; a single one that lacks it moves all the buttons
    // to the rebuilt row.
    if (width(l->rect[i]) - l->text_width[i] < pad) overflow = true;
  }
  l->widen = 0;
  if (!overflow) return;
  // One row of buttons as wide as their labels need, centred; a dialog too narrow for it widens
  // symmetrically.
  int total = 0;
  for (int i = 0; i < 3; ++i) total += i < shown ? std::max(l->text_width[i], min_width - pad) : l->text_width[i];
  int start = (W - (total + gaps * gap + 3 * pad)) / 2;
  if (start < 0) {
    // Half the shortfall is missing on each side. For three labels 100, 30 and 60 wide and a base
    // unit of 8, the row needs 208 + 48 + 72 = 328; at width 300 start is -14, so the dialog
    // widens by 28 and the row begins at its left edge.
    l->widen = -2 * start;
    start = 0;
  }
  int x = start + gap;
  for (int p = 0; p < shown; ++p) {
    for (int i = 0; i < 3; ++i) {
      if (!l->shown[i] || l->position[i] != p) continue;
      const int w = std::max(l->text_width[i] + pad, min_width);
      // Only the horizontal extent is recomputed; top and bottom come from the template's place.
      l->rect[i] = RECT{x, place[p].top, x + w, place[p].bottom};
      x += w + gap;
      break;
    }
  }
}
