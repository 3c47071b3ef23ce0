// The page functions (the page history, the results of the last word search, keywords, the page
// that holds an icon, short titles) and the target functions, which edit a file in the authoring
// program and in the player mostly do nothing.
//
// The page history and the word search belong to the flowline engine, an icon's keywords to the
// presentation; these handlers reach them through engine_services() and presentation_services()
// (without them: no history, no hits, no keywords).
#include <string>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/listval.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"

namespace {

// Values that node_type is compared with below: they decide which icons may scope a search, count
// as a page's framework, or have a position and size to report.
constexpr int kKindInteraction = 4, kKindDecision = 5, kKindMap = 6, kKindMovie = 9, kKindFramework = 12,
              kKindSprite = 14, kKindKnowledge = 15, kKindDisplay = 1;
constexpr int kTitleMax = 409;
// Upper limit for the context size a script may ask for; larger requests are cut to it, not
// refused.
constexpr int kContextMax = 32767;

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }
// Icon 0 stands for "no icon" and is turned down before the node tree is asked.
bool exists(int32_t icon) { return icon && node_is_valid(node(icon)); }

// `absent` is used only when the argument is missing. An argument of another type, a real
// included, is turned into text and parsed as an integer.
int32_t arg_int(int argc, ExprValue* a, int i, int32_t absent) {
  if (i >= argc) return absent;
  return value_type(&a[i]) == VT_INT ? value_int(&a[i]) : str_parse_int(fn_text(&a[i]).c_str());
}

// The title cut at its comment marker "--", a backslash taking the next character literally.
std::string short_title(int32_t icon) {
  // One byte longer than the size passed on and zero-filled, so the scan below still meets a
  // terminator when a title fills the whole size.
  char raw[kTitleMax + 2] = {};
  (void)node_get_title(node(icon), raw, kTitleMax + 1);
  std::string out;
  for (const char* p = raw; *p;) {
    // Tested before the backslash, so "a--b" gives "a". In "a\--b" the backslash carries the first
    // dash past this test, the second then stands alone, and the result is "a--b".
    if (p[0] == '-' && p[1] == '-') break;
    // A backslash that ends the title has nothing to escape and is kept.
    if (*p == '\\' && p[1]) ++p;  // the backslash itself is dropped
    // Copies a whole character at a time, so a later byte of a multibyte character is not mistaken
    // for a dash or a backslash.
    const int n = char_width(p);
    out.append(p, static_cast<size_t>(n));
    p += n;
  }
  return out;
}

void fn_page_history_id(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(engine_services().history_page_at(arg_int(argc, a, 0, 0)), r);
}

// Titles of history entries n to m, each followed by a carriage return, the last one too. Without
// a second argument m equals n, which gives one title at most.
void fn_page_history_title(int argc, ExprValue* a, ExprValue* r) {
  const int32_t n = arg_int(argc, a, 0, 0);
  const int32_t m = arg_int(argc, a, 1, n);
  std::string out;
  // The 64-bit counter cannot overflow when m is the largest 32-bit integer. At most 100 entries
  // are looked up: n = 1 and m = 500 reads 1 to 100, and entries without a page count toward that
  // limit.
  for (int64_t i = n; i <= m && i - n < 100; ++i) {
    const int32_t page = engine_services().history_page_at(int32_t(i));
    if (!page) continue;
    out += short_title(page);
    out += '\r';
  }
  fn_set_text(r, out);
}

void fn_purge_page_history(int, ExprValue*, ExprValue* r) {
  engine_services().history_purge();
  value_set_int(0, r);
}

void fn_page_found_id(int argc, ExprValue* a, ExprValue* r) {
  SearchHit h;
  // The hit's page is read only after the lookup has succeeded; a number with no hit gives 0.
  value_set_int(engine_services().search_hit_get(arg_int(argc, a, 0, 0), &h) ? h.page : 0, r);
}

void fn_page_found_title(int argc, ExprValue* a, ExprValue* r) {
  const int32_t n = arg_int(argc, a, 0, 0);
  const int32_t m = arg_int(argc, a, 1, n);
  std::string out;
  for (int32_t i = n; i <= m; ++i) {
    SearchHit h;
    // The first number without a hit ends the list, so a large m does not keep the loop running. A
    // hit that has no page is only skipped.
    if (!engine_services().search_hit_get(i, &h)) break;
    if (!h.page) continue;
    out += short_title(h.page);
    out += '\r';
  }
  fn_set_text(r, out);
}

// The first argument is needed in practice, since its default of 0 fails the range check. The
// second defaults to the last match and the third to 50: with 5 matches, a lone argument 2 asks
// for matches 2 to 5.
void fn_get_text_containing(int argc, ExprValue* a, ExprValue* r) {
  const int count = engine_services().search_match_count();
  const int32_t n = arg_int(argc, a, 0, 0);
  const int32_t m = arg_int(argc, a, 1, count);
  int32_t size = arg_int(argc, a, 2, 50);
  if (size > kContextMax) size = kContextMax;
  // A range reaching past the last match is refused, not shortened, and the result keeps the value
  // it came in with. With no matches every range fails here.
  if (n < 1 || m > count || m < n || size <= 0) return;
  MemHandle h = engine_services().search_hits_text(n, m, size);
  if (!h) return;
  const char* p = static_cast<const char*>(mem_addr(h));
  // The text is copied out before the handle is freed, and its length is bounded by the handle's
  // size in case no terminator is present.
  fn_set_text(r, p ? std::string(p, strnlen(p, mem_handle_size(h))) : std::string());
  mem_free_handle(h);
}

void fn_find_text(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const std::string text = argc > 0 ? fn_text(&a[0]) : std::string();
  const int32_t scope = arg_int(argc, a, 1, 0);
  // Scope 0 skips these checks and is passed on as it is. Any other scope must be an existing icon
  // of one of the five listed kinds, or the result stays 0.
  if (scope) {
    if (!exists(scope)) return;
    const int kind = node_type(node(scope));
    if (kind != kKindInteraction && kind != kKindDecision && kind != kKindMap && kind != kKindFramework &&
        kind != kKindKnowledge)
      return;
  }
  int32_t numbers[5];
  // Arguments three to seven; missing ones are passed as 0.
  for (int i = 0; i < 5; ++i) numbers[i] = arg_int(argc, a, 2 + i, 0);
  value_set_int(engine_services().page_word_search(text.c_str(), scope, numbers), r);
}

// The keywords arrive as consecutive null-terminated strings, with an empty string ending the list
// early. They are joined with single spaces, so "red", "blue" and an empty string give "red blue".
void fn_keywords(int argc, ExprValue* a, ExprValue* r) {
  const int32_t icon = arg_int(argc, a, 0, 0);
  if (!exists(icon)) return;
  uint32_t size = 0;
  MemHandle h = presentation_services().icon_keywords(icon, &size);
  if (!h) return;
  const char* p = static_cast<const char*>(mem_addr(h));
  // Two sizes are at hand, the handle's and the reported one; reading stops at the smaller.
  const uint32_t n = mem_handle_size(h) < size ? mem_handle_size(h) : size;
  std::string out;
  for (uint32_t i = 0; p && i < n && p[i];) {
    const size_t len = strnlen(p + i, n - i);
    if (!out.empty()) out += ' ';
    out.append(p + i, len);
    // Steps over the terminator. If the last keyword has none, i ends up past n, and the loop
    // tests i < n before it reads another byte.
    i += static_cast<uint32_t>(len) + 1;
  }
  mem_free_handle(h);
  fn_set_text(r, out);
}

// Climbs from the icon until the parent is the wanted framework, or any framework when none is
// given, and returns the child reached just below it. For an icon inside a map attached to a
// framework that is the map; an icon attached directly is its own answer.
void fn_page_containing(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  const int32_t icon = arg_int(argc, a, 0, 0);
  const int32_t framework = arg_int(argc, a, 1, 0);
  if (!exists(icon)) return;
  if (framework && (!exists(framework) || node_type(node(framework)) != kKindFramework)) return;
  NodeId below = node(icon);
  // The step limit ends the climb even if the parent links form a loop; the result is then 0.
  for (int steps = 0; steps <= 32768; ++steps) {
    const NodeId parent = node_parent(below);
    if (!parent) return;  // passed the root
    if (framework ? int32_t(parent) == framework : node_type(parent) == kKindFramework) {
      value_set_int(int32_t(below), r);
      return;
    }
    below = parent;
  }
}

void fn_icon_title_short(int argc, ExprValue* a, ExprValue* r) {
  const int32_t icon = arg_int(argc, a, 0, 0);
  // Icons numbered 6 or lower get no title, and the result is left as it was.
  if (!exists(icon) || node_number(node(icon)) <= 6) return;
  fn_set_text(r, short_title(icon));
}

// ---- target functions ----------------------------------------------------------------------------
void fn_target_zero(int, ExprValue*, ExprValue* r) { value_set_int(0, r); }
void fn_target_empty(int, ExprValue*, ExprValue*) {}
// Reports I/O status 0 for the calling icon before returning 0.
void fn_target_status(int, ExprValue*, ExprValue* r) {
  fn_report_io(sysfn_context(), 0);
  value_set_int(0, r);
}

// Sizes are returned as points too, width first and height second.
void make_point(int32_t x, int32_t y, ExprValue* r) {
  auto* c = static_cast<NumTuple*>(list_value_new(VT_POINT, 0, nullptr, r));
  if (!c) return;
  c->nums[0] = x;
  c->nums[1] = y;
}

// SetIconProperty(icon, property, value) and GetIconProperty(icon, property): with exactly their
// arguments, an icon that exists and a symbol for the property, the icon's plug-in asset answers;
// otherwise 0 and the empty text.
bool icon_property_args(int argc, ExprValue* a, int want) {
  // The order matters: the count is checked before any argument is read, and the type before its
  // integer is taken.
  return argc == want && value_type(&a[0]) == VT_INT && exists(value_int(&a[0])) && value_type(&a[1]) == VT_SYMBOL;
}
void fn_set_icon_property(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (!icon_property_args(argc, a, 3)) return;
  value_set_int(plugin_services().icon_property_set(value_int(&a[0]), value_int(&a[1]), &a[2]) ? 1 : 0, r);
}
void fn_get_icon_property(int argc, ExprValue* a, ExprValue* r) {
  // When the arguments do not fit, the result is not touched.
  if (icon_property_args(argc, a, 2)) (void)plugin_services().icon_property_get(value_int(&a[0]), value_int(&a[1]), r);
}

// SetSpriteProperty and GetSpriteProperty: through the sprite the icon shows (its asset is never
// made here, so an icon that is not on the screen answers 0 and the empty value).
void fn_set_sprite_property(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(0, r);
  if (!icon_property_args(argc, a, 3)) return;
  value_set_int(plugin_services().sprite_property_set(value_int(&a[0]), value_int(&a[1]), &a[2]), r);
}
void fn_get_sprite_property(int argc, ExprValue* a, ExprValue* r) {
  if (icon_property_args(argc, a, 2)) (void)plugin_services().sprite_property_get(value_int(&a[0]), value_int(&a[1]), r);
}
// CallIcon (the icon's asset, made when missing) and CallSprite (the sprite it shows): the handler
// named by the second argument with the further arguments; its result, or the empty value.
template <bool Sprite>
void fn_call_asset(int argc, ExprValue* a, ExprValue* r) {
  if (argc < 2 || value_type(&a[0]) != VT_INT || !exists(value_int(&a[0])) || value_type(&a[1]) != VT_SYMBOL) return;
  const auto call = Sprite ? plugin_services().sprite_call : plugin_services().icon_call;
  // The call fills a separate value, so a failed call leaves the caller's result unchanged.
  ExprValue out;
  value_init(&out);
  if (call(value_int(&a[0]), value_int(&a[1]), argc - 2, a + 2, &out)) {
    // The old result is released first, then the plain copy hands over whatever `out` holds;
    // freeing `out` as well would release it twice.
    value_free(r);
    *r = out;
  } else {
    value_free(&out);
  }
}

// GetPostPoint (size false) and GetPostSize (size true).
template <bool Size>
void fn_get_post(int argc, ExprValue* a, ExprValue* r) {
  const int32_t icon = arg_int(argc, a, 0, 0);
  if (!exists(icon) || argc < 2 || value_type(&a[1]) != VT_SYMBOL) return;
  const NodeId n = node(icon);
  const int kind = node_type(n);
  const int32_t which = value_int(&a[1]);
  int32_t v[2] = {};
  if (which == sysfn_symbol(3)) {  // "display"
    if (!Size) {
      if ((kind == kKindDisplay || kind == kKindInteraction || kind == kKindMovie || kind == kKindSprite) &&
          node_prop_get_point(n, 5, v))
        make_point(v[0], v[1], r);
      return;
    }
    // A movie's size is looked up under property 28 and, only if that fails, under 33. When
    // nothing is found, the result stays as it was.
    if ((kind == kKindDisplay || kind == kKindInteraction || kind == kKindSprite) && node_prop_get_pair(n, 75, v))
      make_point(v[0], v[1], r);
    else if (kind == kKindMovie && (node_prop_get_pair(n, 28, v) || node_prop_get_pair(n, 33, v)))
      make_point(v[0], v[1], r);
    return;
  }
  if (which != sysfn_symbol(4)) return;  // "response"
  // The response symbol applies only to icons attached directly to an interaction.
  const NodeId parent = node_parent(n);
  if (!parent || node_type(parent) != kKindInteraction) return;
  NodeRect rc{};
  switch (node_subtype(n)) {
    case 2:
      // Here the rectangle comes from the parent interaction, not from the icon, with a fixed one
      // when the property is absent.
      if (!node_prop_get_rect(parent, 13, &rc)) rc = NodeRect{150, 150, 320, 168};
      break;
    case 3:
    case 4:
    case 7:
      if (!node_get_rect(n, &rc)) return;
      break;
    case 9:
      // This subtype has a position but no size. The stored point is shifted by a fixed offset:
      // (100, 100) gives (87, 83).
      if (Size || !node_prop_get_point(n, 7, v)) return;
      make_point(v[0] - 13, v[1] - 17, r);
      return;
    default:
      return;
  }
  if (Size)
    make_point(rc.right - rc.left, rc.bottom - rc.top, r);
  else
    make_point(rc.left, rc.top, r);
}

}  // namespace

void fn_page_install() {
  // Each index is an offset from kSysFnFirst, so a changed number binds the handler to another
  // script function. The template flag picks position or size for rows 314 and 316, and icon or
  // sprite for rows 207 and 208.
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {140, fn_page_history_id},  {141, fn_page_history_title}, {142, fn_purge_page_history},
      {143, fn_page_found_id},    {144, fn_page_found_title},   {145, fn_get_text_containing},
      {146, fn_find_text},        {147, fn_keywords},           {157, fn_page_containing},
      {158, fn_icon_title_short},
      // Target functions.
      {244, fn_target_status},    {258, fn_target_status},      {245, fn_target_empty},
      {247, fn_target_empty},     {325, fn_target_empty},       {256, fn_target_empty},
      {246, fn_target_zero},      {248, fn_target_zero},        {249, fn_target_zero},
      {250, fn_target_zero},      {251, fn_target_zero},        {252, fn_target_zero},
      {253, fn_target_zero},      {254, fn_target_zero},        {255, fn_target_zero},
      {257, fn_target_zero},      {259, fn_target_zero},        {315, fn_target_zero},
      {317, fn_target_zero},      {324, fn_target_zero},        {326, fn_target_zero},
      {327, fn_target_zero},      {314, fn_get_post<false>},    {316, fn_get_post<true>},
      {203, fn_set_icon_property}, {204, fn_get_icon_property}, {205, fn_set_sprite_property},
      {206, fn_get_sprite_property}, {207, fn_call_asset<false>}, {208, fn_call_asset<true>},
  };
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
