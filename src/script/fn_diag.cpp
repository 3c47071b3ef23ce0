/*
 * Supplies an install call that does no work and touches no state.
 */
#include "script/fn_families.h"
void fn_diag_install() {}
