// What the script needs before the wizard link's tests call functions by id: the locale's
// separators, the symbol dictionary, the container registry, the function table with its
// handlers, and a piece of variables in memory (kMemPieceContext).
#pragma once

#include <gtest/gtest.h>

#include "build/mempiece.h"
#include "foundation/locale.h"
#include "script/functions/fn_families.h"
#include "script/functions/sysfn.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"

inline void script_calls_begin() {
  locale_set_separators('.', ',', ',');
  ASSERT_EQ(symdict_create(), 0);
  list_registry_init();
  sysfn_table_build();
  memvars_reset();
  if (!sysfn_has_handler(sysfn_lookup("CharCount"))) sysfn_install_families();
}
