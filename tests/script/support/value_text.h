// Test support shared by the script-language tests: the text form of a value, as the checks
// compare it (a text as it stands, a container in its list form).
#pragma once

#include <string>

#include "script/lang/listval.h"
#include "script/lang/value.h"

inline std::string value_text_form(const ExprValue* v) {
  if (value_is_container(v)) {
    std::string s;
    list_value_text(v, &s, TextFormArgs{1, 0, 0, 0});
    return s;
  }
  ExprValue c;
  if (value_copy(&c, v)) return "<oom>";
  value_convert(&c, VT_TEXT);
  std::string s;
  {
    TextLock t(&c);
    s = t.get();
  }
  value_free(&c);
  return s;
}
