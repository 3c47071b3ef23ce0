/*
 * Defines an install function with an empty body, so calling it changes nothing.
 */
#include "script/fn_families.h"
void fn_char_install() {}
