// Graphics contexts of the host: plug-ins draw through them into the program's device contexts.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

namespace plux {

// A context for a device context (and its window, 0 for none): not owned, fixed.
VuxResult vux_gc_create(uint32_t dc, uint32_t window, void** out);
// A context of a window's own device context (kind 1, owned, fixed).
VuxResult gc_for_window_dc(uint32_t window, VuxGraphicsContext** out);
uint32_t gc_data_size();
VuxResult gc_init(VuxClassInstance* inst);
void gc_term(VuxClassInstance* inst);
const void* host_gc_ops();
const void* host_gc_setup_ops();
const void* host_masks_ops();

}  // namespace plux
