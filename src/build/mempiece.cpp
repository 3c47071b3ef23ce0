// The in-memory piece of the tools and tests (see mempiece.h).
#include "build/mempiece.h"

#include <string>
#include <utility>
#include <vector>

#include "script/vars/varstore.h"
#include "script/vars/uservar.h"
#include "storage/nodes/world.h"
#include "storage/records/urec.h"
#include "storage/records/recmgr.h"
#include "storage/nodes/nodeprop.h"
#include "foundation/taglist.h"
// ---- the memory piece of tools and tests (mempiece.h) --------------
// The piece lives in record slot 1 as a memory-only file with its own declarations and icons,
// beside memory-only user records; every reset starts both afresh.
#include "script/vars/var_module.h"
#include "build/piecebuild.h"
#include "storage/records/recopen.h"

namespace {

struct MemPiece {
  bool open = false;
  std::vector<std::pair<int32_t, std::string>> icons;
  uint8_t var_resume[kVarResumeSize] = {};
  uint8_t track_resume[kTrackResumeSize] = {};
};
MemPiece g_mp;

void mem_piece_close() {
  ModuleRequest purge{kModPurge, 0, nullptr};
  var_module_handler(&purge);
  track_module_handler(&purge);
  world_release(1);
  (void)rec_file_close(1);
  g_mp.open = false;
}

void mem_piece_open() {
  static bool tables = false;
  if (!tables) tables = record_tables_alloc() != 0;
  world_init();
  if (!urec_slot) (void)urec_open(nullptr);
  RecordOpenRequest r;
  r.slot = 1;
  r.flags = kOpenWritable;
  r.kind = kKindPiece;
  if (rec_file_open(r) != 0) return;
  PieceDescription d;
  d.root.type = 6;
  d.root.title = "Piece";
  for (const auto& [id, title] : g_mp.icons) {
    PieceIcon i;
    i.number = static_cast<uint16_t>(id & 0xFFFF);
    i.type = 8;
    i.title = title;
    d.root.children.push_back(i);
  }
  std::string err;
  if (piece_write_records(d, 1, &err) != 0 || world_open(1) != 0) return;
  vars_set_current_piece_slot(1);
  ModuleRequest v{kModFresh, 0, g_mp.var_resume};
  ModuleRequest t{kModFresh, 0, g_mp.track_resume};
  (void)var_module_handler(&v);
  (void)track_module_handler(&t);
  g_mp.open = true;
}

void mem_piece_ensure() {
  if (!g_mp.open) mem_piece_open();
}

}  // namespace

void memvars_reset() {
  if (g_mp.open) mem_piece_close();
  g_mp.icons.clear();
  mem_piece_open();
}

// Every icon of the memory piece carries its own initial value for every declared variable, so
// that var@icon can be read and assigned for any of them.
static void mem_icon_initials(int id) {
  ExprValue raw;
  if (!var_initial_value(kMemPieceContext, id, &raw)) return;
  for (const auto& icon : g_mp.icons) {
    NodeId node = static_cast<NodeId>(icon.first);
    MemHandle h = node_prop_to_handle(node, kPropIconInitials);
    if (h == kTagNoMemory) return;
    if (!h) h = taglist_new();
    if (!h || !taglist_put(&h, static_cast<uint16_t>(id), raw.b, 16, false) ||
        node_prop_set_data(node, kPropIconInitials, mem_addr(h), taglist_size(mem_addr(h), mem_handle_size(h))) != 0) {
      if (h) mem_free_handle(h);
      return;
    }
    mem_free_handle(h);
  }
}

int memvars_declare(const char* name, const ExprValue* initial) {
  mem_piece_ensure();
  int id = var_decl_add(1, name, initial);
  if (id) mem_icon_initials(id);
  return id;
}

int memvars_declare_runtime(const char* name) {
  mem_piece_ensure();
  return dynvar_declare(name, kMemPieceContext);
}

void memvars_add_icon(int32_t icon, const char* title) {
  mem_piece_ensure();
  // Icons are part of the node database: the piece is rebuilt with its declarations.
  struct Decl {
    std::string name;
    ExprValue initial;
  };
  std::vector<Decl> decls;
  var_for_each_decl(kMemPieceContext, [](void* d, int id, const char* name) {
    Decl x{name, {}};
    var_initial_get(kMemPieceContext, id, &x.initial);
    static_cast<std::vector<Decl>*>(d)->push_back(x);
    return 1;
  }, &decls);
  if ((icon & 0xFFFF) >= 7) g_mp.icons.emplace_back(icon, title ? title : "");
  mem_piece_close();
  mem_piece_open();
  for (Decl& x : decls) {
    if (int id = var_decl_add(1, x.name.c_str(), &x.initial)) mem_icon_initials(id);
    value_free(&x.initial);
  }
}

int memvars_find(const char* name) {
  mem_piece_ensure();
  int id = var_find_decl(kMemPieceContext, name);
  return id ? id : dynvar_find(kMemPieceContext, name);
}
