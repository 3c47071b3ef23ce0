// Start-up of the script language (see script_init.h).
#include "script/script_init.h"

#include <string>

#include "foundation/services.h"
#include "foundation/taglist.h"
#include "script/lang/expr.h"
#include "script/vars/uservar.h"
#include "script/vars/varstore.h"
#include "script/lang/listval.h"
#include "script/functions/sysfn.h"
#include "script/lang/symdict.h"
#include "script/functions/sysvar.h"
#include "script/vars/track.h"
#include "storage/nodes/nodeprop.h"
#include "storage/records/swap.h"

namespace {
// Code blocks kept in icon properties: converted in place between byte orders (direction 1
// incoming, 0 outgoing).
int32_t swap_code_block(uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) {
  return code_swap(data, length, direction == 1);
}
// Watch blocks kept in icon properties.
int32_t swap_watch_block(uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) {
  return tracking_block_swap(data, length, direction);
}

// The text as a text literal of the language: quotes, backslashes, tabs and line ends escaped,
// so that no character of it (a path's "\n", say) reads as anything but itself.
std::string text_literal(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(*p);
    }
  }
  out.push_back('"');
  return out;
}

int property_store_text(int32_t icon, int property, const char* text) {
  if (icon <= 0 || property <= 0 || property > 0xFFFF - 2000 || !text) return 1;
  MemHandle code;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  if (expr_compile(icon, text_literal(text).c_str(), &code, &size, kModeExpression, 0, 0, 0, &pos, &len) != 0 ||
      !code) {
    if (code) mem_free_handle(code);
    return 1;
  }
  const auto* bytes = mem_addr_as<const uint8_t>(code);
  int32_t r = bytes ? node_prop_set_data(NodeId(uint32_t(icon)), uint16_t(property), bytes, size) : 1;
  mem_free_handle(code);
  if (r != 0) return 1;
  MemHandle list = node_prop_copy(NodeId(uint32_t(icon)));
  if (!list) return 1;
  taglist_delete(list, uint16_t(property + 2000));
  r = node_prop_store(NodeId(uint32_t(icon)), list);
  taglist_free(list);
  return r == 0 ? 0 : 1;
}
}  // namespace

void script_converters_install() {
  ScriptServices s = script_services();
  s.swap_code_block = swap_code_block;
  s.swap_tracking_block = swap_watch_block;
  services_install(s);
}

void script_services_install() {
  ScriptServices s;
  s.swap_code_block = swap_code_block;
  s.swap_tracking_block = swap_watch_block;
  s.current_piece_slot = vars_current_piece_slot;
  s.varindex_load = varindex_load;
  s.varindex_drop = varindex_drop;
  s.property_store_text = property_store_text;
  services_install(s);
}

int script_init() {
  script_services_install();
  return symdict_create() == 0 && list_registry_init() && sysfn_table_build() && sysvar_table_build();
}
