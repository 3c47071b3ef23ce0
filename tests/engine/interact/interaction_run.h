// A piece whose root map "Main" holds the given icons, opened with the interactions installed and
// reset, and stepped until its flow is idle (at most 200 steps); the interactions are reset again
// when it closes.
#pragma once

#include <utility>
#include <vector>

#include "../open_piece.h"
#include "engine/interact/interact.h"
#include "engine/kernel/flow.h"

inline PieceDescription main_map(std::vector<PieceIcon> children) {
  PieceDescription d;
  d.root = icon(kKindMap, "Main", std::move(children));
  return d;
}

class InteractionRun : public OpenPiece {
 public:
  InteractionRun(std::vector<PieceIcon> children, const char* prefix)
      : OpenPiece(main_map(std::move(children)), prefix, [] {
          interact_install();
          interact_reset();
        }, interact_reset) {
    if (!ok()) return;
    for (int i = 0; i < 200 && !flow_step(); ++i) {
    }
  }
};
