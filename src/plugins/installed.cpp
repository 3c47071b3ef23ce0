// The text list of the installed sprite plug-ins (see installed.h).
#include "plugins/installed.h"

#include <cstring>

#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/runtime.h"
#include "script/lang/symbols_bridge.h"

namespace plux {

namespace {

// Longest type name put into the list. The buffer for it has two places more, for a leading '#'
// and the ending zero.
constexpr int kSymbolMax = 511;

std::string display_name(VuxDictionary* registration) {
  Dict* d = dict_of(registration);
  DictEntry* e = d ? dict_find(d, "displayNameString") : nullptr;
  if (!e || e->kind != VUX_KIND_TEXT) return std::string();
  const char* t = static_cast<const char*>(dict_entry_data(*e));
  // The entry's length bounds the scan, so text without an ending zero is not read past its block;
  // a zero inside it ends the name early.
  return t ? std::string(t, strnlen(t, e->length)) : std::string();
}

std::string file_name(VuxDictionary* file) {
  char path[512] = {};
  if (!file || vux_plux_file_path(file, path, sizeof path) != VUX_OK) return std::string();
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

}  // namespace

std::string plux_installed_list() {
  std::string out;
  out.reserve(1024);
  for (int32_t i = 0; const AssetTypeRecord* t = asset_type_at(i); ++i) {
    if (t->actor_type != 1) continue;
    char name[kSymbolMax + 2] = {};
    if (symbol_name(t->symbol, name, sizeof name) <= 0) continue;
    const char* bare = name[0] == '#' ? name + 1 : name;
    const std::string display = display_name(t->registration), file = file_name(t->file);
    out += std::string(bare).substr(0, kSymbolMax) + "\r";
    out += "    " + (display.empty() ? std::string("???") : display) + "\r";
    out += "    " + (file.empty() ? std::string("???") : file) + "\r";
    out += std::string("    ") + (t->local ? "local" : "global") + "\r";
  }
  return out;
}

}  // namespace plux
