// Group display objects: a display member whose class data hold a nested display list of members
// (the display icon's picture object and the function picture; their members are the texts and
// shapes they show).
//
// Owns: what a group does with the messages it shares with its members: drawing them in its own
// layer pass, asking them for hits and presses, passing changes, erasing and refreshing on, and
// gathering their update areas into the pass.
// Promises: an erased group passes nothing on (it answers for its own bounds only); a group's
// members redraw what they recorded in their own update lists in the group's pass, and what they
// leave for everything to redraw joins the pass's areas.
#pragma once

#include <cstdint>

#include "presentation/display/dmlist.h"

// The group behaviour of a message for the group record `g` whose members are in `members` (a
// copy of the list header its class data keep). Messages no group shares go to the default
// handler. The group's own drawing, hit test, destruction and saving are its class's.
int32_t groupobj_proc(uint8_t* g, int message, DispMsgBlock* b, DisplayMemberList members);

// The union of the members' bounds (each asked with message 25); false when none has any.
bool groupobj_members_bounds(DisplayMemberList members, RECT* out);
