// Graphics contexts of the host: plug-ins draw through them into the program's device contexts.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

namespace plux {

// A context for a device context (and its window, 0 for none): not owned, fixed.
VuxResult vux_gc_create(uint32_t dc, uint32_t window, void** out);
uint32_t gc_data_size();
VuxResult gc_init(VuxClassInstance* inst);
void gc_term(VuxClassInstance* inst);
const void* host_gc_ops();
const void* host_gc_setup_ops();

}  // namespace plux
