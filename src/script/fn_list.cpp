/*
 * The install function here is empty, so when it is called doesn't matter.
 */
#include "script/fn_families.h"
void fn_list_install() {}
