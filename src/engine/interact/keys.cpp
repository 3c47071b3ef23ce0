// Keys: the key names and their codes, key codes from virtual keys, the hot-key sets of the
// waiting interaction and of perpetual responses, and the engine's key chain.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/interact/interact.h"
#include "foundation/services.h"
#include "engine/flow/piece.h"
#include "engine/kernel/modules.h"
#include "foundation/errcodes.h"
#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/urec.h"

namespace {

// A code holds the key in its low 17 bits (mask 0x1FFFF) and modifier bits above. A key without a
// character is its virtual-key number with 0x10000 set, so PageUp, virtual key 0x21, is 0x10021.
struct NamedKey {
  const char* name;
  int32_t code;
};
// The order matters to key_code_to_text, which stops at the first match. Pause and Print carry the
// Shift bit and must stay before Break and SysReq, which have the same base. Otherwise 0x30013
// would match Break first and come out as ShiftBreak.
constexpr NamedKey kNames[] = {
    {"Backspace", 0x8},        {"Tab", 0x9},           {"Clear", 0xC},          {"Esc", 0x1001B},
    {"PageUp", 0x10021},       {"PageDown", 0x10022},  {"End", 0x10023},        {"Home", 0x10024},
    {"LeftArrow", 0x10025},    {"RightArrow", 0x10027}, {"UpArrow", 0x10026},   {"DownArrow", 0x10028},
    {"Insert", 0x1002D},       {"Delete", 0x1002E},    {"Help", 0x101},         {"Enter", 0xD},
    {"Return", 0xD},           {"Pause", 0x30013},     {"Break", 0x10013},      {"Print", 0x3002A},
    {"SysReq", 0x1002A},
};
struct Modifier {
  const char* word;
  int32_t bit;
};
// The words must be upper case, because iprefix folds only the text it is given.
constexpr Modifier kModifiers[] = {{"CTRL", kKeyCtrl},  {"ALT", kKeyAlt}, {"SHIFT", kKeyShift},
                                   {"CMD", kKeyCtrl},   {"OPT", kKeyAlt}, {"CONTROL", kKeyCtrl}};

// The codes include their modifier bits, so a lookup needs the exact combination.
std::set<int32_t> g_inter_keys, g_perp_keys;
int32_t g_last_key = 0, g_prev_key = 0;

bool ieq(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(uint8_t(*a)) != std::toupper(uint8_t(*b))) return false;
  return *a == 0 && *b == 0;
}

// Text shorter than the word fails at its terminating zero, so nothing is read past its end.
bool iprefix(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (std::toupper(uint8_t(*text)) != uint8_t(*word)) return false;
  return true;
}

// The key text of a response: its title for a keypress response, else tagged property 10.
std::string key_text_of(int32_t r) {
  if (response_type(r) == kRespKeypress) {
    char title[512];
    icon_title_text(r, title, sizeof title);
    return title;
  }
  NodePropLock p(NodeId(r), 10);
  if (!p) return {};
  std::string s(reinterpret_cast<const char*>(p.data()), p.length());
  // Cuts the property at its first zero byte, since the stored length may reach past the text.
  s.resize(std::strlen(s.c_str()));
  return s;
}

void add_keys_of(int32_t r, std::set<int32_t>* into);

// Shift, Ctrl, Alt, Caps Lock and Num Lock as keys in their own right, whatever modifier bits come
// with them.
bool is_modifier_key(int32_t code) {
  const int32_t k = code & 0x1FFFF;
  return k == 0x10010 || k == 0x10011 || k == 0x10012 || k == 0x10014 || k == 0x10090;
}

}  // namespace

// Strips modifier words from the front, in any order, then reads the rest as an F key, a name from
// kNames or a single character. CtrlShiftF5 loses Ctrl, then Shift, and F5 gives 0x1006F + 5 =
// 0x10074 with both bits added. Returns 0 for null, empty or unknown text.
int32_t key_parse_name(const char* text) {
  if (!text || !*text) return 0;
  int32_t mods = 0;
  const char* p = text;
  for (bool again = true; again && *p;) {
    again = false;
    for (const Modifier& m : kModifiers) {
      // A modifier word counts only when something follows it, so p never reaches the end of the
      // text here. Alt alone is left whole, is not found in kNames and gives 0.
      if (iprefix(p, m.word) && p[std::strlen(m.word)]) {
        mods |= m.bit;
        p += std::strlen(m.word);
        again = true;
        break;
      }
    }
  }
  if (std::strlen(p) > 1) {
    if ((p[0] == 'F' || p[0] == 'f') && std::isdigit(uint8_t(p[1]))) {
      bool digits = true;
      for (const char* q = p + 1; *q; ++q) digits = digits && std::isdigit(uint8_t(*q));
      // At most two digits are taken, which also keeps atoi in range. F17, F123 and F5x all give
      // 0.
      const int n = digits && std::strlen(p) <= 3 ? std::atoi(p + 1) : 0;
      if (n >= 1 && n <= 16) return (0x1006F + n) | mods;
      return 0;
    }
    for (const NamedKey& k : kNames)
      if (ieq(p, k.name)) return k.code | mods;
    return 0;
  }
  int32_t c = uint8_t(p[0]);
  // With Ctrl or Alt, letters are held in upper case, the form key_from_virtual gives for the same
  // press.
  if ((mods & (kKeyCtrl | kKeyAlt)) && c >= 'a' && c <= 'z') c -= 32;
  return c | mods;
}

// Flag 1 joins the parts with + and shows letters in upper case; flag 2 also admits characters 128
// to 255. Ctrl with A gives Ctrl+A under flag 1 and CtrlA without it, a form key_parse_name reads
// back. Returns 0 with an empty string when the key has no text or the result does not fit.
int key_code_to_text(int flags, int32_t code, char* out, int size) {
  if (size <= 0) return 0;
  out[0] = 0;
  std::string key;
  bool implied_shift = false;
  const int32_t base = code & 0x1FFFF;
  for (const NamedKey& k : kNames) {
    if (std::strcmp(k.name, "Return") == 0) continue;
    // The second test finds names that include Shift: 0x30013 has base 0x10013 and matches Pause
    // only with the Shift bit put back. The name then stands for Shift, which is not written
    // again.
    if (k.code == base || (k.code == (base | kKeyShift) && (code & kKeyShift))) {
      key = k.name;
      implied_shift = (k.code & kKeyShift) != 0;
      break;
    }
  }
  if (key.empty() && base >= 0x10070 && base <= 0x1007F) key = "F" + std::to_string(base - 0x1006F);
  if (key.empty() && !(base & kKeyNonChar)) {
    const int c = base & 0xFFFF;
    const bool printable = (c >= 32 && c < 127) || ((flags & 2) && c >= 128 && c < 256);
    if (printable) key = std::string(1, char((flags & 1) && c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  if (key.empty()) return 0;
  std::string text;
  const char* plus = (flags & 1) ? "+" : "";
  if (code & kKeyCtrl) text += std::string("Ctrl") + plus;
  if (code & kKeyAlt) text += std::string("Alt") + plus;
  if ((code & kKeyShift) && !implied_shift) text += std::string("Shift") + plus;
  text += key;
  // The extra byte is the terminating zero. Text that does not fit is not shortened, as a cut name
  // could denote another key.
  if (int(text.size()) + 1 > size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Maps a Windows virtual key to the code form that key_parse_name produces, so the two can be
// compared directly. Keypad digits become plain digits: 97 gives '1'. The tests for 8 to 13 and 32
// must come before the one for vk < 48, or Enter, Tab and Space would turn into non-character
// codes. An unmapped key yields the modifier bits alone.
int32_t key_from_virtual(int vk, int32_t modifiers) {
  int32_t c = 0;
  const bool shift = modifiers & kKeyShift;
  if (vk >= 8 && vk <= 13) c = vk;
  else if (vk == 32) c = 0x20;
  else if (vk >= 96 && vk <= 105) c = '0' + (vk - 96);
  else if (vk == 106) c = '*';
  else if (vk == 107) c = '+';
  else if (vk == 109) c = '-';
  else if (vk == 110) c = '.';
  else if (vk == 111) c = '/';
  else if ((vk >= 112 && vk <= 127) || vk == 144 || vk < 48) c = vk | kKeyNonChar;
  else if (vk >= 'A' && vk <= 'Z') {
    // Caps Lock reverses the case Shift chose, so both together give a lower-case letter. Ctrl or
    // Alt overrides both and gives upper case.
    c = shift ? vk : vk + 32;
    if (modifiers & (kKeyCtrl | kKeyAlt)) c = vk;
    else if (modifiers & kKeyCaps) c = c >= 'a' ? c - 32 : c + 32;
  } else if (vk >= '0' && vk <= '9') {
    static const char kShifted[] = ")!@#$%^&*(";
    c = shift ? kShifted[vk - '0'] : vk;
  } else {
    // The punctuation keys of the US layout.
    struct P {
      int vk;
      char plain, shifted;
    };
    static const P kPunct[] = {{186, ';', ':'}, {187, '=', '+'}, {188, ',', '<'}, {189, '-', '_'},
                               {190, '.', '>'}, {191, '/', '?'}, {192, '`', '~'}, {219, '[', '{'},
                               {220, '\\', '|'}, {221, ']', '}'}, {222, '\'', '"'}};
    for (const P& p : kPunct)
      if (p.vk == vk) c = shift ? p.shifted : p.plain;
  }
  return c | (modifiers & (kKeyShift | kKeyCtrl | kKeyAlt | kKeyCaps));
}

// Reads the key text in two passes: cut it at the first unescaped --, then split it at each
// unescaped |. The text a|\?|F2--note gives 0x61, the literal 0x3F and 0x10071. Codes come out in
// text order; unknown names and codes beyond max are dropped.
int response_keys(int32_t r, int32_t* out, int max) {
  const std::string text = key_text_of(r);
  std::string cut;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      // The backslash is kept along with its character so that the second pass still sees the
      // escape and does not split at an escaped |.
      cut += text[i];
      cut += text[++i];
      continue;
    }
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') break;
    cut += text[i];
  }
  int n = 0;
  std::string part;
  auto flush = [&] {
    int32_t code = 0;
    if (part.size() >= 2 && part[0] == '\\') code = uint8_t(part[1]);
    else if (!part.empty() && part[0] == '?') code = kKeyAny;
    else code = key_parse_name(part.c_str());
    // A menu response's plain character implies Ctrl: s becomes Ctrl with S. Tab, Enter, Alt
    // combinations and non-character keys stay as written.
    if (code && response_type(r) == kRespMenu && !(code & (kKeyNonChar | kKeyAlt)) && (code & 0xFFFF) != 9 &&
        (code & 0xFFFF) != 13) {
      code |= kKeyCtrl;
      if ((code & 0xFFFF) >= 'a' && (code & 0xFFFF) <= 'z') code -= 32;
    }
    if (code && n < max) out[n++] = code;
    part.clear();
  };
  for (size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == '\\' && i + 1 < cut.size()) {
      part += cut[i];
      part += cut[++i];
      continue;
    }
    if (cut[i] == '|') {
      flush();
      continue;
    }
    part += cut[i];
  }
  // The last part has no | after it. Empty text also ends here and adds nothing, because its code
  // is 0.
  flush();
  return n;
}

namespace {
void add_keys_of(int32_t r, std::set<int32_t>* into) {
  int32_t keys[64];
  const int n = response_keys(r, keys, 64);
  for (int i = 0; i < n; ++i) into->insert(keys[i]);
}
}  // namespace

bool keypress_matches(int32_t code, int32_t r) {
  int32_t keys[64];
  const int n = response_keys(r, keys, 64);
  for (int i = 0; i < n; ++i)
    if (keys[i] == kKeyAny || keys[i] == code) return true;
  return false;
}

// Only the interaction set is emptied first. Keys of perpetual children are added to the perpetual
// set, which must outlast this interaction; repeats merge.
void hotkeys_rebuild(int32_t interaction) {
  g_inter_keys.clear();
  for (const NodeId c : NodeChildren(NodeId(interaction))) {
    const int t = response_type(int32_t(c));
    if (t != kRespHotSpot && t != kRespMenu && t != kRespKeypress && t != kRespButton && t != kRespHotObject) continue;
    add_keys_of(int32_t(c), response_is_perpetual(int32_t(c)) ? &g_perp_keys : &g_inter_keys);
  }
}

void hotkeys_clear_interaction() { g_inter_keys.clear(); }

// A cheap test before judging: a known key may still match no response.
bool hotkey_known(int32_t code) {
  return g_inter_keys.count(code) || g_perp_keys.count(code) || g_inter_keys.count(kKeyAny) ||
         g_perp_keys.count(kKeyAny);
}

// Offers the key in a fixed order: the Enter button, menu shortcuts, the hot keys through
// judge_event, quit, then the focus. True means the key was taken. A hot key that judging turns
// down goes on, so Ctrl+Q quits only when no earlier step takes it.
bool key_chain_offer(int32_t code) {
  // Recorded before any handler runs, so that code reached from here already sees this key in
  // key_last.
  if (!is_modifier_key(code)) {
    g_prev_key = g_last_key;
    g_last_key = code;
  }
  if ((code & 0x1FFFF) == 13 && button_enter_key()) return true;
  if (menu_shortcut(code)) return true;
  if (hotkey_known(code)) {
    InputEvent e;
    e.type = kEvKey;
    e.key = code;
    int32_t out[2];
    if (judge_event(&e, out)) {
      const int t = response_type(out[0]);
      if (t == kRespButton) {
        button_flash(out[0], kButtonResponse);
      } else {
        if (out[1]) response_flash(out[1]);
        ques_enter_response(out[0], 1);
      }
      return true;
    }
  }
  // The non-character test matters: F2 is 0x10071 and its low 16 bits equal 'q', so Ctrl+F2 would
  // otherwise quit.
  if ((code & kKeyCtrl) && ((code & 0xFFFF) == 'Q' || (code & 0xFFFF) == 'q') && !(code & kKeyNonChar)) {
    ex_request_quit(0, 0);
    return true;
  }
  if ((code & 0xFFFF) == 9 && !(code & (kKeyNonChar | kKeyCtrl | kKeyAlt))) return focus_cycle((code & kKeyShift) != 0);
  return false;
}

bool focus_cycle(bool backwards) {
  // The display objects are offered the focus in display-list order (backwards with Shift),
  // starting after the focused one and coming round to it last; the first that takes it has it.
  constexpr int kMax = 512;
  int32_t icons[kMax];
  uint16_t kinds[kMax];
  const int n = presentation_services().icon_objects_list(icons, kinds, kMax);
  if (n <= 0) return false;
  const int32_t focused = presentation_services().focus_icon();
  // With nothing focused, the start is chosen so that the first step lands on the first object
  // going forwards, or the last going backwards.
  int at = backwards ? 0 : n - 1;
  for (int i = 0; i < n; ++i)
    if (focused && icons[i] == focused) at = i;
  for (int step = 1; step <= n; ++step) {
    // Adding n * 2 keeps the dividend positive, as at - step can fall to -n. With n = 3 and at =
    // 0, going backwards tries 2, 1, then 0.
    const int i = backwards ? (at - step + n * 2) % n : (at + step) % n;
    if (presentation_services().focus_to_object(icons[i], kinds[i])) return true;
  }
  return false;
}

int32_t key_last() { return g_last_key; }

// Undoes one recorded key only; a second call changes nothing more. Modifier keys were never
// recorded, so there is nothing to undo for them.
bool key_last_put_back(int32_t code) {
  if (is_modifier_key(code)) return false;
  g_last_key = g_prev_key;
  return true;
}

namespace {

uint16_t g_inter_block = 0, g_perp_block = 0;

// A key set into its user-records block as the set block it is in memory.
int32_t write_key_set(uint16_t block, const std::set<int32_t>& keys) {
  // The handle is temporary and is freed on every path once it has been made.
  MemHandle h = set_new();
  if (!h) return kErrOutOfMemory;
  for (int32_t k : keys)
    if (!lset_add(h, k)) {
      set_free(h);
      return kErrOutOfMemory;
    }
  const int32_t e = ublock_write(block, mem_addr(h), mem_handle_size(h));
  set_free(h);
  return e;
}

bool read_key_set(uint16_t block, std::set<int32_t>* keys) {
  keys->clear();
  std::vector<uint8_t> bytes;
  if (!ublock_read(block, &bytes)) return false;
  // An empty block is a valid empty set, not a failure.
  if (bytes.empty()) return true;
  MemHandle h = mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
  if (!h) return false;
  const int32_t n = lset_count(h);
  // List positions count from 1.
  for (int32_t i = 1; i <= n; ++i) keys->insert(lset_get(h, uint32_t(i)));
  set_free(h);
  return true;
}

}  // namespace

// The block: the two sets' handles (0 on disk), then the user-records blocks of the interaction
// set (offset 8) and of the perpetual set (offset 10). Records written before the sets were kept
// hold no blocks: the sets are then made again from the waiting interaction and the perpetual
// responses.
int hotkeys_module(ModuleRequest* req) {
  constexpr int16_t kBlock = 12;
  uint8_t* b = req->resume;
  const auto put_block = [&] {
    if (!b) return;
    std::memset(b, 0, kBlock);
    le::put16(b + 8, g_inter_block);
    le::put16(b + 10, g_perp_block);
  };
  switch (req->code) {
    case kModFresh: {
      hotkeys_reset();
      g_inter_block = rec_block_new();
      g_perp_block = rec_block_new();
      req->tag = kBlock;
      put_block();
      // The empty sets are written at once, so the new blocks have contents before the first save.
      if (int32_t e = write_key_set(g_inter_block, g_inter_keys)) return e;
      return write_key_set(g_perp_block, g_perp_keys);
    }
    case kModRestore: {
      if (req->tag != kBlock || !b) return kErrFormatOld;
      hotkeys_reset();
      g_inter_block = le::u16(b + 8);
      g_perp_block = le::u16(b + 10);
      if (!g_inter_block && !g_perp_block) {
        // Blocks are allocated here too, so that the next save has somewhere to write the rebuilt
        // sets.
        g_inter_block = rec_block_new();
        g_perp_block = rec_block_new();
        if (const int32_t inter = ques_waiting_interaction()) hotkeys_rebuild(inter);
        int count = 0;
        const int32_t* perpetual = perpetual_set(&count);
        for (int i = 0; i < count; ++i) add_keys_of(int32_t(node_id(1, uint32_t(perpetual[i]))), &g_perp_keys);
        return 0;
      }
      if (!read_key_set(g_inter_block, &g_inter_keys) || !read_key_set(g_perp_block, &g_perp_keys)) return 8;
      return 0;
    }
    case kModSave:
      put_block();
      if (int32_t e = write_key_set(g_inter_block, g_inter_keys)) return e;
      return write_key_set(g_perp_block, g_perp_keys);
    // Release clears only what is in memory; purge also deletes the two records and forgets their
    // numbers.
    case kModRelease:
      hotkeys_reset();
      return 0;
    case kModPurge:
      hotkeys_reset();
      for (uint16_t n : {g_inter_block, g_perp_block})
        if (n) rec_delete(rec_id(kUserRecordsSlot, n));
      g_inter_block = g_perp_block = 0;
      return 0;
    default:
      return 0;
  }
}

// Leaves the block numbers alone: a restore sets them afterwards, and purge still needs them to
// delete the records.
void hotkeys_reset() {
  g_inter_keys.clear();
  g_perp_keys.clear();
  g_last_key = g_prev_key = 0;
}
