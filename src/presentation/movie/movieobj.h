// The display object of a movie icon's internal frame movie, played through the frame movie
// renderer: the movie shows at the icon's position (expressions 1025 and 1026), its frames paced
// by the icon's stored rate, and its last frame stays on the screen as the icon's object (erased
// like any display).
//
// Owns: the table of open movies (the object's class data holds a number into it, never a
// pointer) and the movie class's handler.
// Promises: an icon without internal movie data (node data 28 of format 4098) or whose movie
// cannot be opened shows nothing and answers the error; Escape ends the playing at the frame it
// reached; a movie object whose number names no open movie (a restored display list) draws nothing.
#pragma once

#include <cstdint>

// Shows and plays an icon's internal movie to its end; 0, or the error of opening it.
int32_t movie_icon_play(int32_t icon, uint16_t seq);
int32_t movie_obj_handler(uint8_t* m, int message, struct DispMsgBlock* b);
