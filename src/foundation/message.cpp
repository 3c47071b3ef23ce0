// The message catalogue (see message.h).
//
// The box is the platform's message box: the labels of the entry choose its buttons (one label OK,
// two OK and Cancel, three Yes, No and Cancel) and the button pressed maps back to the label's
// number; a label's leading position digit is not shown.
#include "foundation/message.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"

namespace {

constexpr int kMessageResourceType = 256;
constexpr int kMissingMessage = 207;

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
  e->kind = uint16_t(p[0] | p[1] << 8);
  uint32_t i = 2;
  while (i < n) {
    uint32_t j = i;
    while (j < n && p[j]) ++j;
    e->texts.emplace_back(reinterpret_cast<const char*>(p + i), j - i);
    i = j + 1;
  }
  return e->texts.size() >= 4;
}

// Expands "%m" sub-messages into `out` (stops two bytes before the end of the 300-byte buffer).
void expand(const Entry& e, const std::string& text, std::span<const FmtArg> args, size_t* next, std::string* out,
            int depth) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (out->size() >= size_t(kMessageTextMax - 2)) return;
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm') {
      ++i;
      int sub = *next < args.size() ? int(args[*next].number()) : 0;
      ++*next;
      if (sub < 1) sub = 1;
      const size_t index = size_t(3 + sub);
      if (index < e.texts.size() && depth < 8) expand(e, e.texts[index], args, next, out, depth + 1);
      continue;
    }
    out->push_back(text[i]);
  }
}

}  // namespace

bool message_text(int number, std::span<const FmtArg> args, char* out, int size, uint16_t* kind) {
  Entry e;
  if (!load_entry(number, &e)) return false;
  if (kind) *kind = e.kind;
  size_t next = 0;
  std::string expanded;
  expand(e, e.texts[3], args, &next, &expanded, 0);
  format_core(out, size < kMessageTextMax ? size : kMessageTextMax, expanded.c_str(), args.subspan(next));
  return true;
}

int show_message_args(int number, std::span<const FmtArg> args) {
  Entry e;
  if (!load_entry(number, &e)) {
    if (number == kMissingMessage || show_message(kMissingMessage, number) == 2)
      internal_error("%s, %d", "message", 284);
    return 1;
  }
  char text[kMessageTextMax];
  message_text(number, args, text, sizeof text);
  // The labels shown, in their positions; the box's buttons map back to the label numbers.
  int labels[3] = {0, 0, 0};
  int shown = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string& l = e.texts[size_t(i)];
    if (l.empty()) continue;
    int pos = (l[0] >= '1' && l[0] <= '3') ? l[0] - '1' : i;
    while (pos < 3 && labels[pos]) ++pos;
    if (pos >= 3) continue;
    labels[pos] = i + 1;
    ++shown;
  }
  int order[3] = {0, 0, 0};
  int k = 0;
  for (int p = 0; p < 3; ++p)
    if (labels[p]) order[k++] = labels[p];
  static const UINT kIcons[4] = {MB_ICONASTERISK, MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONQUESTION};
  UINT type = shown <= 1 ? MB_OK : shown == 2 ? MB_OKCANCEL : MB_YESNOCANCEL;
  if (e.kind < 4) type |= kIcons[e.kind];
  MessageBeep(e.kind < 4 ? kIcons[e.kind] : MB_OK);
  // The caption of the message dialog.
  const int r = MessageBoxA(HWND{}, text, "Quillarbor", type | MB_TASKMODAL);
  int button = 0;
  switch (r) {
    case IDOK: case IDYES: button = 0; break;
    case IDNO: button = 1; break;
    case IDCANCEL: button = shown == 2 ? 1 : 2; break;
    default: button = 0; break;
  }
  if (button >= shown) button = 0;
  return order[button] ? order[button] : 1;
}
