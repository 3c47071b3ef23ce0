// Building a piece or library file from a description held in memory.
//
// Invariants: numbering, record order and every byte written depend only on the description.
#include "build/piecebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "foundation/hashtbl.h"
#include "foundation/le_bytes.h"
#include "platform/win32/text.h"
#include "script/lang/expr.h"
#include "script/vars/uservar.h"
#include "build/otherorder.h"
#include "build/searchbuild.h"
#include "presentation/text/hyperlink.h"
#include "storage/records/fieldgrp.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/recopen.h"
#include "storage/records/recspace.h"
#include "storage/nodes/library.h"
#include "storage/nodes/world.h"

namespace {

// One icon of the tree with its links turned into numbers, where 0 means none. The icon pointer
// refers into the description, which must therefore outlive the map. In `first`, index 2 is for
// children, 3 for the entry pane and 4 for the exit pane; 0 and 1 stay unused.
struct FlatIcon {
  const PieceIcon* icon;
  uint16_t number;
  uint16_t parent;
  uint16_t next;
  uint16_t first[5];  // first child of lists 2, 3, 4
};

// Turns the icon tree into a map by number. collect_explicit has to run over the whole tree before
// add, or an automatic number could take one that a later icon asks for.
struct Flattener {
  std::set<uint16_t> taken;
  uint16_t next_auto = 7;
  std::map<uint16_t, FlatIcon> flat;
  std::string error;

  void collect_explicit(const PieceIcon& i) {
    if (i.number) taken.insert(i.number);
    for (auto* list : {&i.children, &i.entry_pane, &i.exit_pane})
      for (const auto& c : *list) collect_explicit(c);
  }
  uint16_t assign(const PieceIcon& i) {
    // An explicit number is returned unchecked; add notices when it is already in use. For the
    // others taken numbers are skipped: with 7 and 8 given explicitly, the first automatic one is
    // 9.
    if (i.number) return i.number;
    while (taken.count(next_auto)) ++next_auto;
    taken.insert(next_auto);
    return next_auto++;
  }
  // Goes depth first, so an icon's descendants are numbered before its next sibling. Under a root,
  // A with one child B, followed by C, gives A 7, B 8 and C 9. Changing the walk would change the
  // numbers in built files.
  void add(const PieceIcon& i, uint16_t number, uint16_t parent) {
    if (flat.count(number)) {
      error = "icon number " + std::to_string(number) + " is used twice";
      return;
    }
    flat[number] = FlatIcon{&i, number, parent, 0, {0, 0, 0, 0, 0}};
    int list = 2;
    for (auto* kids : {&i.children, &i.entry_pane, &i.exit_pane}) {
      uint16_t prev = 0;
      for (const auto& c : *kids) {
        const uint16_t n = assign(c);
        // The first icon of a list is entered in its parent, later ones in the sibling before
        // them. Number 0 marks that there is no earlier sibling, which works because assign never
        // hands out 0 for a given number.
        if (prev) flat[prev].next = n;
        else flat[number].first[list] = n;
        add(c, n, number);
        if (!error.empty()) return;
        prev = n;
      }
      ++list;
    }
  }
};

void put16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>* v, uint32_t x) {
  put16(v, uint16_t(x));
  put16(v, uint16_t(x >> 16));
}

// A string pool block: {u32 0, u32 end, strings}; offsets of equal strings are shared.
struct PoolBuilder {
  // The pool starts with its 8-byte head, the end field already 8. Real strings therefore begin at
  // offset 8 or later, which leaves offset 0 free to mean the empty string.
  std::vector<uint8_t> bytes{0, 0, 0, 0, 8, 0, 0, 0};
  std::map<std::string, uint32_t> at;
  uint32_t add(const std::string& s) {
    if (s.empty()) return 0;
    auto it = at.find(s);
    if (it != at.end()) return it->second;
    const uint32_t off = uint32_t(bytes.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    // The end field is renewed after each addition. Adding "ab" to a new pool returns 8, fills
    // bytes 8 to 10 and sets the end to 11; adding "ab" again just returns 8.
    le::put32(bytes.data() + 4, uint32_t(bytes.size()));
    at[s] = off;
    return off;
  }
};

int32_t write_record(int slot, uint16_t number, int16_t type, const std::vector<uint8_t>& body) {
  MemHandle h = body.empty() ? mem_alloc_handle(0, kMemMoveZero) : mem_handle_from_bytes(body.data(), uint32_t(body.size()));
  if (!h) return kErrOutOfMemory;
  const RecordId id = rec_id(slot, number);
  const int32_t r = rec_write(id, type, h, uint32_t(body.size()));
  // After a failed write the handle still belongs to this function and is freed. After a
  // successful one it is left to the record store, and only the hold on the record is released.
  if (r != 0) {
    mem_free_handle(h);
    return r;
  }
  rec_release(id, 0);
  return 0;
}

int32_t write_new(int slot, int16_t type, const std::vector<uint8_t>& body, uint16_t* number) {
  *number = rec_free_number(rec_id(slot, 2));
  // The search for a free number starts at 2, keeping record 1 for the index that
  // piece_write_records writes near its end. A result of 0 means that no number is left.
  if (*number == 0) return kErrTooMany;
  return write_record(slot, *number, type, body);
}

// ---- user variables ------------------------------------------------------------------------------
constexpr int kMaxVarId = 0x2000;
constexpr int kMaxVarName = 40;
constexpr int16_t kDeclRecordType = 63;  // names, initial values and their long texts
constexpr uint8_t kTypeText = 0, kTypeInteger = 1, kTypeReal = 2, kTypeExpression = 19, kTypeSymbol = 20;

// The 16 bytes of a stored initial value: byte 1 the type; an integer at 2, a real's 8 bytes at
// 2. A text (also an expression's or a symbol's): byte 2 its storage (0 inside the value, 2 a
// record of this file), byte 3 the platform its characters were written on (1), bytes 4-7 its
// size with the NUL, then the characters and the NUL (8-15) or the record's number (8-9; the
// file slot at 10-11 is filled in when the value is loaded).
int32_t stored_value(int slot, const PieceValue& v, uint8_t out[16], std::string* error) {
  // Clearing all 16 bytes first keeps unused ones at 0, so equal descriptions give equal files. It
  // also makes storage 0, the inline form, the default.
  std::memset(out, 0, 16);
  switch (v.kind) {
    case PieceValue::kZero: out[1] = kTypeInteger; return 0;
    case PieceValue::kInteger:
      out[1] = kTypeInteger;
      le::put32(out + 2, uint32_t(v.integer));
      return 0;
    case PieceValue::kReal: {
      uint64_t bits;
      // Copies the bit pattern of the double, then writes its low half at byte 2 and its high half
      // at byte 6. For 1.0 bytes 2 to 7 are 0, byte 8 is F0 and byte 9 is 3F.
      std::memcpy(&bits, &v.real, 8);
      out[1] = kTypeReal;
      le::put32(out + 2, uint32_t(bits));
      le::put32(out + 6, uint32_t(bits >> 32));
      return 0;
    }
    case PieceValue::kText: out[1] = kTypeText; break;
    case PieceValue::kExpression: out[1] = kTypeExpression; break;
    case PieceValue::kSymbol: out[1] = kTypeSymbol; break;
  }
  // The stored text ends with a NUL, so one in the middle would cut it short for a reader that
  // looks for the end.
  if (v.text.find('\0') != std::string::npos) {
    *error = "a text of a variable holds a NUL character";
    return kErrOperationFailed;
  }
  const uint32_t size = uint32_t(v.text.size() + 1);
  out[3] = 1;
  le::put32(out + 4, size);
  // The size includes the NUL, so texts of up to 7 characters stay inside the value and one of 8
  // characters already gets a record.
  if (size <= 8) {
    std::memcpy(out + 8, v.text.c_str(), size);
    return 0;
  }
  std::vector<uint8_t> body(v.text.begin(), v.text.end());
  body.push_back(0);
  uint16_t n = 0;
  // The record number is needed for the value, so the long text is written at once. The order in
  // which values are converted thus decides their record numbers.
  if (const int32_t r = write_new(slot, kDeclRecordType, body, &n)) return r;
  out[2] = 2;
  le::put16(out + 8, n);
  return 0;
}

// The ids of the declarations (explicit ones kept, the others numbered upward from 1), checked.
int32_t number_variables(const std::vector<PieceVariable>& vars, std::vector<uint16_t>* ids, std::string* error) {
  std::set<uint16_t> taken;
  for (const auto& v : vars) {
    // An id of 0 asks for an automatic one and is not entered in the set, so any number of
    // variables may leave it out. All explicit ids are gathered before the second pass hands out
    // the rest.
    if (v.id > kMaxVarId || (v.id && !taken.insert(v.id).second)) {
      *error = "variable id " + std::to_string(v.id) + " is out of range or used twice";
      return kErrOperationFailed;
    }
  }
  uint16_t next = 1;
  for (size_t i = 0; i < vars.size(); ++i) {
    const PieceVariable& v = vars[i];
    if (v.name.empty() || v.name.size() > size_t(kMaxVarName) || v.name.find('\0') != std::string::npos) {
      *error = "variable name \"" + v.name + "\" is empty or longer than 40 characters";
      return kErrOperationFailed;
    }
    // Variables named "%" may occur repeatedly; they are also left out of the name index and
    // cannot be given initial values by an icon. Other names are compared with var_names_equal, so
    // names it treats as equal count as one.
    for (size_t j = 0; j < i && v.name != "%"; ++j) {
      if (vars[j].name != "%" && var_names_equal(vars[j].name.c_str(), v.name.c_str())) {
        *error = "variable \"" + v.name + "\" is declared twice";
        return kErrOperationFailed;
      }
    }
    uint16_t id = v.id;
    if (!id) {
      while (taken.count(next)) ++next;
      if (next > kMaxVarId) {
        *error = "too many variables";
        return kErrTooMany;
      }
      // With ids 1 and 3 given explicitly, the variables without one get 2, then 4.
      id = next;
      taken.insert(next++);
    }
    // The ids are in the order of the declarations; the writers below pair ids[i] with vars[i] by
    // position.
    ids->push_back(id);
  }
  return 0;
}

// The name index: a hash table of the upper-cased names (cut to 40 characters) to their ids,
// made with the same table the program fills when a file has none.
int32_t write_variable_index(int slot, const std::vector<PieceVariable>& vars, const std::vector<uint16_t>& ids,
                             uint16_t* number) {
  uint32_t live = 0;
  for (const auto& v : vars) live += v.name != "%";
  HashTbl t{};
  // The table is made for at least one entry, even when all the variables are named "%" and
  // nothing will be inserted.
  if (!hashtbl_init(&t, live ? live : 1)) return kErrOutOfMemory;
  for (size_t i = 0; i < vars.size(); ++i) {
    if (vars[i].name == "%") continue;
    std::string key = vars[i].name;
    CharUpperBuffA(key.data(), DWORD(key.size()));
    if (!hashtbl_insert(&t, key.c_str(), ids[i])) {
      hashtbl_free(&t);
      return kErrTooMany;
    }
  }
  const uint8_t* p = static_cast<const uint8_t*>(mem_addr(t.block));
  // The slots are copied out as they stand while the table still exists, since hashtbl_free comes
  // before the record is written.
  std::vector<uint8_t> body(p, p + hashtbl_slot_bytes(uint32_t(t.size)));
  hashtbl_free(&t);
  return write_new(slot, -1, body, number);
}

// Long texts first (each in the order its value is given), then the names record (word 10), the initial-values record (word 12) and
// the name index (word 35); an icon's own initial values become its property 87 in `initials`.
int32_t write_variables(const PieceDescription& d, const std::map<uint16_t, FlatIcon>& flat, int slot,
                        std::vector<uint16_t>* index, std::map<uint16_t, std::vector<uint8_t>>* initials,
                        std::string* error) {
  std::vector<uint16_t> ids;
  if (const int32_t r = number_variables(d.variables, &ids, error)) return r;
  // The values of the declarations are converted before those of the icons, and both before the
  // names record. Record numbers are handed out in this order, so moving a step renumbers the
  // records of a built file.
  std::vector<std::array<uint8_t, 16>> values(d.variables.size());
  for (size_t i = 0; i < d.variables.size(); ++i)
    if (const int32_t r = stored_value(slot, d.variables[i].initial, values[i].data(), error)) return r;
  for (const auto& [number, fi] : flat) {
    if (fi.icon->initials.empty()) continue;
    std::vector<uint8_t> list;
    std::set<uint16_t> seen;
    for (const auto& [name, value] : fi.icon->initials) {
      size_t k = 0;
      while (k < d.variables.size() &&
             (d.variables[k].name == "%" || !var_names_equal(d.variables[k].name.c_str(), name.c_str())))
        ++k;
      // Repeats are found by id rather than by spelling, so two spellings that var_names_equal
      // accepts as the same variable are refused as well.
      if (k == d.variables.size() || !seen.insert(ids[k]).second) {
        *error = "icon " + std::to_string(number) + ": variable \"" + name + "\" is not declared or given twice";
        return kErrOperationFailed;
      }
      uint8_t v[16];
      if (const int32_t r = stored_value(slot, value, v, error)) return r;
      // Each entry is the variable's id, the length 16 and the 16 value bytes, 20 bytes in all.
      // The closing zero word makes a list of two variables 42 bytes long.
      put16(&list, ids[k]);
      put16(&list, 16);
      list.insert(list.end(), v, v + 16);
    }
    put16(&list, 0);
    (*initials)[number] = std::move(list);
  }
  // The index words for variables then stay 0. An icon with initial values cannot get this far
  // without declarations, because its names would not have been found above.
  if (d.variables.empty()) return 0;
  const uint16_t names = rec_free_number(rec_id(slot, 2));
  if (!names) return kErrTooMany;
  for (size_t i = 0; i < d.variables.size(); ++i) {
    const std::string& n = d.variables[i].name;
    if (const int32_t r = fg_set_block(rec_id(slot, names), kDeclRecordType, ids[i], n.c_str(), uint32_t(n.size() + 1)))
      return r;
  }
  rec_release(rec_id(slot, names), 0);
  // Asked for only now, after the names record exists. Two requests made in a row before any
  // writing could return the same number twice.
  const uint16_t inits = rec_free_number(rec_id(slot, 2));
  if (!inits) return kErrTooMany;
  for (size_t i = 0; i < d.variables.size(); ++i)
    if (const int32_t r = fg_set_block(rec_id(slot, inits), kDeclRecordType, ids[i], values[i].data(), 16)) return r;
  rec_release(rec_id(slot, inits), 0);
  (*index)[size_t(kIdxVarNames)] = names;
  (*index)[size_t(kIdxVarInitials)] = inits;
  if (d.variable_index) return write_variable_index(slot, d.variables, ids, &(*index)[size_t(kIdxVarIndex)]);
  return 0;
}

// ---- property blocks and compiled code -------------------------------------------------------------
using CodeBlocks = std::map<uint16_t, std::vector<std::vector<uint8_t>>>;  // by icon, in the order of its code

void put_entry(std::vector<uint8_t>* list, uint16_t tag, const std::vector<uint8_t>& data) {
  put16(list, tag);
  // The length word gives the true size, without the padding byte that keeps the next entry on an
  // even offset. Three bytes of data take 2 + 2 + 3 + 1 = 8 bytes with a length of 3.
  put16(list, uint16_t(data.size()));
  list->insert(list->end(), data.begin(), data.end());
  if (data.size() & 1) list->push_back(0);
}

// The tagged list of one icon: its properties, its compiled code (when `code` is given) and its
// own initial values; empty when it has none of them.
int32_t icon_list(uint16_t n, const PieceIcon& ic, const std::vector<uint8_t>* own,
                  const std::vector<std::vector<uint8_t>>* code, std::vector<uint8_t>* list, std::string* error) {
  constexpr size_t kMaxEntry = 65498;
  std::set<uint16_t> code_tags;
  for (const PieceCode& c : ic.code) {
    // Refuses a code tag that is 0, that is the property for own initial values, or that another
    // code or property of the icon uses. This runs even when no compiled code is passed, so a
    // clash already shows in the first pass, before anything is compiled.
    const bool clash = c.tag == 0 || c.tag == kPropIconInitials || !code_tags.insert(c.tag).second ||
                       std::any_of(ic.props.begin(), ic.props.end(), [&](const auto& p) { return p.first == c.tag; });
    if (clash) {
      *error = "icon " + std::to_string(n) + " gives property " + std::to_string(c.tag) + " twice";
      return kErrOperationFailed;
    }
  }
  // An icon with nothing to store adds no bytes, not even the closing zero, so its start and the
  // next one in prop_block's table are equal.
  if (ic.props.empty() && !own && (!code || code->empty())) return 0;
  for (const auto& [tag, data] : ic.props) {
    // Tag 0 closes a list, so a property with that tag would hide everything after it.
    if (tag == 0 || data.empty()) continue;
    if (data.size() > kMaxEntry) {
      *error = "icon " + std::to_string(n) + ": property " + std::to_string(tag) + " is longer than 65498 bytes";
      return kErrTooMany;
    }
    if (own && tag == kPropIconInitials) {
      *error = "icon " + std::to_string(n) + " gives property 87 and its own variables";
      return kErrOperationFailed;
    }
    put_entry(list, tag, data);
  }
  if (code) {
    // Block k belongs to the k-th code of the icon, the order in which compile_code appended them.
    for (size_t k = 0; k < code->size() && k < ic.code.size(); ++k) {
      put_entry(list, ic.code[k].tag, (*code)[k]);
      // Watched code gets a second entry under its tag plus 2000, holding the dependencies taken
      // from the compiled block: code under tag 30 is accompanied by tag 2030.
      if (ic.code[k].watched) put_entry(list, uint16_t(ic.code[k].tag + 2000), text_code_dependencies((*code)[k]));
    }
  }
  if (own) {
    if (own->size() > kMaxEntry) {
      *error = "icon " + std::to_string(n) + " has too many variables of its own";
      return kErrTooMany;
    }
    put_entry(list, kPropIconInitials, *own);
  }
  put16(list, 0);
  return 0;
}

// The property block of node block b: a table of 257 offsets, then the icons' lists.
int32_t prop_block(const std::map<uint16_t, FlatIcon>& flat, int b,
                   const std::map<uint16_t, std::vector<uint8_t>>& initials, const CodeBlocks& code,
                   std::vector<uint8_t>* pb, std::string* error) {
  std::vector<uint8_t> lists;
  // There is one start more than there are icons, so the list of icon i runs from start i to start
  // i + 1 for the last one too.
  std::vector<uint32_t> starts(257, 0);
  for (int i = 0; i < 256; ++i) {
    const uint16_t n = uint16_t(b * 256 + i);
    starts[size_t(i)] = uint32_t(lists.size());
    auto it = flat.find(n);
    if (it == flat.end() || n == 0) continue;
    auto own = initials.find(n);
    auto blocks = code.find(n);
    if (const int32_t r = icon_list(n, *it->second.icon, own == initials.end() ? nullptr : &own->second,
                                    blocks == code.end() ? nullptr : &blocks->second, &lists, error))
      return r;
  }
  starts[256] = uint32_t(lists.size());
  const uint32_t table = 257 * 4;
  pb->clear();
  // The starts were counted from the first list. Adding the table's 1028 bytes makes them offsets
  // from the beginning of the block, so the first list is at 1028.
  for (uint32_t s : starts) put32(pb, s + table);
  pb->insert(pb->end(), lists.begin(), lists.end());
  return 0;
}

// The language's line end is CR LF; a bare LF of a description becomes one.
std::string with_line_ends(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only an LF without a CR before it gets one, so "a\nb" gains a byte while text that already
    // has CR LF comes through unchanged.
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
    out.push_back(s[i]);
  }
  return out;
}

// Compiles every icon's code, each for its own icon (its file's slot and its number), with "."
// as decimal separator and "," as list separator; a calculation compiles with the
// calculation-icon flag set, an expression with it clear. The world of the slot is opened for
// the compile and released again.
int32_t compile_code(const std::map<uint16_t, FlatIcon>& flat, int slot, CodeBlocks* out, std::string* error) {
  // A piece without code needs no world, so it returns before opening one.
  if (std::none_of(flat.begin(), flat.end(), [](const auto& e) { return !e.second.icon->code.empty(); })) return 0;
  // The slot's world must not be open yet, because this function releases it at the end and would
  // otherwise take it away from whoever opened it.
  if (!world_entry(slot) || world_is_open(slot) || world_attach(slot) != 0) {
    *error = "the piece cannot be opened to compile its code";
    return kErrOperationFailed;
  }
  int32_t r = 0;
  for (const auto& [number, fi] : flat) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const PieceCode& c : fi.icon->code) {
      const std::string source = with_line_ends(c.source);
      const std::string what = c.calculation ? "calculation" : "expression";
      std::string at = "icon " + std::to_string(number) + " \"" + fi.icon->title + "\"";
      if (c.line > 0) at += " (line " + std::to_string(c.line) + ")";
      if (source.find('\0') != std::string::npos) {
        *error = at + ": the " + what + " holds a NUL character";
        r = kErrOperationFailed;
        break;
      }
      MemHandle h{};
      uint32_t size = 0;
      int32_t pos = 0, len = 0;
      // Packs the slot into the upper half and the icon's number into the lower: slot 21 and icon
      // 7 give 0x00150007.
      const int32_t context = int32_t(uint32_t(slot) << 16 | number);
      const int before = expr_set_calc_icon_flag(c.calculation ? 1 : 0);
      const int e = expr_compile(context, source.c_str(), &h, &size, c.calculation ? kModeCalculation : kModeExpression,
                                 '.', ',', 0, &pos, &len);
      // Put back before the result is looked at, so the flag is as it was on the error path too.
      expr_set_calc_icon_flag(before);
      if (e) {
        std::string text;
        if (MemHandle m = expr_error_text(e, source.c_str(), pos, len)) {
          text = static_cast<const char*>(mem_addr(m));
          mem_free_handle(m);
        }
        if (text.empty()) text = "error " + std::to_string(e);
        // The place of the error as line and column of the source.
        const size_t upto = std::min(source.size(), size_t(std::max(pos, 0)));
        // The search begins one character before the error, so that an error on a line end is
        // counted to the line it closes.
        const size_t line_start = upto ? source.rfind('\n', upto - 1) : std::string::npos;
        const long line = 1 + std::count(source.begin(), source.begin() + long(upto), '\n');
        const size_t column = upto - (line_start == std::string::npos ? 0 : line_start + 1) + 1;
        *error = at + ": the " + what + " does not compile (line " + std::to_string(line) + ", column " +
                 std::to_string(column) + " of its text): " + text;
        r = kErrOperationFailed;
        break;
      }
      const uint8_t* p = static_cast<const uint8_t*>(mem_addr(h));
      blocks.emplace_back(p, p + size);
      mem_free_handle(h);
    }
    // Leaves the loop instead of returning, so that the world is released and the libraries are
    // closed after an error as well.
    if (r) break;
    if (!blocks.empty()) (*out)[number] = std::move(blocks);
  }
  world_release(slot);
  // The world registered the libraries it lists; nothing plays them here.
  libraries_close_all();
  return r;
}

}  // namespace

// The word indexes and keyword lists of node block b (index words 96 + 4b and 97 + 4b).
static int32_t write_search_items(const std::map<uint16_t, FlatIcon>& flat, int b, int slot, std::vector<uint16_t>* index) {
  // Collects the icons of this block by their place in it, 0 to 255, in rising order because the
  // map is sorted. Node 0 is left out.
  std::vector<std::pair<int, const PieceIcon*>> icons;
  for (const auto& [n, fi] : flat)
    if (n / 256 == b && n) icons.emplace_back(n % 256, fi.icon);
  const SearchItemRecords items = search_item_records(icons);
  int32_t r = 0;
  const size_t word = size_t(kIconItemWordBase + 4 * b);
  // An index word is set only when there is something to store. Blocks whose words would lie
  // beyond the index record get no search records.
  if (!items.word_indexes.empty() && word < index->size()) r = write_new(slot, -1, items.word_indexes, &(*index)[word]);
  if (!r && !items.keywords.empty() && word + 1 < index->size())
    r = write_new(slot, -1, items.keywords, &(*index)[word + 1]);
  return r;
}

// Writes all records of the piece into an open slot and returns 0 or an error code. The order
// matters: given records claim their numbers first, the index follows once the other numbers are
// known, and code is compiled last against what has been written. Records written before an error
// are not removed here; piece_build closes the slot.
int32_t piece_write_records(const PieceDescription& d, int slot, std::string* error) {
  Flattener f;
  f.collect_explicit(d.root);
  const uint16_t root_number = d.library ? 2 : 1;
  PieceIcon hidden_root;  // a library's node 1
  if (d.library) {
    f.taken.insert(1);
    // In a library the description's root is node 2. Node 1 is an empty stand-alone icon, entered
    // by hand with no links to the rest.
    f.flat[1] = FlatIcon{&hidden_root, 1, 0, 0, {0, 0, 0, 0, 0}};
  }
  f.taken.insert(root_number);
  f.add(d.root, root_number, 0);
  if (!f.error.empty()) {
    *error = f.error;
    return kErrOperationFailed;
  }
  // Numbers need not be dense: the tables cover everything up to the highest number used, gaps
  // included. The limit allows 32767 as the highest.
  const uint32_t count = uint32_t(f.flat.rbegin()->first) + 1;
  if (count > 32768) {
    *error = "too many icons";
    return kErrTooMany;
  }
  std::set<uint16_t> raw_numbers;
  for (const auto& r : d.records) {
    // Given records are written before the others so that the search for free numbers passes over
    // them. Number 1 is refused because it belongs to the index.
    if (r.number < 2 || !raw_numbers.insert(r.number).second) {
      *error = "record number " + std::to_string(r.number) + " is reserved or used twice";
      return kErrOperationFailed;
    }
    const int32_t e = write_record(slot, r.number, r.type, r.body);
    if (e) return e;
  }

  PoolBuilder titles, names;
  std::vector<uint8_t> name_table(size_t(count) * 4, 0), hashes(size_t(count) * 2, 0);
  std::map<uint16_t, uint32_t> title_at;
  bool any_name = false;
  for (const auto& [n, fi] : f.flat) {
    const uint32_t off = titles.add(fi.icon->title);
    // An icon header has 22 bits for the title's offset, so offsets must stay below 4,194,304.
    if (off >= (1u << 22)) {
      *error = "titles too long";
      return kErrTooMany;
    }
    title_at[n] = off;
    // The hash table is indexed by icon number; an icon without a title keeps 0 there.
    if (off) le::put16(hashes.data() + n * 2, uint16_t(title_hash(fi.icon->title.c_str())));
    if (!fi.icon->name.empty()) {
      any_name = true;
      // The offset into the name pool sits in the upper three bytes of the entry: a first name at
      // offset 8 is stored as 0x800.
      le::put32(name_table.data() + n * 4, names.add(fi.icon->name) << 8);
    }
  }
  std::vector<uint16_t> index(kIndexRecordBytes / 2, 0);
  index[kIdxNodeCount] = uint16_t(count);
  // From here on each step runs only while r is 0, so the first error is the one returned and
  // nothing is written after it.
  int32_t r = write_new(slot, 2, titles.bytes, &index[kIdxTitlePool]);
  if (!r && any_name) r = write_new(slot, 4, name_table, &index[kIdxNameTable]);
  if (!r && any_name) r = write_new(slot, 2, names.bytes, &index[kIdxNamePool]);
  if (!r && d.title_hashes) r = write_new(slot, 28, hashes, &index[kIdxTitleHashes]);
  std::map<uint16_t, std::vector<uint8_t>> icon_initials;
  if (!r) r = write_variables(d, f.flat, slot, &index, &icon_initials, error);
  if (r) return r;

  for (int b = 0; b * 256 < int(count); ++b) {
    // The block opens with 256 16-bit offsets, 512 bytes, in which 0 means no icon at that place.
    // The first header therefore lies at 512.
    std::vector<uint8_t> hb(512, 0);
    bool any = false;
    for (int i = 0; i < 256; ++i) {
      const uint16_t n = uint16_t(b * 256 + i);
      auto it = f.flat.find(n);
      if (it == f.flat.end() || n == 0) continue;
      any = true;
      const FlatIcon& fi = it->second;
      const PieceIcon& ic = *fi.icon;
      le::put16(hb.data() + i * 2, uint16_t(hb.size()));
      const uint32_t off = title_at[n];
      // The title offset is split: its low 20 bits stay in place and its top two move to bits 22
      // and 23, round the two flags at 20 and 21. Offset 0x100008 with subtype 1, type 6 and clear
      // flags gives 0x61400008.
      const uint32_t word = (off & 0xFFFFF) | ((off & 0x300000) << 2) | (uint32_t(ic.flag20 & 1) << 20) |
                            (uint32_t(ic.flag21 & 1) << 21) | (uint32_t(ic.subtype & 0xF) << 24) |
                            (uint32_t(ic.type & 0xF) << 28);
      put32(&hb, word);
      put16(&hb, fi.parent);
      put16(&hb, fi.next);
      put16(&hb, fi.first[2]);
      std::vector<uint8_t> sub = ic.subtype_area;
      // The subtype area has a fixed length for each subtype, so the given bytes are cut or filled
      // up with zeros to fit. The type area below is only ever extended.
      sub.resize(kSubtypeAreaLength[ic.subtype & 0xF], 0);
      hb.insert(hb.end(), sub.begin(), sub.end());
      std::vector<uint8_t> ta = ic.type_area;
      if (ta.size() < kMinTypeArea) ta.resize(kMinTypeArea, 0);
      // For this type the first icons of the entry and exit panes go into the first four bytes of
      // the type area, replacing what the description put there.
      if (ic.type == 12) {
        if (ta.size() < 4) ta.resize(4, 0);
        le::put16(ta.data(), fi.first[3]);
        le::put16(ta.data() + 2, fi.first[4]);
      }
      if (!ic.picture.empty()) {
        if (ta.size() < 6) ta.resize(6, 0);
        uint16_t pic = 0;
        std::vector<uint8_t> picture = ic.picture;
        for (const PictureRecord& pr : ic.picture_records) {
          uint16_t bits = 0;
          // Bitmap records come before the picture because their numbers have to be written into
          // it. The change is made on a copy, as the description is constant.
          if ((r = write_new(slot, 53, pr.body, &bits)) != 0) return r;
          if (pr.id_at + 4 <= picture.size()) le::put32(picture.data() + pr.id_at, bits);
        }
        if ((r = write_new(slot, 52, picture, &pic)) != 0) return r;
        // Bytes 4 and 5 of the type area hold the number of the picture record, which is why the
        // area is grown to at least 6 bytes above.
        le::put16(ta.data() + 4, pic);
      }
      hb.insert(hb.end(), ta.begin(), ta.end());
      // The header offsets are 16-bit, so a block may not outgrow them.
      if (hb.size() > 0xFFFF) {
        *error = "too many icon headers in one block";
        return kErrTooMany;
      }
    }
    // Numbers can leave whole blocks empty. Such a block gets no records and its index words stay
    // 0.
    if (!any) continue;
    std::vector<uint8_t> pb;
    // No code is passed in this first round. The block must exist for the piece to be opened for
    // compiling, and is rewritten below if its icons turn out to hold code.
    r = prop_block(f.flat, b, icon_initials, {}, &pb, error);
    if (!r) r = write_new(slot, 36, hb, &index[size_t(idx_header_block(b))]);
    if (!r) r = write_new(slot, 37, pb, &index[size_t(idx_prop_block(b))]);
    if (!r) r = write_search_items(f.flat, b, slot, &index);
    if (r) return r;
  }
  if (!r && !d.buttons.empty()) {
    std::vector<PieceButtonType> types = d.buttons;  // picture strips first: the types name their records
    // The lambda captures nothing and gets the slot through its last argument instead, as the
    // callback takes its state as a plain pointer.
    r = piece_button_strips(&types, [](const std::vector<uint8_t>& body, int16_t type, uint16_t* n, void* s) {
      return write_new(*static_cast<int*>(s), type, body, n);
    }, &slot);
    if (!r) r = write_new(slot, kPieceButtonType, piece_button_group_body(types), &index[kPieceButtonWord]);
  }
  if (!r && !d.cursors.empty()) r = write_new(slot, kPieceCursorType, piece_cursor_group_body(d.cursors), &index[kPieceCursorWord]);
  if (!r && !d.styles.empty()) {
    // A default style of 0 means none was chosen, and the first style's number is used.
    const int def = d.default_style ? d.default_style : d.styles.front().number;
    r = write_new(slot, 19, text_style_record(d.styles, def), &index[25]);
  }
  if (!r && !d.font_map.empty())
    r = write_new(slot, kFontMapRecordType, font_map_record(d.font_map), &index[kFontMapIndexWord]);
  if (r) return r;
  // Applied after all other index words are set, so a word given by the description wins over a
  // built one. Words outside the index are passed over.
  for (const auto& [word, value] : d.index_words)
    if (word >= 0 && word < int(index.size())) index[size_t(word)] = value;
  std::vector<uint8_t> ib;
  for (uint16_t w : index) put16(&ib, w);
  r = write_record(slot, 1, 1, ib);
  if (r) return r;

  // Code compiles against the piece as written so far (its titles and declarations); the
  // property blocks of the icons that hold code are then written again with the blocks in them.
  CodeBlocks code;
  r = compile_code(f.flat, slot, &code, error);
  if (r || code.empty()) return r;
  std::set<int> blocks;
  // An icon's block is its number divided by 256, so icons 7 and 200 share block 0, which the set
  // keeps once.
  for (const auto& entry : code) blocks.insert(entry.first / 256);
  for (int b : blocks) {
    std::vector<uint8_t> pb;
    r = prop_block(f.flat, b, icon_initials, code, &pb, error);
    // Written under the number the index already holds, so the index record need not be written
    // again.
    if (!r) r = write_record(slot, index[size_t(idx_prop_block(b))], 37, pb);
    if (r) return r;
  }
  return 0;
}

namespace {
// Reads the saved file back, rewrites it in the other byte order and replaces its content.
int32_t rewrite_other_order(OpenFileHandle out, int slot, const PieceDescription& d, std::string* error) {
  const int32_t size = fs_size(out);
  if (size < 0) return kErrOperationFailed;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size && fs_read(out, bytes.data(), size, 0, 0) != size) return kErrShortRead;
  // The layouts kept per node (the name table) are converted for the piece's node count, which
  // the converters read from the slot's world.
  int32_t r = world_open(slot);
  if (r != 0) {
    *error = "the piece's world cannot be read for its conversion";
    return r;
  }
  // Lists the given records that are already in the other byte order, for the converter to leave
  // as given.
  std::vector<uint16_t> as_given;
  for (const PieceRecord& rec : d.records)
    if (rec.other_order) as_given.push_back(rec.number);
  r = piece_bytes_to_other_order(&bytes, slot, as_given, error);
  world_release(slot);
  // Tested only after the world has been released, so a failed conversion leaves nothing open; the
  // file has not been changed at that point.
  if (r != 0) return r;
  if (fs_write(out, bytes.data(), int32_t(bytes.size()), 0, 0) != int32_t(bytes.size())) return kErrDiskFull;
  // The converted bytes may be fewer than the file held before, so its end is set explicitly.
  if (fs_set_size(out, int32_t(bytes.size())) < 0) return kErrOperationFailed;
  return fs_flush(out) != 0 ? kErrDiskFull : 0;
}
}  // namespace

int32_t piece_build(const PieceDescription& d, const char* path, std::string* error, bool append) {
  int slot = 0;
  // Takes the highest free slot from 21 down to 2; slot 0 doubles as the sign that none was found.
  for (int s = 21; s >= 2 && !slot; --s)
    if (!rec_slot_open(s)) slot = s;
  if (!slot) {
    *error = "no free record-file slot";
    return kErrTooMany;
  }
  RecordOpenRequest req;
  req.slot = int16_t(slot);
  req.flags = kOpenWritable;
  req.kind = d.library ? kKindLibrary : kKindPiece;
  int32_t r = rec_file_open(req);
  if (r != 0) {
    *error = "cannot open a memory store";
    return r;
  }
  // The records are built completely in the memory store before the path is touched, so a
  // description that is refused leaves an existing file as it was.
  r = piece_write_records(d, slot, error);
  if (r == 0) {
    FileSpec* spec = nullptr;
    r = fsp_new_from_path(path, &spec);
    if (r == 0) {
      if (!append) {
        // Without `append` an existing file is removed and made anew; with it the file is only
        // opened and must already exist.
        if (fsp_exists(spec)) fs_delete(spec);
        r = fs_create(spec);
      }
      OpenFileHandle out{};
      if (r == 0) {
        out = fs_open(spec, kFsModeReadWrite);
        if (!out) r = kErrOperationFailed;
      }
      uint8_t dos[64];
      int32_t at = 0;
      if (r == 0 && append) {
        // The program file's size before saving, kept because it is the place written into the
        // header afterwards.
        at = fs_size(out);
        if (fs_read(out, dos, 64, 0, 0) != 64 || dos[0] != 'M' || dos[1] != 'Z') {
          *error = std::string(path) + " is not a program file";
          r = kErrWrongKind;
        }
      }
      // Tested before the save, so the program file is not modified when this combination is
      // refused.
      if (r == 0 && append && d.other_order) {
        *error = "a piece in the other byte order cannot be appended to a program file";
        r = kErrOperationFailed;
      }
      if (r == 0) r = append ? rec_file_save_compact(slot, out) : rec_file_save_as(slot, out);
      if (r == 0 && d.other_order) r = rewrite_other_order(out, slot, d, error);
      if (r == 0 && append) {
        // Bytes 0x20 to 0x23 of the program's header receive the size it had before the piece was
        // added. This is done after the save has succeeded, so a failed save does not leave the
        // header pointing at it.
        le::put32(dos + 0x20, uint32_t(at));
        if (fs_write(out, dos + 0x20, 4, 0, 0x20) != 4 || fs_flush(out) != 0) r = kErrDiskFull;
      }
      if (out) fs_close(out);
      // Gives a general message only if no earlier step has left a more exact one.
      if (r != 0 && error->empty()) *error = std::string("cannot write ") + path;
      fsp_dispose(spec);
    } else {
      *error = std::string("bad path ") + path;
    }
  }
  (void)rec_file_close(slot);
  return r;
}

// ---- named fields of the stored areas ------------------------------------------------------------
namespace {

struct NamedField {
  int kind;  // icon kind, 0: any kind
  const char* name;
  // From the top byte down the id holds the class, the byte offset, the shift and the mask.
  // 0x20105E0 is class 2, byte 1, shift 5, mask E0: a value of 0 to 7 in the top three bits.
  uint32_t id;  // property id: class 1 / 2 bits of the subtype / type area, 3 / 4 a byte (low 1) or word
  // (low 2) of the subtype / type area
};

// The fields the engine reads, by kind.
constexpr NamedField kNamedFields[] = {
    {6, "resume", 0x2000308},          {6, "title_bar", 0x2000102},     {6, "course_tracking", 0x20a0102},
    {5, "repeat", 0x20005E0},          {5, "selection", 0x2000318},     {5, "reset_paths", 0x2000102},
    {5, "clock", 0x2000204},           {7, "button", 0x2000520},        {7, "on_key", 0x2000640},
    {7, "on_click", 0x2000780},        {7, "countdown", 0x2000410},     {3, "transition", 0x4000001},
    {3, "erase_kind", 0x20105E0},      {3, "flush", 0x2010308},         {1, "transition", 0x4020001},
    {1, "erase_previous", 0x2030001},  {1, "data", 0x4040002},          {1, "front", 0x2060204},
    {1, "update_variables", 0x2030520},
    {1, "positioning", 0x20604F0},     {14, "front", 0x2060204},     {4, "erase_mode", 0x2080430},    {4, "pause", 0x2080640},
    {4, "continue_button", 0x2080780}, {4, "data", 0x4040002},          {12, "page_transition", 0x4040001},
    {0, "path_erase_mode", 0x10006C0}, {0, "path_pause", 0x1000520},    {0, "branch", 0x1000430},
    {0, "perpetual", 0x1000102},       {13, "destination", 0x20204F0},  {13, "call", 0x2020308},
    {13, "target", 0x4000002},         {13, "find_this_framework", 0x2020204}, {13, "find_scope", 0x2020003},
    {13, "find_keep_places", 0x2030780}, {13, "find_at_once", 0x2030640}, {6, "find_go_closes", 0x2020204},
    {6, "recent_pages_count", 0x4050002}, {6, "highlight_after_search", 0x2080410},
    {6, "taskbar", 0x20a0308},
    {6, "cmi_score_at_quit", 0x20a0001}, {6, "cmi_time_at_quit", 0x20b0780}, {6, "cmi_logout_at_quit", 0x20b0520},
    {6, "cmi_timeout", 0x20b0640},     {4, "cmi_track", 0x2080001},     {4, "cmi_kind", 0x20904f0},
    {10, "play_mode", 0x2020430},      {10, "concurrency", 0x20206C0},  {10, "wait_previous", 0x2020308},
    {11, "speed", 0x2010338},          {11, "concurrency", 0x2000001},  {11, "click_pauses", 0x2000102},
    {11, "pause_watched", 0x2000204},  {11, "control_window", 0x2000308}, {11, "end_behaviour", 0x20106C0},
    {11, "player_option", 0x2000410},  {11, "channel1", 0x2000640},     {11, "channel2", 0x2000520},
    {11, "display", 0x2000780},
    {9, "play_mode", 0x204000F},       {9, "concurrency", 0x2050318},   {9, "every_frame", 0x2060640},
    {9, "ink", 0x20505E0},             {9, "front", 0x2050204},         {9, "driver_flags", 0x2050102},
    {9, "palette", 0x2050001},         {9, "clicks", 0x2060430},
};

}  // namespace

bool piece_icon_set_field(PieceIcon* icon, const std::string& name, int32_t value, std::string* error) {
  for (const NamedField& f : kNamedFields) {
    // The same name may stand for different fields in different kinds, so both must match; entries
    // of kind 0 fit any icon. The first match in the table decides.
    if (name != f.name || (f.kind != 0 && f.kind != icon->type)) continue;
    const uint32_t cls = f.id >> 24, off = (f.id >> 16) & 0xFF, shift = (f.id >> 8) & 0xFF, low = f.id & 0xFF;
    std::vector<uint8_t>* area = &icon->type_area;
    if (cls == 1 || cls == 3) {
      // These classes live in the subtype area, so an icon with subtype 0 is given subtype 1
      // first.
      if (icon->subtype == 0) icon->subtype = 1;
      area = &icon->subtype_area;
      // The area's length is fixed by the subtype and piece_write_records cuts it to that length,
      // so a field beyond it is refused rather than the area extended.
      if (off >= kSubtypeAreaLength[icon->subtype & 0xF]) {
        *error = "the field \"" + name + "\" does not fit the icon's subtype";
        return false;
      }
    }
    if (cls <= 2) {
      // The shifted mask is also the largest value that fits: mask 0x04 with shift 2 allows 0 and
      // 1.
      const uint32_t max = low >> shift;
      if (value < 0 || uint32_t(value) > max) {
        *error = "the field \"" + name + "\" takes 0.." + std::to_string(max);
        return false;
      }
      // The area grows just far enough for the byte, with zeros. The write then changes the masked
      // bits alone: setting mask 0x20 in a byte of 0x0F gives 0x2F.
      if (area->size() <= off) area->resize(off + 1, 0);
      (*area)[off] = uint8_t(((*area)[off] & ~low) | ((uint32_t(value) << shift) & low));
      return true;
    }
    // In classes 3 and 4 the low byte is a size and not a mask: 2 is a 16-bit word, stored low
    // byte first with a limit of 65535, and anything else a single byte up to 255.
    const uint32_t bytes = low == 2 ? 2 : 1;
    if (value < 0 || uint32_t(value) >= (1u << (8 * bytes))) {
      *error = "the field \"" + name + "\" takes 0.." + std::to_string((1u << (8 * bytes)) - 1);
      return false;
    }
    if (area->size() < off + bytes) area->resize(off + bytes, 0);
    (*area)[off] = uint8_t(value);
    if (bytes == 2) (*area)[off + 1] = uint8_t(value >> 8);
    return true;
  }
  // Names not in the table are offered to two further setters. Each returns 0 when the name is not
  // one of its own, a positive number when the field was set and a negative one when it refused
  // the value.
  if (const int window = piece_window_set_field(icon, name, value, error)) return window > 0;
  const int handled = piece_response_set_field(icon, name, value, error);
  if (handled) return handled > 0;
  *error = "unknown field \"" + name + "\" for this kind of icon";
  return false;
}
