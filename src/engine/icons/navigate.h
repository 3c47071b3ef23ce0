// Navigate icons and the page history: moving the flow between the pages of frameworks (to a
// given page, next, previous, first, last, back through the history, to a page computed by an
// expression, out of the framework).
//
// Owns: the navigation record read from a navigate icon's flags and target, the page history
// (at most 100 pages with a back position, saved in the user records through module slot 21),
// and the navigate executor. Promises: a history read back from the user records is checked
// (count and back position within the array, every page an icon of the piece) before it is used;
// anything else starts an empty history.
#pragma once

#include <cstdint>

#include "engine/kernel/flow.h"
#include "foundation/services.h"

enum NavKind : int16_t {
  kNavPage = 0, kNavNext = 1, kNavPrevious = 2, kNavFirst = 3, kNavLast = 4, kNavExit = 5, kNavBack = 6,
  kNavRecent = 7, kNavFind = 8, kNavCalculated = 9,
};


inline constexpr int kHistoryCapacity = 100;
inline constexpr int kHistoryBlockBytes = 22;

// The nearest enclosing framework, and the page of a framework that holds the icon (0 when none).
int32_t node_find_framework(int32_t icon);
int32_t node_find_framework_page(int32_t icon);
int32_t nav_link_target(int32_t icon);
// 1 when the icon describes a link (a kind other than 0, or a target).
int nav_link_of_icon(int32_t icon, NavLink* out);
// 1 when the flow moved.
int navigate_to(const NavLink& link);
void navigate_page(int32_t page, bool call, bool back);

// The page history.
void history_page_entered(int32_t page, int flags);
int history_add(int32_t page);
// The page n steps back from the newest (1 = newest), 0 outside.
int32_t history_page_at(int n);
int32_t history_back();
void history_clear();
// Empties the history (PurgePageHistory); an open Recent Pages window shows it.
void history_purge();
int history_count();
int history_module(ModuleRequest* req);  // slot 21

int32_t navigate_exec(const FlowMessage& m);
// Installs the navigate executor and the history module.
void navigate_register();
// Fills the engine's navigation and search fields.
void navigate_services_fill(EngineServices* s);
