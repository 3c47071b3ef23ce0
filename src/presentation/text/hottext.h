// Hot text: the spans of shown texts whose style is hot, answering the pointer.
//
// Owns: the press on a hot span (followed at once, or, for a style that highlights, tracked with
// the span inverted while the pointer stays on it and followed on release over it), the trigger
// rule (a single-click span answers single presses, a double-click span double presses, a
// pointer-over span is followed when the pointer enters it and not again until it has left),
// the pointer shape of hot text that has its own, and following a span (HotTextClicked takes the
// span's text, then its link is followed).
// Promises: at most one span is tracked at a time; a tracked span whose text goes away is
// forgotten without touching it; the inverted span is drawn by the text's own draw, so the
// screen shows it exactly while the pointer is over the pressed span.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"
#include "presentation/text/editrec.h"

struct TextObjHit;

// The hot span under a point of a shown text: its text, span [start, end) and the style of the
// character there. False over no hot text, and at the end of a wrapped line whose next
// character's style differs in trigger or pointer shape.
bool hot_text_at(int x, int y, TextObjHit* hit, int* start, int* end, int* style);

// A left press (double_click for the second press of a double click) that reached the display
// object of text object `number`: 1 when a hot span or the text's scroll bar took it. Only the
// text in front under the point answers; a press on a button shown over the text is left to the
// button.
int hot_text_member_press(uint32_t number, int x, int y, bool double_click);
// A move while pressed (message 3) or the release (4) that reached text object `number`: 1 when
// it belongs to the span that text is tracking (the span follows the pointer; the release
// follows the link over the span).
int hot_text_member_track(uint32_t number, int message, int x, int y);
// The pointer is over a point: a pointer-over span under it is followed (1) when the pointer
// has left the span last followed.
int hot_text_pointer_over(int x, int y);
// The pointer shape of hot text with its own under a point: its cursor id and the world (file
// slot) that defines it; 0 when there is none.
int hot_text_cursor_at(int x, int y, int32_t* cursor_id, int32_t* world);
// Draws the pressed span of text object `number` inverted while it is highlighted.
void hot_text_draw(uint32_t number, EditRecord* e, HDC dc);
// Follows the span [start, end) of a shown text: HotTextClicked takes its text, then its link
// is followed; 1 when the flow moved.
int hot_text_follow(const TextObjHit& hit, int start, int end);
// Forgets the press and pointer-over state (a run ends; tests).
void hot_text_reset();
