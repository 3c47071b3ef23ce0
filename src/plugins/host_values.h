// Values of plug-ins and their conversion to and from the script's values.
//
// Owns: the float blocks given to plug-ins (a payload that is not one of them is refused).
// Promises: a string value's text must end inside its block, a container's number must name a
// live container of its kind, else the conversion fails with VUX_E_NOT_FOUND and nothing is read.
#pragma once

#include <q5w/plux.h>

#include "script/lang/value.h"

namespace plux {

// consume: the storage or reference moves across (the source is left void or cleared).
VuxResult vux_value_to_internal(VuxValue* vux, ExprValue* out, bool consume);
VuxResult vux_value_from_internal(ExprValue* v, VuxValue* out, bool consume);
void vux_value_clear(VuxValue* v);
VuxResult vux_value_release(VuxValue* v);
VuxResult vux_value_add_ref(VuxValue* v);
int32_t vux_type_code(const VuxValue* v);
// The value's text form; the number of characters written.
int vux_value_to_text(char* buffer, int size, const VuxValue* v);

const void* host_values_ops();
const void* host_values2_ops();
const void* host_lists_ops();
const void* host_linear_list_ops();
const void* host_prop_list_ops();

}  // namespace plux
