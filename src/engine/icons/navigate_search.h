// The word search over pages: finding the pages that hold a word, keeping the hits, running in
// the background, taking out the text around each hit and highlighting the found words.
//
// Owns: the hit list of the last search (22-byte records, saved in the user records through
// module slot 22 with the saved rectangles of the search windows), the search state (percent
// done, the match count, the background task, the pause flag, the highlight flag) and
// `page_word_search` over the presentation's find engine.
// Promises: a hit list read back from the user records is checked (count within its block, every
// page and icon an icon of the piece) before it is used; anything else starts with no hits; the
// context text never exceeds 32767 characters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/kernel/flow.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"

inline constexpr int kSearchBlockBytes = 70;
inline constexpr int kSearchHitBytes = 22;
inline constexpr int kContextTextMax = 32767;
inline constexpr uint32_t kDefaultHighlight = 0x00FF00;
inline constexpr int kSysVarMatchCount = 8359;
inline constexpr int kSysVarSearchPercent = 8377;
inline constexpr int kSysVarLastSearchString = 8378;

// The hit callback: a hit, or null for the end of the search; 0 stops the search.
using SearchHitFn = int (*)(const SearchHit* hit, void* user);

struct PageSearchOptions {
  int32_t start_icon = 0;        // 0 or the root: the whole piece
  int32_t scope = 0;             // 0 and 2 whole words; 1 and 2 also the keywords
  int32_t case_option = 0;       // 1 match case
  bool keep_positions = false;   // every hit with its place, pages listed more than once
  bool background = false;       // the search may continue in the background
  SearchHitFn callback = nullptr;  // null: the hits are collected (pages listed once)
  void* user = nullptr;
};

// Runs a search; the number of hits found so far (the search may go on in the background).
int page_word_search(const char* text, const PageSearchOptions& o);
// Stops a running background search (its end callback runs).
void search_stop();
bool search_running();
int search_pause_toggle();  // 1 paused, -1 resumed, 0 no background search

int search_hit_add(const SearchHit& hit);  // 1 when added
int search_hit_get(int n, SearchHit* out);  // n from 1; 0 when none
void search_hits_clear();
int search_match_count();
int search_percent_complete();
// The text around hits first..last, about `length` characters shared among them; null when
// first..last is not a range of hits.
MemHandle search_context_text(int first, int last, int length);
// The text around one hit, about `length` characters, cut at word boundaries.
// With `at` and `n`: where the hit's own characters lie in the answer (n 0 when the hit keeps no
// place).
std::string search_hit_context(const SearchHit& hit, int length, int* at = nullptr, int* n = nullptr);
void search_highlight(bool on);
bool search_highlight_on();
// 1 while the hits are highlighted in shown texts; the highlight colour.
int search_highlight_state(uint32_t* colour);

// The saved window rectangles of the search windows (dialogs 100, 101, 102): false when none.
bool search_window_rect(int dialog, int32_t out[4]);
void search_window_rect_set(int dialog, const int32_t rect[4]);

int search_module(ModuleRequest* req);  // slot 22
