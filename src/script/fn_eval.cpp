/*
 * Gives callers an install function that returns at once, with no effect.
 */
#include "script/fn_families.h"
void fn_eval_install() {}
