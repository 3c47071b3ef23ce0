// Scrolling texts: the scroll bar beside a scrolling text object, scrolling by pixels and
// snapping to whole lines.
//
// Owns: the scroll record's bar (made when the text is attached, freed with the text), the
// visible height and the overflow, the scroll position and the moves of the laid-out lines it
// makes, scrolling to the selection, to a line and by pages, the press on the bar with its
// alignment to lines, and drawing the bar and the text's frame.
// Promises: the position stays within 0 .. the hidden height; a text that fits its view has an
// overflow >= 0 and no usable bar (its track is hidden); every change of position repaints the
// view and the bar.
#pragma once

#include "platform/win32/gdi.h"
#include "presentation/text/editrec.h"

// Gives a scrolling text its scroll record and bar; the visible height comes from the stored
// overflow (view height + overflow), at least 1.
void textscroll_attach(EditRecord* e);
void textscroll_free(EditRecord* e);
// Sets the visible height (at least 1); with snap the height is rounded to whole lines.
void textscroll_set_visible_height(EditRecord* e, int height, bool snap_down, bool snap);
int textscroll_visible_height(const EditRecord* e);
// Keeps the overflow and the bar in step with the text's height after a layout.
void textscroll_after_layout(EditRecord* e);
// The view changed height (a resize): the overflow follows.
void textscroll_view_changed(EditRecord* e);
bool textscroll_usable(const EditRecord* e);
void textscroll_set_pos(EditRecord* e, int position);
int textscroll_pos(const EditRecord* e);
RECT textscroll_bar_rect(const EditRecord* e);
// Scrolls so that the selection's moving end shows; true when it scrolled.
bool textscroll_to_selection(EditRecord* e);
void textscroll_to_line(EditRecord* e, int line);
// One visible height up (-1) or down (+1); the caret goes to the first visible line's start.
void textscroll_page(EditRecord* e, int direction);
// A press on the bar (follows it until the button is released); true when the bar took it.
bool textscroll_click(EditRecord* e, int x, int y);
// The frame around a scrolling text (a one-pixel rectangle in `colour`, the piece background
// colour for a text object) and its bar.
void textscroll_draw_frame(EditRecord* e, HDC dc, COLORREF colour);
