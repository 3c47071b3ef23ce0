// Hyperlinks and the hypertext word search: what joins texts with navigation and search.
//
// Owns: the link a hot span of text names (its ranges of kind 2, 3 and 5, with the style link as
// fallback), the description of an icon's link, the per-icon text items (the word index and the
// keyword list, kept in records named by the file's block table), splitting a search text into
// stemmed words, and the hypertext search context that asks an icon's word index whether every
// search word may occur in it.
// Promises: an icon item is read only inside its record (offsets are checked against the record
// and each other); a link target is used only when it names a valid icon of the text's file; in
// double-byte mode no word index is consulted and no text is split.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "presentation/text/editrec.h"

// The world index words that name, per node block b, the record of the blocks' word indexes
// (kWordIndexWordBase + 4b) and of their keyword lists (kWordIndexWordBase + 1 + 4b).
inline constexpr int kIconItemWordBase = 96;
// An item record: 257 u32 offsets from the record's start (item i spans entry i to entry i + 1),
// then the items.
inline constexpr int kIconItemTableEntries = 257;
inline constexpr int32_t kErrItemRecordMissing = 5002;

// 1 when the span [start, end) of the text of `icon` names a link (the record filled).
int hyperlink_target_of_text(int32_t icon, const EditRecord* e, int start, int end, NavLink* out);
// A click on the span [start, end) of the text of `icon`: when it names a link, the navigation
// follows it (the navigate code of the engine); 1 when the flow moved.
int hyperlink_follow(int32_t icon, const EditRecord* e, int start, int end);
// The text that describes an icon's link (the target's title, quoted, for a link to a page);
// its length.
int nav_link_describe(int32_t icon, char* buffer, int size);

// An icon's item: which 0 the word index (a library-linked icon uses the library icon's), which
// 1 the keyword list. Null when the icon has none; *error 5002 when its record cannot be loaded,
// 8 for an empty item of a nonzero size.
MemHandle icon_text_record(int32_t icon, int which, int32_t* error = nullptr);
// The item of icon `index` (0..255) of an item record: its bytes [*start, *end) inside the record;
// false for an empty item or a damaged table (an offset outside the record or before the table).
bool icon_item_slice(const uint8_t* record, uint32_t size, uint32_t index, uint32_t* start, uint32_t* end);
// The strings of a keyword list (each NUL-terminated, ended by an empty string) within n bytes;
// the bytes of the list with its ending empty string, 0 when it has no end inside them.
uint32_t keyword_list_parse(const uint8_t* list, uint32_t n, std::vector<std::string>* out);
// The icon's keyword list translated into this platform's character set once (the platform byte
// after the list becomes 1); null when it has none.
MemHandle hypertext_icon_keywords(int32_t icon, uint32_t* size);

// The stems of the words of a text, each NUL-terminated, then a final NUL; their number. Words
// are cut at white space and at punctuation other than the apostrophe; a word longer than 63
// bytes, or one that no longer fits, is dropped. Nothing is split in double-byte mode.
int hypertext_split_words(const char* text, int length, char* out, int size);

struct HypertextContext;
// A search context (always null in double-byte mode).
HypertextContext* hypertext_open(int32_t icon);
void hypertext_close(HypertextContext* c);
// -1 in double-byte mode or when a word is missing from the icon's index; 0 when there is no
// context, the icon has no word index or its index cannot be read (the caller searches the
// texts); 1 when every word occurs. The words and the answer are
// kept for the icon.
int hypertext_icon_has_words(HypertextContext* c, int32_t icon, const char* text, bool reparse);
