// The find engine (see findchange.h).
#include "presentation/text/findchange.h"

#include <algorithm>
#include <cstring>

#include "foundation/boolsrch.h"
#include "foundation/clock.h"
#include "foundation/strings.h"
#include "foundation/utils.h"
#include "platform/win32/text.h"
#include "presentation/display/dmlist.h"
#include "presentation/formats/pig.h"
#include "presentation/text/editrec.h"
#include "presentation/text/embed.h"
#include "presentation/text/hyperlink.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/styles.h"
#include "presentation/text/textlayout.h"
#include "presentation/text/textscroll.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recmgr.h"

namespace {

// Runs a search as a resumable walk over the icon tree. findchg_start fixes the scope, counts the
// icons and places the state on the first one; findchg_search_loop then loads the current icon's
// texts and keywords, returns at a reportable hit, and moves on when the icon is used up. The
// place reached (stage, element, from) lives in FindState, so a call carries on where the last one
// stopped. The highlight functions turn stored hits into coloured ranges of a shown text, and the
// svc_ functions expose the engine through PresentationServices.
constexpr uint32_t kPropSearchExcluded = 0x2030204;  // bit 2 of the second flag byte
constexpr size_t kMaxHitWord = 511;
constexpr int kKindDisplay = 1, kKindInteraction = 4, kKindFramework = 12;

FindQuery g_last;
constexpr int kSysVarLastSearch = 8378;  // LastSearchString
constexpr int kDmsgSearchHighlight = 48;

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }

bool dbcs() { return str_dbcs_mode(); }

bool punct_at(const char* p) {
  const auto c = static_cast<unsigned char>(*p);
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// A lead byte that is the last byte of the text, or is followed by a zero byte, counts as a single
// byte, so stepping by this length cannot pass the end.
size_t char_len(const std::string& t, size_t i) {
  if (dbcs() && i + 1 < t.size() && IsDBCSLeadByte(static_cast<BYTE>(t[i])) && t[i + 1]) return 2;
  return 1;
}

// A separator: the end of the text, white space, punctuation, or a double-byte character.
bool separator_at(const std::string& t, size_t i) {
  if (i >= t.size()) return true;
  const char* p = t.c_str() + i;
  if (char_is_space(p) || punct_at(p)) return true;
  return dbcs() && char_len(t, i) == 2;
}

// The character starts of a text (bytes outside double-byte mode).
std::vector<size_t> starts_of(const std::string& t) {
  std::vector<size_t> s;
  for (size_t i = 0; i < t.size(); i += char_len(t, i)) s.push_back(i);
  return s;
}

// A backslash hides the character after it, so "a\*b" has no wildcard while "a*b" has one.
bool has_wildcards(const std::string& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
      continue;
    }
    if (p[i] == '*' || p[i] == '?') return true;
  }
  return false;
}

// Whether a whole-word match [a, b) ends well: the next character is a separator (in
// double-byte mode also where the character class changes).
bool word_ends_ok(const std::string& t, size_t a, size_t b) {
  if (separator_at(t, b)) return true;
  if (dbcs() && b > a) {
    const char* prev = str_prev_char(t.c_str(), t.c_str() + b, 0);
    return char_class(prev) != char_class(t.c_str() + b);
  }
  return false;
}

// ---- the walk ------------------------------------------------------------------------------------
bool in_scope(const FindState* s, int32_t icon) {
  // The end icon is exclusive: reaching it stops the walk without searching it.
  if (!icon || icon == s->end) return false;
  if (s->query.scope_kind == 3) return node_is_descendant(node(icon), node(s->start)) != 0;
  return true;
}

// Lists where the walk can go from an icon, in visiting order: its child lists first, then its
// next sibling. The start icon of a scope 3 search does not offer its sibling, since that lies
// outside its subtree.
std::vector<int32_t> candidates(const FindState* s, int32_t icon) {
  std::vector<int32_t> c;
  const bool stay = s->query.start_offset || s->query.length_limit;  // the search stays in the icon
  if (!stay) {
    if (NodeId k = node_first_child_in_list(node(icon), 2)) c.push_back(int32_t(k));
    if (node_type(node(icon)) == kKindFramework) {
      if (NodeId k = node_first_child_in_list(node(icon), 3)) c.push_back(int32_t(k));
      if (NodeId k = node_first_child_in_list(node(icon), 4)) c.push_back(int32_t(k));
    }
  }
  if (icon != s->start || s->query.scope_kind != 3) {
    const int32_t sib = int32_t(node_next_sibling(node(icon)));
    if (!stay && in_scope(s, sib)) c.push_back(sib);
  }
  return c;
}

// The icon after `icon` in walk order (0 at the end). Bounded by the icons of the file: a damaged
// tree whose links run in a cycle ends the walk.
int32_t next_icon(FindState* s, int32_t icon) {
  std::vector<int32_t> c = candidates(s, icon);
  int32_t next = 0;
  if (!c.empty()) {
    next = c.front();
    // The first candidate is visited now and the others are pushed last to first, so they pop in
    // order. With candidates A, B, C the walk goes to A, pushes C then B, and takes B once the
    // icons below A are done.
    for (size_t i = c.size(); i-- > 1;) s->stack.push_back(c[i]);
  } else if (!s->stack.empty()) {
    next = s->stack.back();
    s->stack.pop_back();
  }
  ++s->visited;
  if (s->visited > static_cast<int32_t>(node_count(node_slot(node(s->start)))) + 1) return 0;
  // Children are not checked against the scope in candidates, so the check is made here. Returning
  // 0 ends the whole walk, even with icons left on the stack.
  if (next && (next == s->end || !in_scope(s, next))) return 0;
  return next;
}

// Walks the scope once with a separate probe state, so the stack and visited count of the real
// search stay untouched. A backward search also gets its icon list here, because next_icon can
// only go forwards.
int32_t count_icons(FindState* s) {
  FindState probe;
  probe.query = s->query;
  probe.start = s->start;
  probe.end = s->end;
  int32_t n = 0;
  for (int32_t i = s->start; i; i = next_icon(&probe, i)) {
    ++n;
    if (s->query.backwards) s->all.push_back(i);
  }
  return n;
}

void load_icon(FindState* s) {
  s->texts.clear();
  s->keywords.clear();
  s->stage = 0;
  s->element = 0;
  // In a backward search -1 stands for the end of the text. A start offset can apply to the start
  // icon only, because candidates offers no further icon when one is set.
  s->from = s->query.backwards ? -1 : s->query.start_offset;
  s->icon_loaded = true;
  const NodeId n = node(s->current);
  const int kind = node_type(n);
  // The exclusion covers the display texts only; the keywords of an excluded icon are still
  // searched.
  const bool excluded = s->query.restrict_excluded && node_get_prop(n, kPropSearchExcluded);
  if (s->query.displays && (kind == kKindDisplay || kind == kKindInteraction) && !excluded)
    (void)findchg_icon_texts(s->current, &s->texts, s->query.embed_markers ? kEmbedRestoreMarkers : kEmbedEvaluate);
  if (s->query.keywords) {
    uint32_t size = 0;
    if (MemHandle h = hypertext_icon_keywords(s->current, &size)) {
      const char* p = static_cast<const char*>(mem_addr(h));
      // The keywords lie one after another, each ended by a zero byte, and an empty one ends the
      // list: "red", "blue", "" gives two entries. Both the loop and strnlen are held to size, so
      // a list without its final zero is not read past its end.
      for (uint32_t i = 0; i < size && p[i];) {
        const size_t len = strnlen(p + i, size - i);
        s->keywords.emplace_back(p + i, len);
        i += static_cast<uint32_t>(len) + 1;
      }
      mem_free_handle(h);
    }
  }
  // Backward searches take the material in reverse: the last keyword first, then the texts from
  // the last to the first.
  if (s->query.backwards) {
    s->stage = s->keywords.empty() ? 0 : 1;
    s->element = s->stage == 1 ? static_cast<int>(s->keywords.size()) - 1 : static_cast<int>(s->texts.size()) - 1;
  }
}

void advance_icon(FindState* s) {
  s->icon_loaded = false;
  if (s->query.backwards) {
    s->current = s->all.empty() ? 0 : s->all.back();
    if (!s->all.empty()) s->all.pop_back();
    ++s->visited;
  } else {
    // The next icon is derived from the current one, so s->current must still hold the icon just
    // finished.
    s->current = next_icon(s, s->current);
  }
  if (!s->current) s->ended = true;
}

// ---- one icon ------------------------------------------------------------------------------------
bool record_hit(FindState* s, const std::string& t, int16_t element, int32_t a, int32_t b) {
  s->hit = FindHit{};
  s->hit.icon = s->current;
  s->hit.element = element;
  s->hit.offset = a;
  s->hit.start = a;
  s->hit.end = b;
  // The kept word is cut to kMaxHitWord bytes, and the punctuation check below sees only that
  // part; the hit's start and end keep the full range.
  s->hit_word = t.substr(static_cast<size_t>(a), std::min<size_t>(static_cast<size_t>(b - a), kMaxHitWord));
  s->hit.punctuation = findchg_word_has_punct(s->hit_word);
  s->any_hit = true;
  return true;
}

// Searches the material of the current icon from the place kept in the state for `pattern`.
bool search_in_icon(FindState* s, const std::string& pattern) {
  const FindQuery& q = s->query;
  while (s->stage < 2 && s->stage >= 0) {
    const bool in_keywords = s->stage == 1;
    const std::vector<std::string>& list = in_keywords ? s->keywords : s->texts;
    // The list is used up, so the search moves to the other one: forwards from texts (0) to
    // keywords (1) to done (2), backwards from keywords (1) to texts (0) to done (-1).
    if (s->element < 0 || s->element >= static_cast<int>(list.size())) {
      if (q.backwards) {
        s->stage = in_keywords ? 0 : -1;
        s->element = static_cast<int>(s->texts.size()) - 1;
      } else {
        s->stage = in_keywords ? 2 : 1;
        s->element = 0;
      }
      s->from = q.backwards ? -1 : 0;
      continue;
    }
    const std::string& t = list[static_cast<size_t>(s->element)];
    int32_t a = 0, b = 0;
    // The length limit is meant for the display texts, so keywords are searched whole.
    const int32_t limit = in_keywords ? 0 : q.length_limit;
    if (findchg_search_text(t, pattern, s->from, q.whole_words, q.match_case, q.backwards, limit, &a, &b)) {
      // The place for the next call is set before returning. Forwards, a hit 4..7 continues at 7,
      // and an empty hit at 4 continues at 5 so that it is not found again. Backwards, a hit at 4
      // continues at 3; a hit at 0 would give -1, which means the end of the text, and is
      // therefore turned into -2.
      s->from = q.backwards ? a - 1 : (b > a ? b : a + 1);
      if (q.backwards && s->from < 0) s->from = -2;  // nothing is left before it
      return record_hit(s, t, in_keywords ? int16_t(-2) : static_cast<int16_t>(s->element), a, b);
    }
    s->element += q.backwards ? -1 : 1;
    s->from = q.backwards ? -1 : 0;
  }
  return false;
}

// The boolean matcher: a word occurs in the current icon's material.
struct BoolUser {
  FindState* s;
};
// Answers the expression evaluator for one word. The word is cut out of the expression text by
// offset and length, and any place in a display text or keyword is enough; the places a and b are
// not used. The word is remembered only when collecting is set.
int bool_word(const char* text, uint16_t offset, uint16_t length, void* user, int collecting) {
  auto* u = static_cast<BoolUser*>(user);
  const std::string w(text + offset, length);
  int32_t a = 0, b = 0;
  auto found_in = [&](const std::vector<std::string>& list) {
    for (const std::string& t : list)
      if (findchg_search_text(t, w, 0, u->s->query.whole_words, u->s->query.match_case, false, 0, &a, &b))
        return true;
    return false;
  };
  const bool found = found_in(u->s->texts) || found_in(u->s->keywords);
  if (found && collecting) u->s->bool_words.push_back(w);
  return found ? 1 : 0;
}

// The boolean mode for the current icon: when the expression holds, its words are searched
// for their places in the collected order.
bool search_boolean(FindState* s) {
  // An empty word list means that this icon has not been evaluated yet; a filled one means an
  // earlier call returned a hit and the search goes on within the same words.
  if (s->bool_words.empty()) {
    BoolUser u{s};
    if (!boolsrch_eval(s->text.c_str(), s->code.data(), bool_word, bool_word, &u)) return false;
    DynArr positions{};
    if (!dynarr_init(&positions, sizeof(BoolSrchPos), nullptr)) return false;
    (void)boolsrch_eval_collect(s->text.c_str(), s->code.data(), bool_word, bool_word, &u, &positions);
    // The positions are dropped at once, because what the search goes on with is the list that
    // bool_word filled.
    dynarr_free(&positions);
    s->bool_word = 0;
    if (s->bool_words.empty()) return false;
    s->stage = 0;
    s->element = 0;
    s->from = 0;
  }
  while (s->bool_word < s->bool_words.size()) {
    if (search_in_icon(s, s->bool_words[s->bool_word])) return true;
    ++s->bool_word;
    s->stage = 0;
    s->element = 0;
    s->from = 0;
  }
  // Cleared so that the next icon is evaluated afresh.
  s->bool_words.clear();
  return false;
}

}  // namespace

// ---- texts ---------------------------------------------------------------------------------------
bool findchg_search_text(const std::string& text, const std::string& pattern, int32_t from, bool whole_words,
                         bool match_case, bool backwards, int32_t length_limit, int32_t* start, int32_t* end) {
  if (pattern.empty()) return false;
  size_t limit = text.size();
  if (length_limit > 0 && static_cast<size_t>(length_limit) < limit) limit = static_cast<size_t>(length_limit);
  // The search runs on a shortened copy, so no match can reach past the limit, and the cut counts
  // as the end of the text for whole words. A limit of 5 on "hello world" searches just "hello",
  // which is then a whole word.
  const std::string t = text.substr(0, limit);
  // Tries are made only at character starts, so a match cannot begin on the second byte of a
  // double-byte character.
  const std::vector<size_t> st = starts_of(t);
  const bool wild = has_wildcards(pattern);
  auto try_at = [&](size_t k, int32_t* a, int32_t* b) {
    const size_t i = st[k];
    // A whole word may not start inside another: "cat" is refused in "concat", where "n" comes
    // before it, but accepted in "the cat" and "con-cat".
    if (whole_words && k > 0 && !separator_at(t, st[k - 1]) && !separator_at(t, i)) return false;
    const char* e = engine_services().wildcard_match(t.c_str() + i, t.c_str() + t.size(), pattern.c_str(),
                                                     match_case ? 0 : 1, 0, 0);
    if (!e) return false;
    size_t mb = i, me = static_cast<size_t>(e - t.c_str());
    if (whole_words) {
      // The matcher's own end is ignored here. For "ca*" in "say cat, now" the hit is 4..8, "cat,"
      // with its comma. When only white space follows, the hit is empty and lies at the end of the
      // text.
      if (wild) {
        // The hit is the whole word: leading white space skipped, up to the next white space.
        while (mb < t.size() && char_is_space(t.c_str() + mb)) mb += char_len(t, mb);
        me = mb;
        while (me < t.size() && !char_is_space(t.c_str() + me) && me - mb < kMaxHitWord) me += char_len(t, me);
      } else if (!word_ends_ok(t, i, me)) {
        return false;
      }
    }
    *a = static_cast<int32_t>(mb);
    *b = static_cast<int32_t>(me);
    return true;
  };
  if (st.empty()) return false;
  if (!backwards) {
    for (size_t k = 0; k < st.size(); ++k) {
      if (static_cast<int32_t>(st[k]) < from) continue;
      if (try_at(k, start, end)) return true;
    }
    return false;
  }
  // -2 is the mark left by search_in_icon after a hit at offset 0.
  if (from == -2) return false;
  for (size_t k = st.size(); k-- > 0;) {
    // A negative from sets no upper bound, so the tries begin at the last character.
    if (from >= 0 && static_cast<int32_t>(st[k]) > from) continue;
    if (try_at(k, start, end)) return true;
  }
  return false;
}

// The characters in kNever count anywhere in the word, those in kNotAtEnds only as its first or
// last character. So "a*b" and "end." give 1, while "don't" and "well-known" give 0.
int findchg_word_has_punct(const std::string& w) {
  if (w.empty()) return 0;
  static const char kNever[] = "!()*/<>?[]`{}";
  static const char kNotAtEnds[] = "\"',-.:;";
  for (size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    // Skipping bytes outside 33..126 also keeps a zero byte away from strchr, which would find the
    // string's own terminator.
    if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) continue;
    if (std::strchr(kNever, c)) return 1;
    if ((i == 0 || i + 1 == w.size()) && std::strchr(kNotAtEnds, c)) return 1;
  }
  return 0;
}

namespace {
struct TextCollect {
  std::vector<std::string>* out;
  int slot;
  int32_t icon;
  int embed_mode;
};
int collect_text_op(PigReader* r) {
  auto* c = static_cast<TextCollect*>(r->user);
  // The packed text begins 14 bytes into the op, so an op that is no longer than that holds none.
  if (!c || r->op_len <= 14) return 0;
  EditRecord* e = text_unpack_ptr(r->op + 14, r->op_len - 14, c->slot, nullptr);
  if (!e) return 0;  // a damaged text is skipped
  // What is searched is what the text shows: its embedded expressions' values (or their markers
  // when asked), so that a hit's place is its place in the shown text.
  if (c->embed_mode >= 0 && text_embed_count(e) > 0) (void)text_refresh_embedded(e, c->icon, c->embed_mode);
  c->out->push_back(e->text);
  edit_destroy(e);
  return 0;
}
}  // namespace

// Walks the icon's picture with a handler on its text ops only. The result of the walk is dropped,
// so texts gathered before it stopped stay in out and the function still returns true.
bool findchg_icon_texts(int32_t icon, std::vector<std::string>* out, int embed_mode) {
  int slot = 0;
  const uint16_t record = resolve_linked_icon_data(icon, &slot);
  if (!record) return false;
  RecordUse use(rec_id(slot, record));
  if (!use) return false;
  PigWalker w;
  styles_ensure_loaded(slot);
  TextCollect c{out, slot, icon, embed_mode};
  if (pig_walker_open(&w, use.handle(), slot) != 0) return false;
  w.table.h[kOpText] = collect_text_op;
  w.user = &c;
  (void)pig_walker_run(&w);
  pig_walker_close(&w);
  return true;
}

// ---- the engine ----------------------------------------------------------------------------------
const FindQuery& findchg_last_request() { return g_last; }

void findchg_reset(FindState* s) {
  // Has to come before the state is overwritten, which would lose the pointer to the open context.
  if (s->hypertext) hypertext_close(s->hypertext);
  *s = FindState{};
}

int findchg_start(FindState* s, const FindQuery& q) {
  findchg_reset(s);
  g_last = q;
  // The text pointer belongs to the caller and may not outlive the call, so the remembered request
  // goes without it. The request is remembered even when the checks below refuse it.
  g_last.text = nullptr;
  if (q.start_icon == -1 || q.end_icon == -1) return 0;
  s->query = q;
  s->text = q.text ? q.text : "";
  s->query.text = nullptr;
  int32_t start = q.start_icon;
  if (!start) {
    // A start icon of 0 means icon 1 of the current piece.
    const int slot = script_services().current_piece_slot();
    start = slot ? int32_t(node_id(slot, 1)) : 0;
  }
  if (!start || !node_is_valid(node(start))) return 0;
  s->start = start;
  s->end = q.end_icon;
  if (!s->end && q.scope_kind == 3) s->end = int32_t(node_next_sibling(node(start)));
  // With positions required, search_loop cannot settle an icon from the word index alone and has
  // to read its texts.
  if (dbcs()) s->query.positions = true;
  // Counting first gives the progress total and, for backward searches, fills s->all, which is
  // read just below.
  s->total = count_icons(s);
  s->visited = 0;
  s->stack.clear();
  if (q.backwards) {
    s->current = s->all.empty() ? 0 : s->all.back();
    if (!s->all.empty()) s->all.pop_back();
  } else {
    s->current = start;
  }
  s->hypertext = hypertext_open(start);
  s->slice = kFindFirstSliceMs;
  s->slice_start = clock_ms();
  return 1;
}

int findchg_search_loop(FindState* s) {
  s->stop_reason = 0;
  const FindQuery& q = s->query;
  if (q.boolean && !s->compiled) {
    s->compiled = true;
    s->code.assign(kBoolSrchCodeShorts, 0);
    const int r = boolsrch_compile(s->text.c_str(), s->code.data(), kBoolSrchCodeShorts);
    if (r != kSrchOk) {
      if (q.report_errors && !s->error_reported) {
        s->error_reported = true;
        (void)shell_services().show_message(kFindMessageExpression, r, nullptr);
      }
      s->ended = true;
      return 0;
    }
  }
  while (!s->ended && s->current) {
    // Without time slices a call may run through the whole scope, so the user break is polled once
    // per pass.
    if (!q.time_slices && user_break()) {
      s->stop_reason = -1;
      return 0;
    }
    const bool reportable = node_parent(node(s->current)) != 0;  // the file's first icon is not
    if (!s->icon_loaded) {
      // With whole words the word index may answer for the icon without its texts.
      if (!q.boolean && q.whole_words && s->hypertext) {
        // -1 skips the icon without loading it. 1 is enough for a hit when no positions are
        // needed, and that hit carries only the icon. Any other answer leads to the full search.
        const int has = hypertext_icon_has_words(s->hypertext, s->current, s->text.c_str(), false);
        if (has == -1) {
          advance_icon(s);
          continue;
        }
        if (has == 1 && !q.positions) {
          const int32_t icon = s->current;
          advance_icon(s);  // the next call continues after it
          if (!reportable) continue;
          s->hit = FindHit{};
          s->hit.icon = icon;
          s->any_hit = true;
          return 1;
        }
      }
      load_icon(s);
    }
    const bool found = q.boolean ? search_boolean(s) : search_in_icon(s, s->text);
    if (found) {
      if (reportable) return 1;
      // A hit in an icon without a parent is dropped and the same icon searched on, until it is
      // used up and the walk advances.
      continue;
    }
    advance_icon(s);
    // The clock is read only after an icon is finished, so a call always gets past at least one
    // icon before it stops for time, and resuming never has to reload a half-searched one.
    if (q.time_slices && clock_ms() - s->slice_start > s->slice) {
      s->slice = kFindSliceMs;
      s->slice_start = clock_ms();
      s->stop_reason = 1;
      return 0;
    }
  }
  s->ended = true;
  return 0;
}

bool search_highlight_text(EditRecord* e, int32_t icon, int element, bool on, uint32_t colour) {
  if (!e) return false;
  const size_t before = e->ranges.size();
  // The old highlights go first, so repeated calls do not pile up ranges.
  edit_mark_background(e, 0, e->text_length(), false, 0);
  bool changed = e->ranges.size() != before;
  if (!on) return changed;
  // The words of the last search text (a word-search expression: its words, quoted or not).
  std::vector<std::string> words;
  bool words_made = false;
  auto make_words = [&] {
    words_made = true;
    ExprValue v{};
    if (sysvar_get(0, kSysVarLastSearch, 0, &v)) {
      TextLock t(&v);
      const std::string text = t.get() ? t.get() : "";
      BoolSrchScanner sc;
      boolsrch_scanner_init(&sc, text.c_str());
      // The token count is capped so that the scan ends whatever the scanner returns.
      for (int guard = 0; guard < 1000; ++guard) {
        const int16_t tok = boolsrch_next_token(&sc);
        if (tok == kSrchEnd || tok == kSrchUnterminated) break;
        if (tok == kSrchWord) words.emplace_back(text.c_str() + boolsrch_word_offset(&sc), boolsrch_word_length(&sc));
      }
    }
    value_free(&v);
  };
  // The first hit in the text (by position): a scrolling text selects it, to be scrolled into
  // view once the text is laid out (text_scroll_to_first_hit).
  int first = -1, first_end = -1;
  const auto mark = [&](int a, int b) {
    edit_mark_background(e, a, b, true, colour);
    changed = true;
    // Hits need not arrive in text order, so the one with the smallest start is kept.
    if (a < b && (first < 0 || a < first)) first = a, first_end = std::min(b, e->text_length());
  };
  for (int n = 1;; ++n) {
    SearchHit h;
    if (!engine_services().search_hit_get(n, &h)) break;
    if (h.icon != icon) continue;
    if (h.element < 0) {
      // The words are read from the system variable only when the first hit without a place turns
      // up, and only once per call.
      if (!words_made) make_words();
      for (const std::string& w : words) {
        int32_t from = 0, a = 0, b = 0;
        // Case and word bounds are ignored here, so "cat" also marks the start of "Catalog". Each
        // round moves from forward, past an empty match too, so the loop ends.
        while (from <= e->text_length() &&
               findchg_search_text(e->text, w, from, false, false, false, 0, &a, &b)) {
          mark(a, b);
          from = b > a ? b : a + 1;
        }
      }
    } else if (h.element == element) {
      mark(h.position, h.position + h.length);
    }
  }
  // A text that is active keeps its own selection.
  if (first >= 0 && e->scrolling && !e->active) {
    e->sel_start = int16_t(first);
    e->sel_end = int16_t(first_end);
    e->anchor_start = e->sel_start;
    e->anchor_end = e->sel_end;
  }
  return changed;
}

void text_scroll_to_first_hit(EditRecord* e) {
  if (!e || !e->has_scroll || e->sel_start >= e->sel_end) return;
  // The scroll needs line data, so a text with fewer than two line entries is laid out first.
  if (e->lines.size() < 2) text_layout(e);
  (void)textscroll_to_selection(e);
}

void search_highlight_broadcast(int on, uint32_t colour) {
  DispMsgBlock b;
  b.value = static_cast<uint16_t>(on ? 1 : 0);
  b.sub = b.value;
  b.key = static_cast<int32_t>(colour);
  dmlist_broadcast(dmlist_global(), 0, kDmsgSearchHighlight, &b);
}

namespace {
// The returned pointer owns a heap FindState that must go back through svc_close; null means that
// the search could not start.
void* svc_open(const FindQuery* q) {
  auto* s = new FindState;
  if (!q || !findchg_start(s, *q)) {
    findchg_reset(s);
    delete s;
    return nullptr;
  }
  return s;
}
int svc_next(void* p, FindHit* hit, int* stop) {
  auto* s = static_cast<FindState*>(p);
  if (!s) {
    if (stop) *stop = 0;
    return 0;
  }
  const int r = findchg_search_loop(s);
  if (r && hit) *hit = s->hit;
  // A stop reason is passed on only without a hit: 1 means call again, -1 a user break, 0 that the
  // search is over.
  if (stop) *stop = r ? 0 : s->stop_reason;
  return r;
}
void svc_progress(void* p, int32_t* done, int32_t* total) {
  auto* s = static_cast<FindState*>(p);
  // An ended search reports the full total, since visited need not have reached it.
  if (done) *done = s ? (s->ended ? s->total : s->visited) : 0;
  if (total) *total = s ? s->total : 0;
}
void svc_close(void* p) {
  auto* s = static_cast<FindState*>(p);
  if (!s) return;
  findchg_reset(s);
  delete s;
}
// The text is taken with its expressions evaluated, the default embed mode, and an element outside
// the list gives an empty handle.
MemHandle svc_icon_text(int32_t icon, int element) {
  std::vector<std::string> texts;
  if (!findchg_icon_texts(icon, &texts) || element < 0 || element >= static_cast<int>(texts.size()))
    return MemHandle{};
  return str_to_handle(texts[static_cast<size_t>(element)].c_str());
}
}  // namespace

void findchg_services_fill(PresentationServices* s) {
  s->find_open = svc_open;
  s->find_next = svc_next;
  s->find_progress = svc_progress;
  s->find_close = svc_close;
  s->icon_text = svc_icon_text;
  s->icon_keywords = hypertext_icon_keywords;
  s->search_highlight = search_highlight_broadcast;
}
