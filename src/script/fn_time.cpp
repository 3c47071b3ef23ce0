/*
 * Holds one empty install function; it takes nothing, returns nothing and cannot fail.
 */
#include "script/fn_families.h"
void fn_time_install() {}
