// The text-entry response and its entry field.
#include "engine/interact/textentry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/flow/piece.h"
#include "engine/interact/entrymatch.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/runstate.h"
#include "foundation/idset.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/win32/window.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Field operations (the presentation's entry field).
enum : int {
  kFieldExists = 0, kFieldActivate = 1, kFieldKey = 2, kFieldChar = 3, kFieldMouseDown = 4, kFieldMouseDrag = 5,
  kFieldMouseUp = 6, kFieldCopy = 7, kFieldCut = 8, kFieldPaste = 9, kFieldErase = 10, kFieldCharCount = 11,
  kFieldSelectAll = 12, kFieldKeep = 13, kFieldContains = 14,
};

constexpr uint16_t kTagFieldRect = 13, kTagFieldStyle = 17, kTagTerminators = 10;
constexpr int kExprMaxChars = 1006, kExprWordsNeeded = 1035;
constexpr uint32_t kPropAutoJudge = 0x2070001, kPropIgnoreEmpty = 0x2070102, kPropEraseEntry = 0x2070204,
                   kPropMarker = 0x2070308;
constexpr uint32_t kPropEntryOptions = 0x10100FF;
constexpr int kVarPresetEntry = 8218;

// Set by a press inside a field and cleared by the release, so that a drag keeps going to the same
// field even when the pointer leaves it or another interaction starts waiting.
int32_t g_pressed = 0;               // the interaction whose field holds the button

int op(int32_t inter, int o, int32_t arg = 0, int32_t x = 0, int32_t y = 0) {
  return presentation_services().entry_field_op(inter, o, arg, x, y);
}

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// The rectangle is settled in three layers: built-in defaults, then the stored record of four
// signed 16-bit edges when it has at least 8 bytes, then the icon's expressions, each of which
// falls back to the value reached so far.
void field_rect(int32_t inter, int32_t out[4]) {
  int32_t l = 150, t = 150, r = 320, b = 168;
  {
    NodePropLock p(NodeId(inter), kTagFieldRect);
    if (p && p.length() >= 8) {
      l = le::i16(p.data()), t = le::i16(p.data() + 2), r = le::i16(p.data() + 4), b = le::i16(p.data() + 6);
    }
  }
  l = clamp16(icon_expr_int(inter, 1036, l));
  t = clamp16(icon_expr_int(inter, 1037, t));
  // The default width and height are measured from the left and top already replaced above, so the
  // right and bottom edges stay put: with the built-in values and a left expression of 200, the
  // width is 320 - 200 = 120 and the right edge is still 320.
  const int32_t w = clamp16(icon_expr_int(inter, 1038, r - l)), h = clamp16(icon_expr_int(inter, 1039, b - t));
  out[0] = l;
  out[1] = t;
  // The field is at least 5 pixels wide, even when the width expression gives zero or a negative
  // number.
  out[2] = std::max(l + w, l + 5);
  out[3] = t + h;
}

bool make_field(int32_t inter, bool active) {
  EntryFieldSpec s;
  s.interaction = inter;
  field_rect(inter, s.rect);
  std::vector<uint8_t> style;
  {
    NodePropLock p(NodeId(inter), kTagFieldStyle);
    // The bytes are copied out so that the property lock ends before the field is created. The
    // vector must outlive the create call, because the spec points into it.
    if (p) style.assign(p.data(), p.data() + p.length());
  }
  s.style = style.empty() ? nullptr : style.data();
  s.style_size = uint32_t(style.size());
  s.layer = icon_expr_int(inter, 1044, 0);
  s.marker = node_get_prop(NodeId(inter), kPropMarker) ? 1 : 0;
  // A field made while the flow is suspended starts inactive whatever the caller asked for.
  s.active = active && !flow_suspended() ? 1 : 0;
  return presentation_services().entry_field_create(&s) != 0;
}

std::string field_text(int32_t inter) {
  std::vector<char> buf(32768, 0);
  const int n = presentation_services().entry_field_text(inter, buf.data(), int(buf.size()));
  // A negative count from the presentation is read as an empty field.
  return std::string(buf.data(), size_t(std::max(n, 0)));
}

std::string entry_text(int32_t inter) {
  uint16_t len = 0;
  const int number = node_number(NodeId(inter));
  const char* p = textslot_lock(number, &len);
  // The slot's text ends at its first zero byte or at its length, whichever comes first, and is
  // copied before the slot is unlocked.
  std::string t = p ? std::string(p, strnlen(p, len)) : std::string();
  textslot_unlock(number, p);
  return t;
}

// Copies the field's text into the interaction's entry text; 1 when it is not empty.
int take_text(int32_t inter) {
  const std::string t = field_text(inter);
  entry_text_set(node_number(NodeId(inter)), t.c_str());
  return t.empty() ? 0 : 1;
}

// Gives an empty string for a variable whose value is not text, so callers need only test for
// emptiness.
std::string text_var(int id, int32_t icon) {
  ExprValue v;
  value_init(&v);
  sysvar_get(0, id, icon, &v);
  std::string t;
  if (value_type(&v) == VT_TEXT) {
    TextLock l(&v);
    t = l.get() ? l.get() : "";
  }
  value_free(&v);
  return t;
}

// Puts PresetEntry into the field (always with force) and selects it all.
void preset(int32_t inter, bool force) {
  const std::string p = text_var(kVarPresetEntry, inter);
  // With force, an empty PresetEntry clears the field. Without it, an empty one leaves the field's
  // text as it is, and only the activating and selecting below take place.
  if (!p.empty() || force) {
    presentation_services().entry_field_set_text(inter, p.c_str());
    // Copies the preset into the entry-text slot as well, so that the slot and the field agree
    // before a key is typed.
    take_text(inter);
  }
  op(inter, kFieldActivate, 1);
  op(inter, kFieldSelectAll);
}

// Splits the stored list at each bar and turns every part into a key. A backslash keeps the next
// character from being read as a separator: the list \||? gives the bar character (124) and then
// kKeyAny. A part that names no key is dropped, and a list that yields nothing falls back to 13.
std::vector<int32_t> terminators(int32_t inter) {
  std::vector<int32_t> keys;
  std::string text;
  {
    NodePropLock p(NodeId(inter), kTagTerminators);
    if (p) text.assign(reinterpret_cast<const char*>(p.data()), strnlen(reinterpret_cast<const char*>(p.data()), p.length()));
  }
  std::string part;
  auto flush = [&] {
    // The order of these tests matters: a lone question mark stands for any key, while \? is two
    // characters long and so gives the question mark itself (63).
    if (part == "?") keys.push_back(kKeyAny);
    else if (part.size() >= 2 && part[0] == '\\') keys.push_back(uint8_t(part[1]));
    else if (int32_t k = key_parse_name(part.c_str())) keys.push_back(k);
    part.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      part += text[i];
      part += text[++i];
    } else if (text[i] == '|') {
      flush();
    } else {
      part += text[i];
    }
  }
  // The last part has no bar after it and would be lost without this call.
  flush();
  if (keys.empty()) keys.push_back(13);
  return keys;
}

bool is_terminator(int32_t inter, int32_t key) {
  for (int32_t k : terminators(inter)) {
    if (k == kKeyAny || k == key) return true;
    // When 13 is in the list, a key that differs from it only in flag bits above the low 17 still
    // ends the entry, unless Ctrl or Alt is held.
    if ((k & 0x1FFFF) == 13 && (key & 0x1FFFF) == 13 && !(key & (kKeyCtrl | kKeyAlt))) return true;
  }
  return false;
}

// Judges the finished entry of the waiting interaction through its own responses: a match is
// entered counting the try; an entry that matches nothing counts the try all the same, and the
// field takes the next answer with the old one selected, so that typing replaces it.
void judge_entry(int32_t inter) {
  // The slot is brought up to date first, because the text to judge is read from the slot and not
  // from the field.
  take_text(inter);
  const std::string text = entry_text(inter);
  InputEvent e;
  e.type = kEvEntry;
  // The event only points at the text, so the local string has to live until judging is over.
  e.entry_text = text.c_str();
  int32_t out[2];
  if (judge_interaction(inter, &e, out)) {
    const int t = response_type(out[0]);
    // A matched button response is flashed instead of being entered here.
    if (t == kRespButton) button_flash(out[0], kButtonResponse);
    else ques_enter_response(out[0], 1);
    return;
  }
  ques_set_tries(inter, ques_tries(inter) + 1);
  track_notify(12, inter);
  op(inter, kFieldActivate, 1);
  op(inter, kFieldSelectAll);
}

int judge(int32_t r, ResponseRequest* rq) {
  const int32_t inter = rq->interaction;
  // Uses the text carried by the event and falls back to the entry-text slot when the event has
  // none.
  const std::string text = rq->event.entry_text ? std::string(rq->event.entry_text) : entry_text(inter);
  // With the option set, an empty entry matches no response, not even one whose pattern would
  // accept it.
  if (text.empty() && node_get_prop(NodeId(inter), kPropIgnoreEmpty)) return 0;
  const uint8_t byte = uint8_t(node_get_prop(NodeId(r), kPropEntryOptions));
  const EntryMatchOptions o = entry_options_from_byte(byte, icon_expr_int(r, kExprWordsNeeded, 0));
  // The word set is fetched only for incremental matching; otherwise the matcher gets an empty
  // handle.
  const MemHandle set = o.incremental ? judge_word_set(r) : MemHandle{};
  char title[1024];
  icon_title_text(r, title, sizeof title);
  // The response's title serves as the pattern, and the interaction's try count is passed along
  // with it.
  return entry_match_pattern(title, text.c_str(), o, ques_tries(inter), set);
}

}  // namespace

void text_entry_restored(int32_t inter) {
  if (!op(inter, kFieldExists)) {
    if (!make_field(inter, true)) return;
    // Only a field that had to be made gets its text from the slot; an existing one keeps what it
    // shows.
    presentation_services().entry_field_set_text(inter, entry_text(inter).c_str());
  }
  op(inter, kFieldActivate, 1);
  op(inter, kFieldSelectAll);
}

void text_entry_take_input(int32_t interaction, bool on) {
  if (op(interaction, kFieldExists)) op(interaction, kFieldActivate, on ? 1 : 0);
}

void text_entry_response(int32_t r, ResponseRequest* rq) {
  const int32_t inter = rq->interaction;
  switch (rq->code) {
    case kRqActivate:
      // Word sets gathered for incremental matching belong to one stay in the interaction, so a
      // fresh activation starts without them.
      judge_drop_word_sets(inter);
      if (!op(inter, kFieldExists)) {
        if (make_field(inter, true)) preset(inter, true);
      } else {
        // An existing field goes through make_field again with the rectangle, style and options as
        // they evaluate now, and its text is not replaced by the preset.
        make_field(inter, true);
        op(inter, kFieldActivate, 1);
      }
      break;
    case kRqReactivate:
    case kRqReactivateAfterCall: {
      // Must be asked before make_field, after which the field exists in either case.
      const bool had = op(inter, kFieldExists);
      make_field(inter, true);
      // Waiting again after a try: the entry judged last goes back into the field (a field the
      // response's entry erased comes back with it, not empty).
      if (rq->code == kRqReactivate) {
        const std::string kept = entry_text(inter);
        if (!had || field_text(inter) != kept) presentation_services().entry_field_set_text(inter, kept.c_str());
      }
      op(inter, kFieldActivate, 1);
      op(inter, kFieldSelectAll);
      // PresetEntry assigned since the last judgement fills the field even when it is empty.
      if (const bool forced = rq->code == kRqReactivate && !preset_cleared();
          forced || !text_var(kVarPresetEntry, inter).empty())
        preset(inter, forced);
      break;
    }
    case kRqHold:
      op(inter, kFieldActivate, 0);
      break;
    case kRqDeactivate:
      if (!op(inter, kFieldExists)) break;
      // A field that stays is handed a new sequence number; an empty one is erased even when the
      // erase option is off.
      if (field_text(inter).empty() || node_get_prop(NodeId(inter), kPropEraseEntry)) op(inter, kFieldErase);
      else op(inter, kFieldKeep, seq_next());
      break;
    case kRqReleaseOnErase:
    case kRqErase:
      op(inter, kFieldErase);
      break;
    case kRqJudge:
      rq->result = judge(r, rq);
      break;
    default:
      break;
  }
}

bool text_entry_key(int32_t inter, int32_t key) {
  if (!inter || !op(inter, kFieldExists)) return false;
  // Keys go to the object that has the keyboard focus: while another object holds it, the
  // field takes none.
  if (const int32_t focused = presentation_services().focus_icon(); focused && focused != inter) return false;
  // Terminators are tested before anything else is done with the key, so a printable character can
  // end an entry without being typed into it.
  if (is_terminator(inter, key)) {
    judge_entry(inter);
    return true;
  }
  const int c = key & 0xFFFF;
  const bool nonchar = (key & kKeyNonChar) != 0;
  if (nonchar || (c < 32 && c != 13 && c != 9)) {
    // Only flags named here reach the field. The slot is refreshed when the field reports a
    // nonzero result, but the key counts as used in both cases.
    if (op(inter, kFieldKey, key & (0xFFFF | kKeyNonChar | kKeyShift | kKeyCtrl))) take_text(inter);
    return true;
  }
  // Characters typed with Ctrl or Alt are left to the caller, unless they were terminators above.
  if (key & (kKeyCtrl | kKeyAlt)) return false;
  if (c == 9) return false;  // a Tab is not typed into the field
  int ch = c;
  // Only the letters a to z are raised: a is 97 and becomes 65, A.
  if (ch >= 'a' && ch <= 'z' && ques_force_caps(inter)) ch -= 32;
  const int32_t max_chars = std::clamp<int32_t>(icon_expr_int(inter, kExprMaxChars, 32767), 1, 32767);
  if (op(inter, kFieldChar, ch, max_chars) == 1) {
    // With a limit of 3 and automatic judging on, the third accepted character judges the entry at
    // once. judge_entry copies the field's text itself, so take_text is needed only on the other
    // path.
    if (op(inter, kFieldCharCount) >= max_chars && node_get_prop(NodeId(inter), kPropAutoJudge)) judge_entry(inter);
    else take_text(inter);
  }
  return true;
}

bool text_entry_mouse(int kind, int x, int y, bool shift) {
  const int32_t inter = ques_waiting_interaction();
  if (kind == 0) {
    // A press needs a waiting interaction and a point inside its field; drags and releases depend
    // on g_pressed alone.
    if (!inter || !op(inter, kFieldContains, 0, x, y)) return false;
    g_pressed = inter;
    return op(inter, kFieldMouseDown, shift ? 1 : 0, x, y) != 0;
  }
  if (!g_pressed) return false;
  if (kind == 1) return op(g_pressed, kFieldMouseDrag, 0, x, y) != 0;
  op(g_pressed, kFieldMouseUp, 0, x, y);
  g_pressed = 0;
  return true;
}

int text_entry_clipboard(int which) {
  const int32_t inter = flow_current_interaction();
  if (!inter || !op(inter, kFieldExists)) return 0;
  const int r = op(inter, which == 0 ? kFieldCopy : which == 1 ? kFieldCut : kFieldPaste);
  // Copying leaves the text unchanged; cutting and pasting can alter it, so the slot is refreshed.
  if (which != 0) take_text(inter);
  return r;
}

void text_entry_reset() {
  g_pressed = 0;
}

namespace {

// Accepts the interaction itself or one of its direct children; an icon elsewhere gives 0, which
// the callers treat as having no entry text.
int32_t interaction_for(int32_t icon) {
  if (node_type(NodeId(icon)) == kKindInteraction) return icon;
  const int32_t p = int32_t(node_parent(NodeId(icon)));
  return node_type(NodeId(p)) == kKindInteraction ? p : 0;
}

// A character function over the interaction's entry text.
void entry_function(const SysVarCall& c, ExprValue* out, int fn, int number) {
  const int32_t inter = interaction_for(c.icon);
  const std::string t = inter ? entry_text(inter) : std::string();
  ExprValue args[2];
  value_init(&args[0]);
  value_init(&args[1]);
  int argc = 1;
  // A nonzero number goes in front of the text as the first argument; with 0 the function gets the
  // text alone.
  if (number) {
    value_set_int(number, &args[0]);
    value_set_text(&args[1], t.c_str());
    argc = 2;
  } else {
    value_set_text(&args[0], t.c_str());
  }
  ExprValue r;
  value_init(&r);
  sysfn_call_by_id(c.context, fn, argc, args, &r);
  value_free(&args[0]);
  value_free(&args[1]);
  // The old value of out is freed before the result is moved in. The result now belongs to out, so
  // r is not freed.
  value_free(out);
  *out = r;
}

void read_entry_text(const SysVarCall& c, ExprValue* out) {
  const int32_t inter = interaction_for(c.icon);
  value_set_text(out, inter ? entry_text(inter).c_str() : "");
}
// Writes the entry-text slot only, not the text shown in the field. A value that is not text
// empties the slot.
int assign_entry_text(const SysVarCall& c, ExprValue* v) {
  const int32_t inter = interaction_for(c.icon);
  if (!inter) return 0;
  std::string t;
  if (value_type(v) == VT_TEXT) {
    TextLock l(v);
    t = l.get() ? l.get() : "";
  }
  entry_text_set(node_number(NodeId(inter)), t.c_str());
  return 0;
}
template <int N>
void read_num_entry(const SysVarCall& c, ExprValue* out) {
  const int32_t inter = interaction_for(c.icon);
  // Without an interaction or an entry the result is an empty text, and the number function is not
  // called at all.
  if (!inter || entry_text(inter).empty()) {
    value_set_text(out, "");
    return;
  }
  entry_function(c, out, 32, N);
}
void read_num_count(const SysVarCall& c, ExprValue* out) { entry_function(c, out, 31, 0); }
void read_word_count(const SysVarCall& c, ExprValue* out) { entry_function(c, out, 29, 0); }
void read_char_count(const SysVarCall& c, ExprValue* out) { entry_function(c, out, 21, 0); }

void fn_text_clip(int which, ExprValue* r) {
  value_free(r);
  value_set_int(text_entry_clipboard(which), r);
}

// PresetEntry is stored; assigning it also says that the next wait puts it into the field.
int assign_preset_entry(const SysVarCall&, ExprValue* v) {
  // The reactivation code reads this flag: once it is false, the next kRqReactivate fills the
  // field by force, so that assigning an empty PresetEntry clears the old answer.
  preset_set_cleared(false);
  return varstore_put_create(0, kVarPresetEntry, v) ? 1 : 0;
}

}  // namespace

void text_entry_install() {
  sysvar_rules_install(kVarPresetEntry, nullptr, assign_preset_entry);
  sysvar_rules_install(8201, read_entry_text, assign_entry_text);
  sysvar_rules_install(8193, read_num_entry<1>, nullptr);
  sysvar_rules_install(8199, read_num_entry<2>, nullptr);
  sysvar_rules_install(8200, read_num_entry<3>, nullptr);
  sysvar_rules_install(8202, read_num_count, nullptr);
  sysvar_rules_install(8212, read_word_count, nullptr);
  sysvar_rules_install(8213, read_char_count, nullptr);
  sysfn_set_handler(101, [](int, ExprValue*, ExprValue* r) { fn_text_clip(0, r); });
  sysfn_set_handler(102, [](int, ExprValue*, ExprValue* r) { fn_text_clip(1, r); });
  sysfn_set_handler(103, [](int, ExprValue*, ExprValue* r) { fn_text_clip(2, r); });
}
