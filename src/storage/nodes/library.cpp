// Library links and open libraries (see library.h).
//
// Invariants: the link table of a slot is a copy of its stored table (its header first), changed
// in memory only (library numbers, resolved bits, relinked icon numbers); an open-library entry
// in use owns its file reference; entry n is element n of `g_libs` (element 0 unused).
#include "storage/nodes/library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "storage/files/fileref.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fsp_inet.h"
#include "storage/files/fspops.h"
#include "storage/files/netcopy.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "storage/records/fieldgrp.h"
#include "storage/records/recfile.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"

namespace {

constexpr int kIdxLinkTable = 5;
constexpr int kIdxLinkNames = 6;
constexpr int kIdxLibraryList = 7;
constexpr int kIdxLibraryRefs = 36;
constexpr uint32_t kLinkBytes = 16;
constexpr uint32_t kListEntryBytes = 512;
constexpr uint32_t kPropLinkIndex = 0x4000002;
constexpr uint32_t kPropLinkByName = 0x2010410;
constexpr uint16_t kLinkInUse = 0x0001;
constexpr uint16_t kLinkResolved = 0x0002;
// Bounds the walk over siblings in `relink`, so a damaged chain that loops still comes to an end.
constexpr int kMaxIconsUnderRoot = 65536;
constexpr size_t kLibraryNameShown = 32;
constexpr int kLocateLibrary = 2;   // the library question of the locate service
constexpr int kMaxQuestions = 1000;  // a person answers long before this

// One stored link in decoded form. `library` is first a position in the file's own library list;
// `library_list_load` turns it into a number in `g_libs`.
struct Link {
  uint16_t flags = 0;
  int16_t library = 0;
  int16_t icon = 0;
  int16_t type = 0;
  std::string name;
};

struct Slot {
  bool loaded = false;
  std::vector<Link> links;  // element 0 is the header
};

// One open-library entry. `slot` stays 0 until the file is open, and `ref` is freed through
// `entry_free`.
struct Library {
  uint16_t flags = 0;
  uint32_t values[3] = {};
  FileRef* ref = nullptr;
  int slot = 0;
};

Slot g_slots[kWorldSlots];
std::vector<Library> g_libs(1);

bool header_ok(const uint8_t* p, uint32_t size) {
  // The size is tested first, so the null pointer of an empty record is never read. A header has a
  // negative first word followed by four zero bytes.
  return size >= kLinkBytes && int16_t(le::u16(p)) < 0 && le::u32(p + 2) == 0;
}

bool is_linkable_type(int t) { return t == 1 || t == 4 || t == 8 || t == 9 || t == 10; }

bool by_name(int slot) { return node_get_prop(node_id(slot, 1), kPropLinkByName) != 0; }

std::string node_name(NodeId n) {
  char buf[256] = {};
  node_get_name(n, buf, sizeof buf);
  return buf;
}

bool same_text_nocase(const std::string& a, const std::string& b) { return ansi_equal_nocase(a, b); }

// A spec of a reference, made absolute against the current piece's folder; null when none.
FileSpec* absolute_spec(FileRef* ref) {
  if (!ref) return nullptr;
  uint32_t mark = 0;
  FileSpec* s = fsp_ref_resolve(ref, &mark);
  if (!s) return nullptr;
  // A reference that resolves to an empty spec counts as none, so callers need to test for null
  // only.
  if (s->empty()) {
    fsp_dispose(s);
    return nullptr;
  }
  if (s->kind() == kFspKindInternet) return s;  // a Web address stands as it is
  if (!fsp_has_root(s)) {
    char path[kFspPathMax + 1] = {};
    const char* folder = fsp_current_piece_folder();
    if (fsp_get_path(s, path, sizeof path) == 0 && folder && *folder) {
      std::string full = folder;
      if (full.back() != '\\') full += '\\';
      full += path;
      FileSpec* a = nullptr;
      if (fsp_new_from_path(full.c_str(), &a) == 0 && a) {
        fsp_dispose(s);
        return a;
      }
    }
  }
  // Reached with the path still relative when there is no piece folder or the joined path gives no
  // spec; the caller then gets the spec as resolved.
  return s;
}

bool names_same_file(FileRef* a, FileRef* b) {
  FileSpec* x = absolute_spec(a);
  FileSpec* y = absolute_spec(b);
  // A reference that names no file is never taken for another library.
  const bool same = x && y && fsp_equal(x, y);
  if (x) fsp_dispose(x);
  if (y) fsp_dispose(y);
  return same;
}

// Turns a number into an entry, or null for a number out of range or not in use. The pointer goes
// into `g_libs`, so it must be fetched again after anything that may add or remove entries.
Library* lib(int number) {
  if (number <= 0 || number >= int(g_libs.size())) return nullptr;
  Library* l = &g_libs[size_t(number)];
  return (l->flags & kLibInUse) ? l : nullptr;
}

void entry_free(int number) {
  if (number <= 0 || number >= int(g_libs.size())) return;
  Library& l = g_libs[size_t(number)];
  if (l.ref) fsp_ref_delete(l.ref);
  // The entry is cleared but stays in place, since links refer to libraries by number. Only unused
  // entries at the end are dropped: freeing 2 of 3 keeps number 3 valid, and freeing 3 afterwards
  // removes both.
  l = Library{};
  while (g_libs.size() > 1 && !(g_libs.back().flags & kLibInUse)) g_libs.pop_back();
}

// Gives the lowest free number, or adds an element. The entry is not marked as in use here, so the
// caller must set `kLibInUse` before another call, or the same number comes back.
int entry_new() {
  for (size_t i = 1; i < g_libs.size(); ++i)
    if (!(g_libs[i].flags & kLibInUse)) return int(i);
  g_libs.emplace_back();
  return int(g_libs.size() - 1);
}

// Copies the record named by an index word, so the bytes outlive the `RecordUse`. A missing or
// unreadable record gives an empty vector, which `header_ok` then refuses.
std::vector<uint8_t> load_record(int slot, int word) {
  std::vector<uint8_t> out;
  const uint16_t number = world_index_word(slot, word);
  if (!number) return out;
  RecordUse use(rec_id(slot, number));
  if (!use) return out;
  const uint8_t* p = mem_addr_as<uint8_t>(use.handle());
  const uint32_t n = mem_handle_size(use.handle());
  if (p) out.assign(p, p + n);
  return out;
}

// Enters one stored library in the program-wide table and returns its number, sharing an entry
// that already stands for the same library. The stored reference is field `field` of the record
// `refs_record`.
int library_register(int slot, const uint8_t* entry, uint16_t refs_record) {
  const uint16_t flags = le::u16(entry);
  const int16_t field = int16_t(le::u16(entry + 2));
  FileRef* ref = nullptr;
  if (refs_record && field > 0) {
    const RecordId id = rec_id(slot, refs_record);
    const uint16_t size = fg_get_size(id, uint16_t(field));
    if (size) {
      std::vector<uint8_t> bytes(size);
      // A field read short is not parsed; the reference stays null and is replaced by an empty one
      // below.
      if (fg_get_block(id, uint16_t(field), bytes.data(), size) == size) {
        ref = fsp_ref_new();
        if (ref && fsp_ref_read(ref, bytes.data(), size) != 0) {
          fsp_ref_delete(ref);
          ref = nullptr;
        }
      }
    }
  }
  // An empty reference stands in for one that could not be read. As it names no file,
  // `names_same_file` does not join it to another entry.
  if (!ref) ref = fsp_ref_new();
  int number = 0;
  // Internal entries match each other without a look at files; other entries must name the same
  // file. An internal entry and an ordinary one never match.
  for (size_t i = 1; i < g_libs.size() && !number; ++i)
    if ((g_libs[i].flags & kLibInUse) && (flags & kLibInternal) == (g_libs[i].flags & kLibInternal) &&
        ((flags & kLibInternal) || names_same_file(g_libs[i].ref, ref)))
      number = int(i);
  if (number) {
    // An existing entry takes over just bits 2 to 4 of the new flags and keeps its own reference,
    // so the newly read one is deleted.
    g_libs[size_t(number)].flags |= flags & 0x1C;
    if (ref) fsp_ref_delete(ref);
  } else {
    number = entry_new();
    Library& l = g_libs[size_t(number)];
    l.flags = uint16_t(flags | kLibInUse);
    l.ref = ref;
    l.slot = 0;  // a slot stored in a file says nothing about this run
  }
  Library& l = g_libs[size_t(number)];
  // The three values come from bytes 8 to 19 of the stored entry, and the latest registration
  // replaces those of an earlier one.
  for (int k = 0; k < 3; ++k) l.values[k] = le::u32(entry + 8 + 4 * k);
  // A new registration lets the user be asked again about a library declined before.
  l.flags &= uint16_t(~kLibDeclined);
  return number;
}

// Registers the libraries a file lists, then renumbers its links. It needs the slot's links in
// place, so `library_links_load` calls it after filling them.
void library_list_load(int slot) {
  const std::vector<uint8_t> list = load_record(slot, kIdxLibraryList);
  if (!header_ok(list.data(), uint32_t(list.size()))) return;
  const uint32_t stored = le::u32(list.data() + 6);
  const uint32_t held = uint32_t(list.size() / kListEntryBytes);
  // Element 0 of the list is the header. A 2048-byte record holds four elements, so at most three
  // libraries are taken, even if the header says ten.
  const uint32_t count = std::min<uint32_t>(stored, held ? held - 1 : 0);
  const uint16_t refs = world_index_word(slot, kIdxLibraryRefs);
  std::vector<int> numbers(count + 1, 0);  // list position -> open-library number
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t* e = list.data() + i * kListEntryBytes;
    if (le::u16(e) & kLibInUse) numbers[i] = library_register(slot, e, refs);
  }
  Slot& s = g_slots[slot];
  for (size_t i = 1; i < s.links.size(); ++i) {
    // If list position 2 was registered as open library 5, a link holding 2 now holds 5. A
    // position outside the list, or of an unused entry, becomes 0, which `lib` answers with null.
    const int p = s.links[i].library;
    s.links[i].library = int16_t(p > 0 && p <= int(count) ? numbers[size_t(p)] : 0);
  }
}

// Whether a library icon stands for a link: its type, and its name when linking by name.
bool accepts(int lib_slot, const Link& l, int icon, bool names) {
  const NodeId n = node_id(lib_slot, uint32_t(icon));
  // The type must match even when linking by name, so an icon number now used by another type of
  // icon is refused.
  if (icon <= 0 || !node_is_valid(n) || node_type(n) != l.type) return false;
  return !names || same_text_nocase(node_name(n), l.name);
}

// Checks again which icons the links to library `number` stand for. The stored icon number is
// tried first; the search by name follows only if that fails and the piece links by name.
void relink(int piece_slot, int number) {
  Library* L = lib(number);
  if (!L || piece_slot < 0 || piece_slot >= kWorldSlots) return;
  const bool names = by_name(piece_slot);
  Slot& s = g_slots[piece_slot];
  for (size_t i = 1; i < s.links.size(); ++i) {
    Link& l = s.links[i];
    if (l.library != number || !(l.flags & kLinkInUse)) continue;
    // The bit is dropped before the test, so a link that no longer fits cannot keep an earlier
    // result.
    l.flags &= uint16_t(~kLinkResolved);
    bool ok = accepts(L->slot, l, l.icon, names);
    if (!ok && names) {
      // Walks the first child of node 2 and its siblings, without going down into their children.
      // The first icon with the right type and name is taken.
      NodeId c = node_first_child(node_id(L->slot, 2));
      for (int guard = 0; node_number(c) && guard < kMaxIconsUnderRoot; ++guard, c = node_next_sibling(c)) {
        const std::string n = node_name(c);
        if (!n.empty() && node_type(c) == l.type && same_text_nocase(n, l.name)) {
          l.icon = int16_t(node_number(c));
          world_clear_flag1(piece_slot);
          ok = true;
          break;
        }
      }
    }
    if (ok) l.flags |= kLinkResolved;
    else l.icon = 0;
  }
}

// A stored reference of a file by its absolute path; null when none can be made.
FileRef* ref_of_spec(FileSpec* spec) {
  FileRef* r = fsp_ref_new();
  if (!r) return nullptr;
  char path[kFspPathMax + 1] = {};
  FileSpec* a = nullptr;
  // `a` stays null when no absolute path can be had, and the reference is then made from `spec`
  // itself.
  if (fsp_get_absolute_path(spec, path, sizeof path) == 0 && path[0]) (void)fsp_new_from_path(path, &a);
  const int32_t e = fsp_ref_set_item_from(r, a ? a : spec);
  if (a) fsp_dispose(a);
  if (e) {
    fsp_ref_delete(r);
    return nullptr;
  }
  return r;
}

// Opens entry `number` for the piece: the file the user chose (`chosen`), else the file its
// reference names, looked for along the piece's search path when `search` is set.
int32_t library_open(int piece_slot, int number, FileSpec* chosen, bool search) {
  Library* L = lib(number);
  if (!L) return kErrBadArgument;
  // An entry whose file is already open skips straight to relinking, so a second call does not
  // open the file twice.
  if (!L->slot) {
    // The spec is the function's own in both cases, so each exit below disposes of it while
    // `chosen` stays with the caller.
    FileSpec* spec = chosen ? fsp_clone(chosen) : absolute_spec(L->ref);
    if (!spec) return 2;
    if (spec->kind() == kFspKindInternet) {
      // A library named by a Web address opens as its local copy.
      char url[kUrlMax + 1] = {};
      FileSpec* copy = fsp_get_path(spec, url, sizeof url) == 0 ? fsp_local_copy_of_url(url) : nullptr;
      fsp_dispose(spec);
      if (!copy) return 2;
      spec = copy;
    } else if (!chosen && search && !(L->flags & kLibInternal)) {
      if (FileSpec* found = engine_services().locate_on_search_path(spec)) {
        fsp_dispose(spec);
        spec = found;
      }
    }
    // Another entry that names the same file and is open takes this entry's links.
    for (size_t i = 1; i < g_libs.size(); ++i) {
      // Only another entry that is in use and already open can take over the links.
      if (int(i) == number || !(g_libs[i].flags & kLibInUse) || !g_libs[i].slot) continue;
      if (!names_same_file(g_libs[i].ref, L->ref)) continue;
      // The links must move before the entry is freed, because its number may be given out again.
      // Afterwards `L` no longer points to a valid entry, so the relinking uses `i`.
      for (Link& l : g_slots[piece_slot].links)
        if (l.library == number) l.library = int16_t(i);
      entry_free(number);
      fsp_dispose(spec);
      relink(piece_slot, int(i));
      return 0;
    }
    // Library 1 opens in slot 2 and library 20 in slot 21; library 21 would need slot 22 and gets
    // `kErrTooMany`.
    const int slot = number + 1;
    if (slot < kLibFirstSlot || slot > kLibLastSlot || world_is_open(slot)) {
      fsp_dispose(spec);
      return kErrTooMany;
    }
    if (!fsp_exists(spec)) {
      fsp_dispose(spec);
      return 2;
    }
    RecordOpenRequest req;
    req.spec = spec;
    req.slot = int16_t(slot);
    req.kind = kKindLibrary;
    int32_t e = rec_file_open(req);
    if (!e) {
      // The record file is open by now, so if attaching the world fails it is closed again, which
      // leaves the slot free for another try.
      e = world_attach(slot);
      if (e) (void)rec_file_close(slot);
    }
    if (e) {
      fsp_dispose(spec);
      return e;
    }
    world_set_library(slot, 1);
    // The entry is looked up afresh, because a pointer into `g_libs` holds only while the vector
    // stays unchanged.
    L = lib(number);
    L->slot = slot;
    // A library the user located is known by that file from now on.
    if (chosen || !L->ref) {
      // The new reference is made before the old one is deleted, so a failure leaves the entry
      // with the one it had.
      if (FileRef* r = ref_of_spec(chosen ? chosen : spec)) {
        if (L->ref) fsp_ref_delete(L->ref);
        L->ref = r;
      }
    }
    fsp_dispose(spec);
  }
  relink(piece_slot, number);
  L->flags &= uint16_t(~(kLibIgnoreSlot | kLibOwnName));
  return 0;
}

// Asks the user where a library is until a chosen file opens (0) or the user cancels (1, and
// the library is not asked for again while the piece stays open).
int library_ask_location(int piece_slot, int number) {
  char name[kFspPathMax + 1] = {};
  library_name(number, name, sizeof name);
  // The name is cut to 32 characters for the question; the entry's reference is not touched.
  if (std::strlen(name) > kLibraryNameShown) name[kLibraryNameShown] = 0;
  for (int guard = 0; guard < kMaxQuestions; ++guard) {
    FileSpec* chosen = nullptr;
    if (!shell_services().locate_file(kLocateLibrary, name, "", &chosen) || !chosen) break;
    // The search path is not used here, since the user's choice must be opened as given. If it
    // fails, the question is put again.
    const int32_t e = library_open(piece_slot, number, chosen, false);
    fsp_dispose(chosen);
    if (e == 0) return 0;
  }
  if (Library* L = lib(number)) L->flags |= kLibDeclined;
  return 1;
}

}  // namespace

int library_links_init() {
  for (Slot& s : g_slots) s = Slot{};
  return 1;
}

void library_links_term() {
  // Closing comes first, so that no library entry is left when the link tables are emptied.
  libraries_close_all();
  for (Slot& s : g_slots) s = Slot{};
}

int library_links_load(int slot) {
  if (slot < 0 || slot >= kWorldSlots) return 0;
  Slot& s = g_slots[slot];
  s = Slot{};
  const std::vector<uint8_t> table = load_record(slot, kIdxLinkTable);
  if (!header_ok(table.data(), uint32_t(table.size()))) return 0;
  const uint32_t held = uint32_t(table.size() / kLinkBytes);
  // The header's count leaves out the header itself, hence the + 1. A count of 5 asks for six
  // elements, but a 64-byte record holds four, so links 1 to 3 are read.
  const uint32_t count = std::min<uint32_t>(le::u32(table.data() + 6) + 1, held);
  std::vector<uint8_t> names;
  // The current piece can do without names when it links by number. For any other slot, or when
  // linking by name, a missing name record makes the load fail.
  const bool need_names = slot != script_services().current_piece_slot() || by_name(slot);
  if (need_names) {
    names = load_record(slot, kIdxLinkNames);
    if (names.size() < 8) return 0;  // the names are needed and cannot be had
  }
  s.links.resize(count);
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t* p = table.data() + i * kLinkBytes;
    Link& l = s.links[i];
    // A resolved bit found in the file says nothing about this run; `relink` or `library_open_all`
    // sets it once the library is open.
    l.flags = uint16_t(le::u16(p) & ~kLinkResolved);
    l.library = int16_t(le::u16(p + 4));
    l.icon = int16_t(le::u16(p + 6));
    l.type = int16_t(le::u16(p + 8));
    const uint32_t at = le::u32(p + 12);
    // Bytes 4 to 7 of the name record give the end of the names, held to the record's real size.
    // The copy below stops there even if a name has no zero byte.
    const uint32_t end = names.size() >= 8 ? std::min<uint32_t>(le::u32(names.data() + 4), uint32_t(names.size())) : 0;
    if (at >= 8 && at < end) {
      const char* c = reinterpret_cast<const char*>(names.data() + at);
      l.name.assign(c, strnlen(c, end - at));
    }
  }
  s.loaded = true;
  library_list_load(slot);
  return 1;
}

void library_links_release(int slot) {
  if (slot >= 0 && slot < kWorldSlots) g_slots[slot] = Slot{};
}

int library_open_all(int piece_slot) {
  int asked = 0;
  for (size_t i = 1; i < g_libs.size(); ++i) {
    Library* L = lib(int(i));
    if (!L) continue;
    if (L->flags & kLibInternal) {
      // The internal library is the piece itself, so there is no file to open and its links in use
      // count as resolved without a check of type or name.
      L->slot = piece_slot;
      for (Link& l : g_slots[piece_slot].links)
        if (l.library == int(i) && (l.flags & kLinkInUse)) l.flags |= kLinkResolved;
      continue;
    }
    if (library_open(piece_slot, int(i), nullptr, true) == 0) continue;
    // The entry is fetched again because `library_open` may have changed the table; one that is
    // gone or declined brings no question.
    L = lib(int(i));
    if (!L || (L->flags & kLibDeclined)) continue;
    asked = library_ask_location(piece_slot, int(i));
    if (asked == 0) world_clear_flag1(piece_slot);
  }
  return asked;
}

void libraries_close_all() {
  for (size_t i = 1; i < g_libs.size(); ++i) {
    Library& l = g_libs[i];
    if (!(l.flags & kLibInUse)) continue;
    // The internal entry carries the piece's own slot, which must not be closed here as if it were
    // a library's.
    if (l.slot && !(l.flags & kLibInternal) && world_is_open(l.slot)) {
      (void)world_close(l.slot);
      world_clear_entry(l.slot);
    }
    l.slot = 0;
  }
  // Going from the highest number down, each `entry_free` can shorten the vector without moving an
  // entry still to be freed.
  for (size_t i = g_libs.size(); i-- > 1;) entry_free(int(i));
  g_libs.resize(1);
}

int32_t lib_link_lookup(int slot, int link_index) {
  if (slot < 0 || slot >= kWorldSlots || link_index <= 0) return 0;
  const Slot& s = g_slots[slot];
  if (size_t(link_index) >= s.links.size()) return 0;
  const Link& l = s.links[size_t(link_index)];
  const Library* L = lib(l.library);
  if (!L || !L->slot || !(l.flags & kLinkResolved) || l.icon <= 0) return 0;
  // The slot goes in the upper 16 bits and the icon in the lower 16, the form of a node id: slot 3
  // and icon 5 give 0x30005.
  return int32_t(uint32_t(L->slot) << 16 | uint16_t(l.icon));
}

// Differs from `resolve_linked_icon` for an icon without a link: this one answers 0, the other
// gives the icon back. Both answer 0 for a link that is not resolved.
int32_t linked_icon_of(int32_t icon) {
  const NodeId n = NodeId(icon);
  if (!node_is_valid(n) || !is_linkable_type(node_type(n))) return 0;
  const int index = int(node_get_prop(n, kPropLinkIndex));
  return index ? lib_link_lookup(node_slot(n), index) : 0;
}

int32_t resolve_linked_icon(int32_t icon) {
  const NodeId n = NodeId(icon);
  if (!node_is_valid(n) || !is_linkable_type(node_type(n))) return icon;
  const int index = int(node_get_prop(n, kPropLinkIndex));
  return index ? lib_link_lookup(node_slot(n), index) : icon;
}

int32_t resolve_linked_icon_for_prop(int32_t icon, int property) {
  // Only properties 1600 to 1999 and 2000 to 2998 are read from the library icon; for others, 2999
  // among them, the icon itself is used.
  if ((property >= 1600 && property <= 1999) || (property >= 2000 && property <= 2998))
    return resolve_linked_icon(icon);
  return icon;
}

uint16_t resolve_linked_icon_data(int32_t icon, int* slot) {
  const int32_t source = resolve_linked_icon(icon);
  // `slot` is written on failure too, as 0, so the caller must look at the returned reference
  // before using it.
  if (slot) *slot = source ? node_slot(NodeId(source)) : 0;
  return source ? node_data_ref(NodeId(source)) : 0;
}

bool library_entry(int number, OpenLibraryInfo* out) {
  const Library* L = lib(number);
  if (!L) return false;
  if (out) *out = OpenLibraryInfo{L->flags, number, L->slot};
  return true;
}

// Element 0 does not count. Numbers up to this may include freed entries, so a loop over them has
// to check the result of `library_entry`.
int library_count() { return int(g_libs.size()) - 1; }

void library_name(int number, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  const Library* L = lib(number);
  if (!L) return;
  if (L->flags & kLibInternal) {
    std::snprintf(out, size_t(size), "%s", "[Internal]");
    return;
  }
  if (FileSpec* s = absolute_spec(L->ref)) {
    fsp_get_name(s, out, size);
    fsp_dispose(s);
  }
}

FileSpec* library_file_spec(int number) {
  const Library* L = lib(number);
  return L ? absolute_spec(L->ref) : nullptr;
}

int library_holds_file(FileSpec* spec) {
  for (size_t i = 1; i < g_libs.size(); ++i) {
    const Library* L = lib(int(i));
    if (!L || !L->slot || (L->flags & kLibInternal)) continue;
    FileSpec* s = absolute_spec(L->ref);
    // A null spec matches no library, so the answer is then 2.
    const bool same = s && spec && fsp_equal(s, spec);
    if (s) fsp_dispose(s);
    if (same) return 0;  // libraries are opened for reading
  }
  return 2;
}
