/*
 * Provides an install step that does nothing, so repeating it is harmless.
 */
#include "script/fn_families.h"
void fn_object_install() {}
