// The display-object system variables. Bounds are read in the presentation window's coordinates
// (the screen origin taken off); an icon without a display object reads 0, and Layer -1.
#include "presentation/display/dispvars.h"

#include <string>
#include <vector>

#include "presentation/display/dispicon.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "platform/win32/window.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "presentation/text/findchange.h"
#include "presentation/transitions/transition.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// Connects the variable ids to functions that read the display object of the icon named in the
// call. display_variables_install registers a reader for each id, and an assign function for
// kDirectToScreen alone. Geometry goes through bounds_of, while the layer variables lock the
// object's record in the global display list, copy what they need and release the lock before
// using it. An assignment moves the object to another layer class and then flushes the change.
enum : int {
  kDisplayX = 8278, kDisplayY = 8279, kLayer = 8347, kDisplayTop = 8370, kDisplayLeft = 8371,
  kDisplayWidth = 8372, kDisplayHeight = 8373, kKeyboardFocus = 8394, kDirectToScreen = 8395,
  kDisplayText = 8406,
};
constexpr int kKindMovie = 9;
constexpr uint32_t kPropMovieMode = 0x20505E0;

// A false return means there is no icon or no object bounds, and the caller must not use *r. The
// shift by the screen origin happens only after the bounds were found.
bool bounds_of(int32_t icon, RECT* r) {
  if (!icon || !icon_obj_bounds(icon, 0, r)) return false;
  const POINT o = screen_get_origin();
  OffsetRect(r, -o.x, -o.y);
  return true;
}

// The id is a template argument, so one body yields a separate plain function for each geometry
// variable and the switch tests a constant.
template <int Id>
void read_bounds(const SysVarCall& c, ExprValue* out) {
  RECT r{};
  if (!bounds_of(c.icon, &r)) {
    value_set_int(0, out);
    return;
  }
  int32_t v = 0;
  switch (Id) {
    // Whole-number division cuts towards zero: edges 10 and 25 give 35 / 2 = 17, and edges -4 and
    // 1 give -3 / 2 = -1.
    case kDisplayX: v = (r.left + r.right) / 2; break;
    case kDisplayY: v = (r.top + r.bottom) / 2; break;
    case kDisplayLeft: v = r.left; break;
    case kDisplayTop: v = r.top; break;
    case kDisplayWidth: v = r.right - r.left; break;
    case kDisplayHeight: v = r.bottom - r.top; break;
  }
  value_set_int(v, out);
}

void read_layer(const SysVarCall& c, ExprValue* out) {
  const int16_t type = c.icon ? node_type(NodeId(c.icon)) : 0;
  const bool kind_ok = type == 1 || type == 4 || type == 9 || type == 14;
  // A null record is taken to mean that no lock is held, so the unlock below runs only after a
  // successful lock.
  uint8_t* m = kind_ok ? icon_obj_lock(c.icon, 0) : nullptr;
  if (!m) {
    value_set_int(-1, out);
    return;
  }
  // The layer is copied while the list is locked, because m points into the list's buffer and must
  // not be used after the unlock.
  const int32_t layer = icon_obj_layer(m);
  dmlist_unlock(dmlist_global());
  value_set_int(layer, out);
}

bool object_kind(int32_t icon) {
  const int16_t type = icon ? node_type(NodeId(icon)) : 0;
  return type == 1 || type == 4 || type == 9 || type == 14;
}

// An object draws directly to the screen when it is of the front layer class.
void read_direct(const SysVarCall& c, ExprValue* out) {
  uint8_t* m = object_kind(c.icon) ? icon_obj_lock(c.icon, 0) : nullptr;
  int32_t on = 0;
  if (m) {
    // The whole layer field is compared with kDmFront, not just tested for a common bit.
    on = (dm_flags(m) & kDmLayerMask) == kDmFront ? 1 : 0;
    dmlist_unlock(dmlist_global());
  }
  value_set_int(on, out);
}

// Numbers count as on when they are not zero, and values of other types count as off. The result
// is 0 on every path, including those that change nothing.
int assign_direct(const SysVarCall& c, ExprValue* value) {
  const bool want = value_type(value) == VT_INT ? value_int(value) != 0
                    : value_type(value) == VT_REAL ? value_real(value) != 0.0
                                                    : false;
  uint8_t* m = object_kind(c.icon) ? icon_obj_lock(c.icon, 0) : nullptr;
  if (!m) return 0;
  // Flags and layer number are copied out so that the lock is gone before icon_obj_set_layer
  // changes the object.
  const uint16_t bits = dm_flags(m) & kDmLayerMask;
  const int32_t layer = icon_obj_layer(m);
  dmlist_unlock(dmlist_global());
  const bool movie = node_type(NodeId(c.icon)) == kKindMovie;
  if ((bits == kDmFront) == want) return 0;
  // A movie whose layer bits are 1 is left alone in both directions. Other movies can be switched
  // on only when their mode property is 3, but switching off does not look at that property.
  if (movie && (bits == 1 || (want && node_get_prop(NodeId(c.icon), kPropMovieMode) != 3))) return 0;
  int32_t expr_layer = 0;
  // Switching off takes the class from the layer expression: 3 gives the middle class, while 0, a
  // negative number or an expression that is not numeric gives the back class. Only the class
  // comes from it; the layer number passed on is the object's current one.
  const uint16_t to = want ? kDmFront : display_icon_number(c.icon, 1044, &expr_layer) && expr_layer > 0 ? kDmMiddle
                                                                                                     : kDmBack;
  icon_obj_set_layer(c.icon, 0, layer, to, 1);
  exwind_flush_transition(false);
  return 0;
}

void read_focus(const SysVarCall&, ExprValue* out) {
  int32_t icon = 0;
  uint16_t kind = 0;
  focus_get(&icon, &kind);
  value_set_int(icon, out);
}

// The texts of a display or interaction icon's picture as the piece stores them, in order, one
// after another with a carriage return between them; "" for any other icon.
void read_display_text(const SysVarCall& c, ExprValue* out) {
  const int16_t type = c.icon ? node_type(NodeId(uint32_t(c.icon))) : 0;
  // Returning here, or when the texts cannot be read, leaves out as the caller passed it.
  if (type != 1 && type != 4) return;
  std::vector<std::string> texts;
  if (!findchg_icon_texts(c.icon, &texts, -1)) return;
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The separator depends on position, not on content, so an empty text still keeps its place:
    // "a", "" and "b" join with two carriage returns between a and b.
    if (i) joined += '\r';
    joined += texts[i];
  }
  value_set_text(out, joined.c_str());
}

}  // namespace

void display_variables_install() {
  sysvar_rules_install(kDisplayX, read_bounds<kDisplayX>, nullptr);
  sysvar_rules_install(kDisplayY, read_bounds<kDisplayY>, nullptr);
  sysvar_rules_install(kDisplayLeft, read_bounds<kDisplayLeft>, nullptr);
  sysvar_rules_install(kDisplayTop, read_bounds<kDisplayTop>, nullptr);
  sysvar_rules_install(kDisplayWidth, read_bounds<kDisplayWidth>, nullptr);
  sysvar_rules_install(kDisplayHeight, read_bounds<kDisplayHeight>, nullptr);
  sysvar_rules_install(kLayer, read_layer, nullptr);
  sysvar_rules_install(kKeyboardFocus, read_focus, nullptr);
  sysvar_rules_install(kDirectToScreen, read_direct, assign_direct);
  sysvar_rules_install(kDisplayText, read_display_text, nullptr);
}
