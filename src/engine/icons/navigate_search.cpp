// The word search over pages (see navigate_search.h).
#include "engine/icons/navigate_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/icons/findword.h"
#include "engine/icons/navigate.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"
#include "foundation/strings.h"
#include "foundation/timedtask.h"
#include "foundation/utils.h"
#include "platform/win32/text.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/urec.h"

namespace {

// Searches the text of pages through the presentation services and keeps the result list.
// page_word_search opens one find, run_slices draws hits from it and passes each to a callback,
// and finish closes it. A foreground search runs to its end inside the call, while a background
// search is carried on by a timed task in background_pass. All of this shares the single state g,
// so starting a search stops the one before it. search_module stores the hits, the window
// rectangles and the highlight colour in the user records.
constexpr uint32_t kPropHighlightAfterSearch = 0x2080410;
constexpr uint32_t kBackgroundInterval = 10;

// The hits outlive the search that found them; the fields from find on describe the running one. A
// non-null find is what marks a search as running.
struct Search {
  std::vector<SearchHit> hits;
  uint16_t block = 0;
  bool loaded = false;
  int percent = 0;
  bool highlight = false;
  uint32_t colour = kDefaultHighlight;
  // Indexed by dialog kind minus 100, so kinds 100 to 102 use entries 0 to 2.
  int32_t rects[3][4] = {};
  bool rect_set[3] = {};
  // The running search.
  void* find = nullptr;
  PageSearchOptions options;
  uint32_t task = 0;
  bool paused = false;
};
Search g;

NodeId node(int32_t icon) { return NodeId(static_cast<uint32_t>(icon)); }

// The root is icon 1 of the current piece's slot; 0 when there is no current piece.
int32_t root_icon() {
  const int slot = script_services().current_piece_slot();
  return slot ? int32_t(node_id(slot, 1)) : 0;
}

void set_text_var(int id, int32_t icon, const char* text) {
  ExprValue x{};
  value_set_text(&x, text);
  sysvar_set(icon, id, icon, &x);
}

bool page_listed(int32_t page) {
  for (const SearchHit& h : g.hits)
    if (h.page == page) return true;
  return false;
}

// The default callback: the hit's page is listed (once unless positions are kept).
int collect_hit(const SearchHit* hit, void*) {
  // The null hit is the end signal sent by finish; the list needs no closing step.
  if (!hit) return 1;
  SearchHit h = *hit;
  // run_slices puts the found icon in the page field, so the real page is looked up here.
  h.page = node_find_framework_page(h.icon);
  if (!h.page) return 1;  // a hit outside pages
  // Without positions a page is listed once: three hits on the same page leave one entry.
  // Returning 1 keeps the search going.
  if (!g.options.keep_positions && page_listed(h.page)) return 1;
  (void)search_hit_add(h);
  return 1;
}

void update_progress() {
  int32_t done = 0, total = 0;
  presentation_services().find_progress(g.find, &done, &total);
  // The product is made in 64 bits, since a done value of 30,000,000 times 100 would not fit in
  // 32. A total of 0 counts as complete.
  int p = total > 0 ? static_cast<int>(int64_t(done) * 100 / total) : 100;
  g.percent = std::clamp(p, 0, 100);
}

// Runs the search until it ends (true) or yields (false).
bool run_slices(bool until_end) {
  // Each round draws hits until find_next has no more for now, and stop then tells why: 1 means
  // the time slice ran out. With until_end set the next slice follows at once, otherwise the
  // caller must come back.
  for (;;) {
    FindHit f;
    int stop = 0;
    while (presentation_services().find_next(g.find, &f, &stop)) {
      SearchHit h;
      // A callback of the caller sees the icon here too, not its page; collect_hit is what
      // replaces it.
      h.page = f.icon;
      h.icon = f.icon;
      // Positions are filled in only when the caller wants them and the hit lies in an element;
      // otherwise the fields keep their defaults.
      if (g.options.keep_positions && f.element >= 0) {
        h.element = f.element;
        h.position = f.start;
        h.length = f.end - f.start;
        h.extra = f.offset;
      }
      SearchHitFn cb = g.options.callback ? g.options.callback : collect_hit;
      // A callback that returns 0 ends the search, and the caller then goes on to finish.
      if (!cb(&h, g.options.user)) return true;
    }
    update_progress();
    if (stop != 1) return true;  // the end, or a user break
    if (!until_end) return false;
  }
}

void finish() {
  // Makes finish, and so search_stop, harmless to call when no search is running.
  if (!g.find) return;
  g.percent = 100;
  // The callback gets its null hit after a stopped search as well as a completed one, while the
  // find is still open.
  SearchHitFn cb = g.options.callback ? g.options.callback : collect_hit;
  (void)cb(nullptr, g.options.user);
  presentation_services().find_close(g.find);
  g.find = nullptr;
  if (g.task) {
    timed_task_remove(g.task);
    g.task = 0;
  }
  g.paused = false;
}

// Returns 1 when the search is over and 0 while work is left. A paused search returns 0 without
// drawing hits, so its find and task both stay.
int background_pass(TimedTask*) {
  if (!g.find) return 1;
  if (g.paused) return 0;
  if (run_slices(false)) {
    const uint32_t id = g.task;
    // Cleared before finish, so that finish does not remove the task that is running this very
    // function; the return value of 1 ends it instead.
    g.task = 0;
    finish();
    (void)id;
    return 1;
  }
  return 0;
}

}  // namespace

bool search_running() { return g.find != nullptr; }

void search_stop() { finish(); }

// Only a search carried by a task can be paused. The result is 1 for now paused, -1 for running
// again and 0 for nothing to pause.
int search_pause_toggle() {
  if (!g.find || !g.task) return 0;
  g.paused = !g.paused;
  return g.paused ? 1 : -1;
}

int search_hit_add(const SearchHit& hit) {
  // The count is saved in 16 bits and read back as signed, so 32767 is the largest list that
  // survives a restore.
  if (g.hits.size() >= 32767) return 0;
  g.hits.push_back(hit);
  return 1;
}

// Numbers start at 1. Outside the list the result is 0 and the output is reset, so no old hit
// remains in it.
int search_hit_get(int n, SearchHit* out) {
  if (n < 1 || n > static_cast<int>(g.hits.size())) {
    if (out) *out = SearchHit{};
    return 0;
  }
  if (out) *out = g.hits[static_cast<size_t>(n) - 1];
  return 1;
}

void search_hits_clear() { g.hits.clear(); }
int search_match_count() { return static_cast<int>(g.hits.size()); }
int search_percent_complete() { return g.percent; }

int page_word_search(const char* text, const PageSearchOptions& o) {
  // The state holds one search, so a running one is closed first, and its callback gets the end
  // signal before the new options replace the old.
  search_stop();
  std::string t = text ? text : "";
  size_t skip = 0;
  // Leading spaces and punctuation are dropped, but the wildcards * and ? stay: "(*cat" becomes
  // "*cat". The cast is needed because ispunct is undefined for negative char values.
  while (skip < t.size() && (char_is_space(t.c_str() + skip) ||
                             (std::ispunct(static_cast<unsigned char>(t[skip])) && t[skip] != '*' && t[skip] != '?')))
    ++skip;
  t.erase(0, skip);
  // A text with nothing left returns before the hits are cleared, so the previous result list
  // stays.
  if (t.empty()) return 0;
  g.percent = 0;
  const int32_t root = root_icon();
  // Naming the root as start is the same as naming none: both search the whole piece, with scope
  // kind 1 in place of 3.
  const int32_t start = (o.start_icon && o.start_icon != root) ? o.start_icon : 0;
  set_text_var(kSysVarLastSearchString, start ? start : root, t.c_str());
  FindQuery q;
  q.text = t.c_str();
  q.scope_kind = start ? 3 : 1;
  q.start_icon = start;
  // Scope 0 searches words, 1 keywords and 2 both.
  q.whole_words = o.scope == 0 || o.scope == 2;
  q.keywords = o.scope == 1 || o.scope == 2;
  q.match_case = o.case_option == 1;
  q.positions = o.keep_positions;
  q.time_slices = true;
  // Must be stored before the first slice, because run_slices and finish take the callback and
  // flags from here.
  g.options = o;
  search_hits_clear();
  g.find = presentation_services().find_open(&q);
  if (!g.find) return 0;
  // The wait cursor is shown only for a foreground search without a callback. Since busy excludes
  // background, the early return below cannot skip the matching wait_cursor_end.
  const bool busy = !o.callback && !o.background;
  if (busy) wait_cursor_begin();
  // A background search also runs its first slice here, so a short one can end without needing a
  // task.
  const bool ended = run_slices(!o.background);
  if (!ended && o.background) {
    struct {
      TimedTask t;
    } rec{};
    g.task = timed_task_register(0, &rec.t, sizeof rec, background_pass, kBackgroundInterval, 0xFFFF);
    if (!g.task) {  // no task: finish now
      (void)run_slices(true);
      finish();
    }
    // The count so far; the task adds further hits after this return.
    return search_match_count();
  }
  finish();
  if (busy) wait_cursor_end();
  // Reached only by a search that ended within this call. The root icon's property decides whether
  // its hits are highlighted.
  if (!g.hits.empty() && root && node_get_prop(node(root), kPropHighlightAfterSearch)) search_highlight(true);
  return search_match_count();
}

// Cuts a stretch of about length characters around the hit. At position 100 with hit length 4 and
// length 40, room is 36, so the cut runs from 82 to 122 and is then widened to whole words. The
// result can therefore be longer than asked.
std::string search_hit_context(const SearchHit& h, int length, int* at, int* n) {
  if (at) *at = 0;
  if (n) *n = 0;
  MemHandle th = presentation_services().icon_text(h.icon, h.element < 0 ? 0 : h.element);
  if (!th) return {};
  const char* raw = static_cast<const char*>(mem_addr(th));
  // The length is bounded by the handle's size in case no terminator is found, and the text is
  // copied before the handle is freed.
  std::string t(raw, strnlen(raw, mem_handle_size(th)));
  mem_free_handle(th);
  for (char& c : t)
    if (c == '\r' || c == '\n') c = ' ';
  const int len = static_cast<int>(t.size());
  // Position and length are forced into the text as it is now, so the arithmetic below stays
  // within it.
  const int pos = std::clamp(h.position < 0 ? 0 : h.position, 0, len);
  const int mlen = std::clamp(h.length, 0, len - pos);
  const int room = std::max(0, length - mlen);
  int a = std::max(0, pos - room / 2);
  // Room not used on the left goes to the right: at position 5 in the same example a is 0 and b is
  // 9 + 31 = 40.
  int b = std::min(len, pos + mlen + (room - (pos - a)));
  // The start moves back to a word boundary, the end forward to one.
  while (a > 0 && t[static_cast<size_t>(a) - 1] != ' ') --a;
  while (b < len && t[static_cast<size_t>(b)] != ' ') ++b;
  if (str_dbcs_mode() && a > 0) {
    // Never start inside a double-byte character: step from the text's start by characters.
    const char* s0 = t.c_str();
    const char* p = s0;
    while (p < s0 + a) p = CharNextA(p);
    a = static_cast<int>(p - s0);
    if (b < a) b = a;
  }
  if (at) *at = pos - a;
  // The length is 0 for a hit without a position, or when the step to a character start moved the
  // cut past the hit.
  if (n) *n = h.position < 0 || pos < a ? 0 : std::min(mlen, b - pos);
  return t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

MemHandle search_context_text(int first, int last, int length) {
  if (first < 1 || last < first || last > static_cast<int>(g.hits.size()) || length <= 0) return MemHandle{};
  // The hits share the length evenly: three hits and 90 give 30 each. Every share is at least 1.
  const int each = std::max(1, length / (last - first + 1));
  std::string out;
  for (int n = first; n <= last; ++n) {
    const std::string piece = search_hit_context(g.hits[static_cast<size_t>(n) - 1], each);
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
    // Contexts widen to whole words and can exceed their shares, so the joined text has its own
    // limit; hits after that point are left out.
    if (static_cast<int>(out.size()) >= kContextTextMax) {
      out.resize(static_cast<size_t>(str_clip_length(out.c_str(), kContextTextMax)));
      break;
    }
  }
  return str_to_handle(out.c_str());
}

void search_highlight(bool on) {
  // The presentation is told only of a change, so callers such as navigate_to can switch the
  // highlight off each time.
  if (g.highlight == on) return;
  g.highlight = on;
  presentation_services().search_highlight(on ? 1 : 0, g.colour);
}

bool search_highlight_on() { return g.highlight; }

int search_highlight_state(uint32_t* colour) {
  if (colour) *colour = g.colour;
  return g.highlight ? 1 : 0;
}

// Leaves out untouched when it returns false, which happens for another dialog kind or when no
// rectangle was stored.
bool search_window_rect(int dialog, int32_t out[4]) {
  const int i = dialog - 100;
  if (i < 0 || i > 2 || !g.rect_set[i]) return false;
  std::memcpy(out, g.rects[i], sizeof g.rects[i]);
  return true;
}

void search_window_rect_set(int dialog, const int32_t rect[4]) {
  const int i = dialog - 100;
  if (i < 0 || i > 2) return;
  std::memcpy(g.rects[i], rect, sizeof g.rects[i]);
  g.rect_set[i] = true;
}

// Block layout: u16 hits block, i16 hit count, u8 loaded flag, u8 0, three rectangles of four
// i32 (a zero rectangle: none), u32 highlight colour, the rest 0.
int search_module(ModuleRequest* req) {
  uint8_t* b = req->resume;
  switch (req->code) {
    case kModProgramStart:
      // Rectangles are forgotten here and not in kModFresh, so they last from one fresh start to
      // the next.
      std::memset(g.rects, 0, sizeof g.rects);
      std::memset(g.rect_set, 0, sizeof g.rect_set);
      return 0;
    case kModFresh:
      // Stopped before the list is emptied, so that no running search can add hits to the new one.
      search_stop();
      g.highlight = false;
      g.hits.clear();
      g.block = rec_block_new();
      g.colour = kDefaultHighlight;
      req->tag = kSearchBlockBytes;
      if (b) std::memset(b, 0, kSearchBlockBytes);
      return 0;
    case kModRestore: {
      if (req->tag != kSearchBlockBytes || !b) return kErrFormatOld;
      g.hits.clear();
      g.block = le::u16(b);
      const int count = le::i16(b + 2);
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) g.rects[i][k] = le::i32(b + 6 + 16 * i + 4 * k);
        // Only a rectangle with positive width and height counts as set, so the zeros saved for a
        // missing one read back as none.
        g.rect_set[i] = g.rects[i][2] > g.rects[i][0] && g.rects[i][3] > g.rects[i][1];
      }
      // Keeps the low 24 bits; a colour of 0 is replaced by the default.
      g.colour = le::u32(b + 54) & 0xFFFFFF;
      if (!g.colour) g.colour = kDefaultHighlight;
      std::vector<uint8_t> bytes;
      if (count <= 0 || !g.block) return 0;
      // Hits that cannot be read are no error: the result is 0, the list stays empty, and the
      // rectangles and colour already taken are kept.
      if (!ublock_read(g.block, &bytes) || bytes.size() < size_t(count) * kSearchHitBytes) return 0;
      std::vector<SearchHit> hits;
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = bytes.data() + size_t(i) * kSearchHitBytes;
        SearchHit h;
        h.page = le::i32(p);
        h.icon = le::i32(p + 4);
        h.element = le::i16(p + 8);
        h.position = le::i32(p + 10);
        h.length = le::i32(p + 14);
        h.extra = le::i32(p + 18);
        // Hits are gathered in a local list and taken over only when all their icons exist, so one
        // bad entry drops the whole list.
        if (!node_is_valid(node(h.page)) || !node_is_valid(node(h.icon))) return 0;  // no hits
        hits.push_back(h);
      }
      g.hits = std::move(hits);
      g.loaded = true;
      return 0;
    }
    case kModSave: {
      if (!b) return 0;
      std::memset(b, 0, kSearchBlockBytes);
      le::put16(b, g.block);
      le::put16(b + 2, static_cast<uint16_t>(g.hits.size()));
      b[4] = g.loaded ? 1 : 0;
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
          le::put32(b + 6 + 16 * i + 4 * k, static_cast<uint32_t>(g.rect_set[i] ? g.rects[i][k] : 0));
      le::put32(b + 54, g.colour);
      if (g.block) {
        // At least one byte is written even when there are no hits, so the block write never gets
        // a size of 0.
        std::vector<uint8_t> bytes(std::max<size_t>(1, g.hits.size() * kSearchHitBytes), 0);
        for (size_t i = 0; i < g.hits.size(); ++i) {
          uint8_t* p = bytes.data() + i * kSearchHitBytes;
          const SearchHit& h = g.hits[i];
          le::put32(p, static_cast<uint32_t>(h.page));
          le::put32(p + 4, static_cast<uint32_t>(h.icon));
          le::put16(p + 8, static_cast<uint16_t>(h.element));
          le::put32(p + 10, static_cast<uint32_t>(h.position));
          le::put32(p + 14, static_cast<uint32_t>(h.length));
          le::put32(p + 18, static_cast<uint32_t>(h.extra));
        }
        return ublock_write(g.block, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      return 0;
    }
    case kModRelease:
    case kModPurge:
      search_stop();
      g.hits.clear();
      g.highlight = false;
      return 0;
    // Closes the search and both windows but keeps the hits, unlike release and purge.
    case kModSuspend:
      search_stop();
      find_dialog_close();
      recent_pages_close();
      return 0;
    default:
      return 0;
  }
}
