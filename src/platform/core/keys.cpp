// The key table of the standard keyboard (keys.h).
#include "platform/core/keys.h"

#include <strings.h>

#include <string>

#include "platform/win32/window.h"

namespace {
// clang-format off
const KeyInfo kKeys[] = {
  {VK_BACK, 0x0E, false, "Back", "Backspace"}, {VK_TAB, 0x0F, false, "Tab", "Tab"},
  {VK_RETURN, 0x1C, false, "Return", "Enter"}, {VK_SHIFT, 0x2A, false, "Shift", "Shift"},
  {VK_CONTROL, 0x1D, false, "Control", "Ctrl"}, {VK_MENU, 0x38, false, "Alt", "Alt"},
  {VK_SHIFT, 0x36, false, "RShift", "Right Shift"}, {VK_CONTROL, 0x1D, true, "RControl", "Right Ctrl"},
  {VK_MENU, 0x38, true, "RAlt", "Right Alt"},
  {VK_PAUSE, 0x45, false, "Pause", "Pause"}, {VK_CAPITAL, 0x3A, false, "Capital", "Caps Lock"},
  {VK_ESCAPE, 0x01, false, "Escape", "Esc"}, {VK_SPACE, 0x39, false, "Space", "Space"},
  {VK_PRIOR, 0x49, true, "Prior", "Page Up"}, {VK_NEXT, 0x51, true, "Next", "Page Down"},
  {VK_END, 0x4F, true, "End", "End"}, {VK_HOME, 0x47, true, "Home", "Home"},
  {VK_LEFT, 0x4B, true, "Left", "Left"}, {VK_UP, 0x48, true, "Up", "Up"},
  {VK_RIGHT, 0x4D, true, "Right", "Right"}, {VK_DOWN, 0x50, true, "Down", "Down"},
  {VK_SNAPSHOT, 0x37, true, "Snapshot", "Prnt Scrn"}, {VK_INSERT, 0x52, true, "Insert", "Insert"},
  {VK_DELETE, 0x53, true, "Delete", "Delete"}, {VK_CANCEL, 0x46, true, "Cancel", "Break"},
  {'0', 0x0B, false, "0", "0"}, {'1', 0x02, false, "1", "1"}, {'2', 0x03, false, "2", "2"},
  {'3', 0x04, false, "3", "3"}, {'4', 0x05, false, "4", "4"}, {'5', 0x06, false, "5", "5"},
  {'6', 0x07, false, "6", "6"}, {'7', 0x08, false, "7", "7"}, {'8', 0x09, false, "8", "8"},
  {'9', 0x0A, false, "9", "9"},
  {'Q', 0x10, false, "Q", "Q"}, {'W', 0x11, false, "W", "W"}, {'E', 0x12, false, "E", "E"},
  {'R', 0x13, false, "R", "R"}, {'T', 0x14, false, "T", "T"}, {'Y', 0x15, false, "Y", "Y"},
  {'U', 0x16, false, "U", "U"}, {'I', 0x17, false, "I", "I"}, {'O', 0x18, false, "O", "O"},
  {'P', 0x19, false, "P", "P"}, {'A', 0x1E, false, "A", "A"}, {'S', 0x1F, false, "S", "S"},
  {'D', 0x20, false, "D", "D"}, {'F', 0x21, false, "F", "F"}, {'G', 0x22, false, "G", "G"},
  {'H', 0x23, false, "H", "H"}, {'J', 0x24, false, "J", "J"}, {'K', 0x25, false, "K", "K"},
  {'L', 0x26, false, "L", "L"}, {'Z', 0x2C, false, "Z", "Z"}, {'X', 0x2D, false, "X", "X"},
  {'C', 0x2E, false, "C", "C"}, {'V', 0x2F, false, "V", "V"}, {'B', 0x30, false, "B", "B"},
  {'N', 0x31, false, "N", "N"}, {'M', 0x32, false, "M", "M"},
  {VK_LWIN, 0x5B, true, "LWin", "Left Windows"}, {VK_RWIN, 0x5C, true, "RWin", "Right Windows"},
  {VK_APPS, 0x5D, true, "Apps", "Application"},
  {VK_NUMPAD0, 0x52, false, "Numpad0", "Num 0"}, {VK_NUMPAD1, 0x4F, false, "Numpad1", "Num 1"},
  {VK_NUMPAD2, 0x50, false, "Numpad2", "Num 2"}, {VK_NUMPAD3, 0x51, false, "Numpad3", "Num 3"},
  {VK_NUMPAD4, 0x4B, false, "Numpad4", "Num 4"}, {VK_NUMPAD5, 0x4C, false, "Numpad5", "Num 5"},
  {VK_NUMPAD6, 0x4D, false, "Numpad6", "Num 6"}, {VK_NUMPAD7, 0x47, false, "Numpad7", "Num 7"},
  {VK_NUMPAD8, 0x48, false, "Numpad8", "Num 8"}, {VK_NUMPAD9, 0x49, false, "Numpad9", "Num 9"},
  {VK_MULTIPLY, 0x37, false, "Multiply", "Num *"}, {VK_ADD, 0x4E, false, "Add", "Num +"},
  {VK_SUBTRACT, 0x4A, false, "Subtract", "Num -"}, {VK_DECIMAL, 0x53, false, "Decimal", "Num Del"},
  {VK_DIVIDE, 0x35, true, "Divide", "Num /"},
  {VK_F1, 0x3B, false, "F1", "F1"}, {VK_F2, 0x3C, false, "F2", "F2"}, {VK_F3, 0x3D, false, "F3", "F3"},
  {VK_F4, 0x3E, false, "F4", "F4"}, {VK_F5, 0x3F, false, "F5", "F5"}, {VK_F6, 0x40, false, "F6", "F6"},
  {VK_F7, 0x41, false, "F7", "F7"}, {VK_F8, 0x42, false, "F8", "F8"}, {VK_F9, 0x43, false, "F9", "F9"},
  {VK_F10, 0x44, false, "F10", "F10"}, {VK_F11, 0x57, false, "F11", "F11"}, {VK_F12, 0x58, false, "F12", "F12"},
  {VK_NUMLOCK, 0x45, true, "NumLock", "Num Lock"}, {VK_SCROLL, 0x46, false, "Scroll", "Scroll Lock"},
  {VK_OEM_1, 0x27, false, "Oem1", ";"}, {VK_OEM_PLUS, 0x0D, false, "OemPlus", "="},
  {VK_OEM_COMMA, 0x33, false, "OemComma", ","}, {VK_OEM_MINUS, 0x0C, false, "OemMinus", "-"},
  {VK_OEM_PERIOD, 0x34, false, "OemPeriod", "."}, {VK_OEM_2, 0x35, false, "Oem2", "/"},
  {VK_OEM_3, 0x29, false, "Oem3", "`"}, {VK_OEM_4, 0x1A, false, "Oem4", "["},
  {VK_OEM_5, 0x2B, false, "Oem5", "\\"}, {VK_OEM_6, 0x1B, false, "Oem6", "]"},
  {VK_OEM_7, 0x28, false, "Oem7", "'"}, {VK_OEM_102, 0x56, false, "Oem102", "\\"},
};

// Maps another spelling of a key to its script name, not to its codes, so the codes stay in kKeys
// alone. The name must match a KeyInfo name there, or the alias finds no key.
struct Alias { const char* alias; const char* name; };
// No alias here is also the script name of a key. One that was would hide that key, because
// key_from_name replaces aliases before it searches kKeys.
const Alias kAliases[] = {
  {"Enter", "Return"}, {"Esc", "Escape"}, {"Ctrl", "Control"}, {"Menu", "Alt"},
  {"Backspace", "Back"}, {"PageUp", "Prior"}, {"PageDown", "Next"}, {"Del", "Delete"},
  {"Ins", "Insert"}, {"CapsLock", "Capital"}, {"Break", "Cancel"},
};
// clang-format on

}  // namespace

// Returns a pointer into the constant table, valid for the life of the program and not to be
// freed, or null when no key has this code.
const KeyInfo* key_by_vk(UINT vk) {
  // The first match wins, so the order of kKeys matters: VK_SHIFT, VK_CONTROL and VK_MENU are each
  // listed twice, and the left key comes first. VK_SHIFT gives scan code 0x2A, not the right key's
  // 0x36.
  for (const KeyInfo& k : kKeys)
    if (k.vk == vk) return &k;
  return nullptr;
}

// The extended flag is part of the key's identity, because many scan codes are shared. Scan code
// 0x52 is Insert when extended and Numpad0 when not; 0x1D is the right or the left Ctrl in the
// same way. Each pair of scan code and flag occurs once in the table, so unlike in key_by_vk the
// order does not affect the result.
const KeyInfo* key_by_scan(UINT scan, bool ext) {
  for (const KeyInfo& k : kKeys)
    if (k.scan == scan && k.ext == ext) return &k;
  return nullptr;
}

// Finds a key by script name or alias and fills in its three codes. The output pointers must not
// be null. The display text is not searched: "PageUp" works as an alias of "Prior", but "Page Up"
// with a space finds nothing.
bool key_from_name(std::string_view name, UINT* vk, UINT* scan, bool* ext) {
  // strcasecmp needs a terminated string, which a string_view does not promise, hence the copy.
  std::string n(name);
  // The loop runs on after a replacement. That is harmless as long as no alias target is itself an
  // alias, which holds for the present table. "esc" becomes "Escape", which the next loop finds as
  // VK_ESCAPE with scan code 0x01, not extended.
  for (const Alias& a : kAliases)
    if (strcasecmp(a.alias, n.c_str()) == 0) n = a.name;
  for (const KeyInfo& k : kKeys)
    if (strcasecmp(k.name, n.c_str()) == 0) {
      *vk = k.vk;
      *scan = k.scan;
      *ext = k.ext;
      // Script names are unique even where virtual keys are not, so "Control" and "RControl" give
      // the same vk but differ in the extended flag.
      return true;
    }
  // An unknown or empty name ends here with the three outputs untouched, so the caller must check
  // the result before using them.
  return false;
}
