// The find engine: searching the texts of a piece's icons for a pattern.
//
// Owns: the search state (the walk over the icon tree with its stack, the icon being searched
// and the place in its texts, the time slice, the progress counts, the compiled boolean
// expression), the search of one icon (the texts its display shows, with their embedded
// expressions' values, then its keyword list, with the word index asked first for whole-word
// searches), the search of one text (wildcards, whole words, case, forwards and backwards) and
// the punctuation check of a hit word.
// Promises: a search never changes a text (no replacement is made); a picture that cannot be
// read only skips that icon's display texts; a search that used up its time slice continues at
// the same place on the next call; a boolean expression that does not compile ends the search
// (its message shown once when asked for).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/services.h"

inline constexpr uint32_t kFindFirstSliceMs = 2000;
inline constexpr uint32_t kFindSliceMs = 50;
inline constexpr int kFindMessageExpression = 232;

struct HypertextContext;

struct FindState {
  FindQuery query;
  std::string text;                 // the search text (the query's pointer is not kept)
  int32_t start = 0, current = 0, end = 0;
  std::vector<int32_t> stack;       // icons still to visit
  std::vector<int32_t> all;         // backward searches: every icon in walk order
  bool ended = false;
  bool icon_loaded = false;         // the texts of `current` are read
  std::vector<std::string> texts;   // the current icon's display texts
  std::vector<std::string> keywords;
  int stage = 0;                    // 0 display texts, 1 keywords, 2 done with the icon
  int element = 0;                  // the text or keyword being searched
  int32_t from = 0;                 // where the next try in it starts (backwards: ends)
  FindHit hit;
  std::string hit_word;             // up to 511 bytes
  bool any_hit = false;
  HypertextContext* hypertext = nullptr;
  uint32_t slice = kFindFirstSliceMs;
  uint32_t slice_start = 0;
  int stop_reason = 0;              // 0, 1 time slice over, -1 user break
  int32_t total = 0, visited = 0;
  std::vector<int16_t> code;        // the compiled boolean expression
  bool compiled = false, error_reported = false;
  std::vector<std::string> bool_words;  // the words of a holding expression, reported in order
  size_t bool_word = 0;
};

// Starts a search; 1 when it can run (0 for a start or end icon of -1 or an invalid start icon).
int findchg_start(FindState* s, const FindQuery& q);
// The next hit: 1 (s->hit holds it), 0 when the search ended or was broken off (stop_reason).
int findchg_search_loop(FindState* s);
void findchg_reset(FindState* s);
// The last request a search started with.
const FindQuery& findchg_last_request();

// Searches one text for the pattern from `from` (backwards: down from `from`); the match's start
// and end, or false.
bool findchg_search_text(const std::string& text, const std::string& pattern, int32_t from, bool whole_words,
                         bool match_case, bool backwards, int32_t length_limit, int32_t* start, int32_t* end);
// 1 when a hit word breaks the punctuation rules.
int findchg_word_has_punct(const std::string& word);
// The display texts of an icon (those of its picture's text ops, in order) as they show: their
// embedded expressions evaluated for the icon (embed_mode 0), or with their markers put back (1),
// or as the picture stores them (a negative mode); false when it has no picture that can be read.
bool findchg_icon_texts(int32_t icon, std::vector<std::string>* out, int embed_mode = 0);

// The search highlights of a text of an icon's display (text element `element`): with `on`, for
// every hit of the last page word search in this icon, a hit without a place marks every
// occurrence of the words of the last search text, a hit in this text marks its range, each as a
// coloured background range; without `on` every such range goes. True when anything changed.
struct EditRecord;
// After the hits were highlighted and the text laid out: a scrolling text scrolls its selected
// first hit into view.
void text_scroll_to_first_hit(EditRecord* e);
bool search_highlight_text(EditRecord* e, int32_t icon, int element, bool on, uint32_t colour);
// Tells every display object to add (on) or remove its search highlights (display message 48).
void search_highlight_broadcast(int on, uint32_t colour);

// Fills the presentation's find-engine fields.
void findchg_services_fill(PresentationServices* s);
