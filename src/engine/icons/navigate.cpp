// Navigate icons and the page history (see navigate.h).
#include "engine/icons/navigate.h"

#include <cstring>
#include <vector>

#include "engine/icons/findword.h"
#include "engine/icons/navigate_search.h"
#include "engine/interact/entrymatch.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/urec.h"

namespace {

// Moves the flow between the pages of frameworks and records which pages were entered. A navigate
// icon is read into a NavLink; navigate_to resolves it to a page, or to an action such as leaving
// the framework or opening a window, and navigate_page notes the move in g_nav before it calls or
// jumps. When the page is entered, history_page_entered ends that state and adds the page to
// g_history, unless its flags keep the history as it is. history_back walks the same array by its
// back position, and history_module carries both through the user records.
constexpr uint32_t kPropNavKind = 0x20204F0;
constexpr uint32_t kPropNavA = 0x2020308;
constexpr uint32_t kPropNavB = 0x2020204;
constexpr uint32_t kPropNavC = 0x2020003;
constexpr uint32_t kPropNavD = 0x2030780;
constexpr uint32_t kPropNavE = 0x2030640;
constexpr uint32_t kPropTarget = 0x4000002;
// Tested in the flags of history_page_entered. It is also the bit by which the two jump codes in
// navigate_page differ: 11 is 3 + 8.
constexpr int kHistoryFlagKeep = 8;
constexpr int kSysVarNavigating = 8360, kSysVarNavTo = 8361, kSysVarNavFrom = 8362;

// The navigation under way: set when a navigation moves the flow to a page, cleared when a page
// is entered.
struct NavState {
  // True from navigate_page until the next history_page_entered. The two ids below are not reset
  // then, so they go on naming the last navigation.
  bool navigating = false;
  int32_t to = 0;
  int32_t from = 0;
};
NavState g_nav;

struct History {
  std::vector<int32_t> pages;  // oldest first
  // history_back returns the page before this index and then lowers it; history_add sets it to the
  // newest entry again. It can also be -1 with pages present, once going back has used them up.
  int back = -1;               // index of the back position, -1 when empty
  uint16_t block = 0;          // the user-records block of the array
};
History g_history;

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }

// A framework keeps its children in several lists, and only those in list 2 are pages; an icon in
// another list of the same framework does not count.
bool is_page(int32_t icon) {
  const NodeId n = node(icon);
  const NodeId parent = node_parent(n);
  return parent && node_type(parent) == kKindFramework && node_child_list_of(parent, n) == 2;
}

// The sibling order of list 2 is the page order that next, previous, first and last follow.
std::vector<int32_t> pages_of(int32_t framework) {
  std::vector<int32_t> out;
  for (NodeId c = node_first_child_in_list(node(framework), 2); c; c = node_next_sibling(c))
    out.push_back(int32_t(c));
  return out;
}

// Returns 0 when the framework has no container record. No page matches 0, so navigate_to then
// treats the position as unknown.
int32_t current_page(int32_t framework) {
  const ContainerRecord* r = container_record_find(framework);
  return r ? r->matched : 0;
}

// Checks only that the icons exist. Whether an entry is still a page is tested by navigate_to when
// somebody goes back to it.
bool history_sound(const std::vector<int32_t>& pages) {
  for (int32_t p : pages)
    if (!node_is_valid(node(p))) return false;
  return true;
}

}  // namespace

// The walk starts at the parent, so a framework passed in yields the framework around it, not
// itself.
int32_t node_find_framework(int32_t icon) {
  for (NodeId n = node_parent(node(icon)); n; n = node_parent(n))
    if (node_type(n) == kKindFramework) return int32_t(n);
  return 0;
}

// Unlike node_find_framework, this starts at the icon itself, so a page yields itself. With nested
// frameworks the innermost page wins.
int32_t node_find_framework_page(int32_t icon) {
  for (NodeId n = node(icon); n; n = node_parent(n))
    if (is_page(int32_t(n))) return int32_t(n);
  return 0;
}

// The property holds only the low 16 bits of an icon number. The full id is built with the slot of
// the navigate icon, so a target always lies in the same piece; 0 means no target.
int32_t nav_link_target(int32_t icon) {
  const int32_t v = node_get_prop(node(icon), kPropTarget) & 0xFFFF;
  if (v <= 0) return 0;
  return int32_t(node_id(node_slot(node(icon)), static_cast<uint32_t>(v)));
}

int nav_link_of_icon(int32_t icon, NavLink* out) {
  *out = NavLink{};
  const NodeId n = node(icon);
  out->kind = static_cast<int16_t>(node_get_prop(n, kPropNavKind));
  out->call = node_get_prop(n, kPropNavA);
  out->bit_b = static_cast<int16_t>(node_get_prop(n, kPropNavB));
  out->field_c = static_cast<int16_t>(node_get_prop(n, kPropNavC));
  out->bit_d = node_get_prop(n, kPropNavD);
  out->bit_e = node_get_prop(n, kPropNavE);
  // Names the expression of the icon that belongs to the kind. navigate_to evaluates it for a
  // calculated page, and 0 means there is none.
  out->value_id = out->kind == kNavFind ? 1046 : out->kind == kNavCalculated ? 1045 : 0;
  out->target = out->kind == kNavPage ? nav_link_target(icon) : 0;
  out->source = out->source_page_of = icon;
  // Kind 0 is a plain page link, so without a target it describes nothing. The record is filled in
  // either way.
  return (out->kind != 0 || out->target) ? 1 : 0;
}

// The state is written before the flow moves, because current_page must still give the page being
// left.
void navigate_page(int32_t page, bool call, bool back) {
  const int32_t framework = int32_t(node_parent(node(page)));
  g_nav.navigating = true;
  g_nav.to = page;
  g_nav.from = current_page(framework);
  const int32_t context = flow_context_icon();
  const bool inside = context && icon_at_or_below(context, framework);
  // A call is made only from outside the framework and only when no call of it is running.
  // Otherwise, even with call set, the flow jumps to the page.
  if (call && !inside && !flow_call_running(framework)) {
    flow_call_page(page);
    return;
  }
  flow_jump(page, back ? 11 : 3);  // 11: as 3, and the history stays
}

// Finds the framework and the current page's place in it, picks a page by kind, and hands it to
// navigate_page. The result is 1 also when a window was opened or the framework left, and 0 when
// nothing came of the link.
int navigate_to(const NavLink& l) {
  // The framework whose current page the destination is relative to.
  int32_t framework = l.target ? int32_t(node_parent(node(l.target))) : 0;
  // Without a target whose parent is a framework, the framework is the one around source_page_of,
  // or around source when that is 0.
  if (!framework || node_type(node(framework)) != kKindFramework)
    framework = node_find_framework(l.source_page_of ? l.source_page_of : l.source);
  const std::vector<int32_t> pages = framework ? pages_of(framework) : std::vector<int32_t>{};
  const int32_t current = framework ? current_page(framework) : 0;
  search_highlight(false);
  int32_t page = 0;
  // The page count serves as "not found". It stays when the framework has no current page or the
  // current page is not in the list.
  size_t at = pages.size();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == current) at = i;
  switch (l.kind) {
    case kNavPage:
      page = l.target;
      break;
    case kNavNext:
      // Wraps around. With pages A, B, C and C current, at is 2 and 2 + 1 is not below 3, so A is
      // taken; an unknown position also gives A.
      if (!pages.empty()) page = (at < pages.size() && at + 1 < pages.size()) ? pages[at + 1] : pages.front();
      break;
    case kNavPrevious:
      // The mirror case: with A current, at is 0 and the last page is taken, as it is for an
      // unknown position.
      if (!pages.empty()) page = (at < pages.size() && at > 0) ? pages[at - 1] : pages.back();
      break;
    case kNavFirst:
      if (!pages.empty()) page = pages.front();
      break;
    case kNavLast:
      if (!pages.empty()) page = pages.back();
      break;
    case kNavExit:
      if (!framework) return 0;
      // Leaving has no destination page, so it returns here and never reaches the page check
      // below.
      flow_exit_framework(framework);
      return 1;
    case kNavBack:
      page = history_back();
      break;
    case kNavCalculated:
      // The link names the expression that computes the page's icon id.
      page = l.value_id ? icon_expr_int(l.source, l.value_id, 0) : 0;
      break;
    case kNavRecent:
      return recent_pages_open() ? 1 : 0;
    case kNavFind:
      return find_dialog_open(l) ? 1 : 0;
    default:
      return 0;
  }
  // A page can come from an expression or an old history entry, so it is checked again here. This
  // also catches the 0 left by an empty framework or a used-up history.
  if (!page || !node_is_valid(node(page)) || !is_page(page)) return 0;
  navigate_page(page, l.call != 0, l.kind == kNavBack);
  return 1;
}

// ---- the history ---------------------------------------------------------------------------------
int history_add(int32_t page) {
  auto& h = g_history;
  // Entering the newest page again adds no entry, but it still returns the back position to the
  // end. The 0 tells history_page_entered that there is nothing to announce.
  if (!h.pages.empty() && h.pages.back() == page) {
    h.back = static_cast<int>(h.pages.size()) - 1;
    return 0;
  }
  // At 100 pages the oldest is dropped first, so the array stays within what kModSave writes.
  if (static_cast<int>(h.pages.size()) >= kHistoryCapacity) h.pages.erase(h.pages.begin());
  h.pages.push_back(page);
  h.back = static_cast<int>(h.pages.size()) - 1;
  return 1;
}

// Counts from the newest entry whatever the back position is: with A, B, C, 1 gives C, 3 gives A
// and 4 gives 0.
int32_t history_page_at(int n) {
  const auto& p = g_history.pages;
  if (n < 1 || n > static_cast<int>(p.size())) return 0;
  return p[p.size() - static_cast<size_t>(n)];
}

// With A, B, C and back at 2, calls give B, then A, then 0, leaving back at 1, 0 and -1. Further
// calls give 0 and change nothing. Entries are not removed, so a page entered later is appended
// after C.
int32_t history_back() {
  auto& h = g_history;
  if (h.pages.empty() || h.back < 0) return 0;
  const int32_t page = h.back > 0 ? h.pages[static_cast<size_t>(h.back) - 1] : 0;
  --h.back;
  return page;
}

// The user-records block number is kept, so a later save still writes to the same block.
void history_clear() {
  g_history.pages.clear();
  g_history.back = -1;
}

void history_purge() {
  history_clear();
  recent_pages_refresh();
}

int history_count() { return static_cast<int>(g_history.pages.size()); }

void history_page_entered(int32_t page, int flags) {
  // Cleared before the flag test, so a page reached by going back ends the navigation too.
  g_nav.navigating = false;
  if (flags & kHistoryFlagKeep) return;
  if (history_add(page)) {
    track_notify(20, page);
    // PageHistoryID and PageHistoryTitle answer differently now.
    track_notify(17, 31140);
    track_notify(17, 31141);
    recent_pages_refresh();
  }
}

// Block layout: u16 block of the page array, i16 count, i16 back position, u16 capacity, the rest
// 0. The page ids themselves lie in the separate user-records block.
int history_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  auto& h = g_history;
  switch (req->code) {
    case kModFresh:
      history_clear();
      h.block = rec_block_new();
      req->tag = kHistoryBlockBytes;
      if (b) std::memset(b, 0, kHistoryBlockBytes);
      return 0;
    case kModRestore: {
      if (req->tag != kHistoryBlockBytes || !b) return kErrFormatOld;
      // Clearing first means that each failure below leaves an empty history with back at -1.
      history_clear();
      h.block = le::u16(b);
      const int count = le::i16(b + 2);
      const int back = le::i16(b + 4);
      if (count <= 0) return 0;
      std::vector<uint8_t> bytes;
      std::vector<int32_t> pages;
      // The tests run left to right, so the array is read only once the numbers are in range. For
      // a count of 3, back may be -1 to 2.
      bool ok = count <= kHistoryCapacity && back >= -1 && back < count && ublock_read(h.block, &bytes) &&
                bytes.size() >= static_cast<size_t>(count) * 4;
      for (int i = 0; ok && i < count; ++i) pages.push_back(le::i32(bytes.data() + 4 * i));
      if (!ok || !history_sound(pages)) return kErrFormatOld;  // a fresh, empty history
      h.pages = std::move(pages);
      h.back = back;
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::memset(b, 0, kHistoryBlockBytes);
      le::put16(b, h.block);
      le::put16(b + 2, static_cast<uint16_t>(h.pages.size()));
      // A back position of -1 is stored as 0xFFFF and comes back as -1 through the signed read.
      le::put16(b + 4, static_cast<uint16_t>(h.back));
      le::put16(b + 6, kHistoryCapacity);
      if (h.block) {
        // The array is written at its full size of 400 bytes whatever the count; the unused tail
        // is 0.
        std::vector<uint8_t> bytes(kHistoryCapacity * 4, 0);
        for (size_t i = 0; i < h.pages.size(); ++i) le::put32(bytes.data() + 4 * i, static_cast<uint32_t>(h.pages[i]));
        return ublock_write(h.block, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      return 0;
    }
    case kModRelease:
    case kModPurge:
      history_clear();
      return 0;
    default:
      return 0;
  }
}

// The result is 0 whether or not the link led anywhere; the move itself is made through the flow
// calls inside navigate_to.
int32_t navigate_exec(const FlowMessage& m) {
  // (the kernel ran the icon's attached calculation as it entered it)
  if (m.code != kMsgEnter) return 0;
  NavLink l;
  if (!nav_link_of_icon(m.icon, &l)) return 0;
  (void)navigate_to(l);
  return 0;
}

namespace {
void read_match_count(const SysVarCall&, ExprValue* out) { value_set_int(search_match_count(), out); }
void read_search_percent(const SysVarCall&, ExprValue* out) { value_set_int(search_percent_complete(), out); }
void read_navigating(const SysVarCall&, ExprValue* out) { value_set_int(g_nav.navigating ? 1 : 0, out); }
void read_nav_to(const SysVarCall&, ExprValue* out) { value_set_int(g_nav.to, out); }
void read_nav_from(const SysVarCall&, ExprValue* out) { value_set_int(g_nav.from, out); }
}  // namespace

void navigate_register() {
  flow_register_executor(kKindNavigate, navigate_exec);
  sysvar_rules_install(kSysVarMatchCount, read_match_count, nullptr);
  sysvar_rules_install(kSysVarSearchPercent, read_search_percent, nullptr);
  sysvar_rules_install(kSysVarNavigating, read_navigating, nullptr);
  sysvar_rules_install(kSysVarNavTo, read_nav_to, nullptr);
  sysvar_rules_install(kSysVarNavFrom, read_nav_from, nullptr);
  if (ModuleSlot* s = module_slot(21)) s->handler = history_module;
  if (ModuleSlot* s = module_slot(22)) s->handler = search_module;
}

namespace {
// Maps the plain integers of the service call to the options: scope, case, keep positions,
// background. n[4] is not read, and no callback is set here.
int32_t svc_page_word_search(const char* text, int32_t scope_icon, const int32_t n[5]) {
  PageSearchOptions o;
  o.start_icon = scope_icon;
  o.scope = n[0];
  o.case_option = n[1];
  o.keep_positions = n[2] != 0;
  o.background = n[3] != 0;
  return page_word_search(text, o);
}
}  // namespace

void navigate_services_fill(EngineServices* s) {
  s->nav_link_of_icon = nav_link_of_icon;
  // These wrappers fit the service table's plain signatures: a null link gives 0, and integer
  // flags become bools.
  s->navigate_to = [](const NavLink* l) { return l ? navigate_to(*l) : 0; };
  s->wildcard_match = [](const char* text, const char* end, const char* pattern, int ic, int ip, int all) {
    return wildcard_match(text, end, pattern, ic != 0, ip != 0, all != 0);
  };
  s->history_page_at = history_page_at;
  s->history_purge = history_purge;
  s->search_hit_get = search_hit_get;
  s->search_highlight_state = search_highlight_state;
  s->search_match_count = search_match_count;
  s->search_percent_complete = search_percent_complete;
  s->search_hits_text = [](int n, int m, int size) { return search_context_text(n, m, size); };
  s->page_word_search = svc_page_word_search;
  s->dialog_event = search_dialog_event;
}
