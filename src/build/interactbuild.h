// The piece builder's part for interactions and motion: the event selections of event responses
// (tagged properties 77 by sender name and 78 by sprite icon) and the dependency lists of motion
// icons' expressions, so that a perpetual motion follows the variables its expressions read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/piecebuild.h"

// One selection: the sender (a name, or a sprite icon's number when `icon` is nonzero) and the
// event names it takes (none: every event of the sender).
struct PieceEventSelection {
  std::string sender;
  uint16_t icon = 0;
  std::vector<std::string> events;
};

// Adds the selections to the response as properties 77 (those by name) and 78 (those by icon):
// each a tagged list whose entries 1, 2, ... are tagged lists {1 the sender, 2.. the event names}.
// False (with `error` set) when a list would not fit a property or a name holds a NUL character.
bool piece_event_selections(const std::vector<PieceEventSelection>& list, PieceIcon* icon, std::string* error);

// Marks a motion icon's expressions (time, layer, move-while and the target, start and end
// values) watched: each gets its dependency list beside it.
void piece_motion_dependencies(PieceIcon* icon);
// Marks a movie icon's range, rate, count, condition, layer and file expressions (1014-1019, 1044,
// 1700) watched: a perpetual movie follows their changes.
void piece_movie_dependencies(PieceIcon* icon);
// Marks a response's active-if, condition and area expressions (1008, 1011, 1040-1043) watched,
// so that the player follows their changes.
void piece_response_dependencies(PieceIcon* icon);
