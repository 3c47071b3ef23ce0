// Jumps to other pieces and programs, the jump stack and the resume file (see jump.h).
//
// Invariants: the stack holds whole records, each a tagged list of tags 1..3 with its end tag;
// nothing read from a file reaches the stack before every record in it was checked.
#include "engine/flow/jump.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "engine/interact/entrymatch.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/message.h"
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/window.h"
#include "script/lang/value.h"
#include "script/vars/uservar.h"
#include "script/vars/vars.h"
#include "storage/files/fileref.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/files/netcopy.h"
#include "storage/files/url.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/records/urec.h"

// Moves the program from one piece to another, or starts another program, and remembers where to
// come back to. A script's request is packed into a memory block and posted to the kernel, whose
// callback later unpacks it and does the work. jump_to_piece collects the carried variables,
// saves, closes the current piece and opens the target; for a jump with return, the piece left
// then goes on the stack in g_stack as a tagged record. The same stack, written to the resume file
// on close, is what a later resume reads back.
extern char** environ;

namespace {

constexpr int kMsgJump = 28;
constexpr int kSubNoFile = 1;
constexpr int kSubNoVarMemory = 4;
constexpr int kSubStackFull = 5;
constexpr int kSubNoMemory = 6;
constexpr int kMsgShellError = 226;
constexpr uint32_t kPropResume = 0x2000308;
constexpr uint32_t kPropExitTransition = 0x4070001;
constexpr int kPluginTransition = 255;
constexpr uint16_t kStackTagCount = 1;
constexpr uint16_t kStackTagFirst = 101;
constexpr uint32_t kStackLimit = kTagBlockLimit;
// An entry takes at least four bytes of header, so this bound on the count read from a file is
// generous; it stops a false count before the loop over the records.
constexpr int kMaxRecords = kTagMaxEntry / 8;  // more records than entries could ever fit
constexpr int kVarTextMax = 400;
constexpr int kLocateAskPiece = 1, kLocateAskProgram = 3;  // the questions of the locate service

using Record = std::vector<uint8_t>;  // a jump record's tagged list with its end tag
// The last element is the piece to return to next.
std::vector<Record> g_stack;

struct SpecDel {
  void operator()(FileSpec* s) const {
    if (s) fsp_dispose(s);
  }
};
using SpecPtr = std::unique_ptr<FileSpec, SpecDel>;

SpecPtr clone(const FileSpec* s) { return SpecPtr(s ? fsp_clone(s) : nullptr); }

// The entries {tag, offset, length} of a tagged list held in `size` bytes; false when an entry
// runs past the bytes, a tag repeats, or the end tag is missing.
bool walk(const uint8_t* p, uint32_t size, std::map<uint16_t, std::pair<uint32_t, uint16_t>>* out) {
  // Each entry is a 2-byte tag, a 2-byte length and the data, padded to an even size. With tag 1
  // and length 3 at position 0, the data starts at 4 and the next tag is read at 8.
  uint32_t pos = 0;
  for (;;) {
    if (pos + 2 > size) return false;
    const uint16_t tag = le::u16(p + pos);
    pos += 2;
    if (tag == 0) return true;
    if (pos + 2 > size) return false;
    const uint16_t len = le::u16(p + pos);
    pos += 2;
    // The sum is made in 64 bits so that it cannot wrap. A zero length is refused as well, so each
    // entry found has at least one byte.
    if (len == 0 || uint64_t(pos) + len > size) return false;
    // emplace does not replace an existing key, so a repeated tag shows up as a failed insertion.
    if (!out->emplace(tag, std::make_pair(pos, len)).second) return false;
    pos += len + (len & 1u);
  }
}

// The header holds the length without the padding byte; walk works the padding out again from the
// odd length.
void put_entry(std::vector<uint8_t>* out, uint16_t tag, const uint8_t* data, uint16_t len) {
  uint8_t h[4];
  le::put16(h, tag);
  le::put16(h + 2, len);
  out->insert(out->end(), h, h + 4);
  out->insert(out->end(), data, data + len);
  if (len & 1u) out->push_back(0);
}

// Returns the stored form of a file reference, or an empty vector on any failure, including a
// reference too long for one tag entry. Callers take empty as failure.
std::vector<uint8_t> ref_bytes(const FileSpec* spec) {
  std::vector<uint8_t> b;
  if (!spec) return b;
  // A stored record names its file by its absolute path: a later run may start elsewhere.
  SpecPtr absolute;
  char path[kFspPathMax + 1] = {};
  FileSpec* a = nullptr;
  // If the absolute path cannot be had, the spec is stored as it was given.
  if (fsp_get_absolute_path(spec, path, sizeof path) == 0 && path[0] && fsp_new_from_path(path, &a) == 0) absolute.reset(a);
  FileRef* r = fsp_ref_new();
  if (!r) return b;
  if (fsp_ref_set_item_from(r, absolute ? absolute.get() : spec) == 0) {
    const int32_t n = fsp_ref_stored_size(r);
    if (n > 0 && n <= kTagMaxEntry) {
      b.resize(size_t(n));
      if (fsp_ref_write(r, b.data()) != 0) b.clear();
    }
  }
  fsp_ref_delete(r);
  return b;
}

// A new spec of a stored reference that names a file; null when the bytes do not read as one.
FileSpec* spec_from_ref(const uint8_t* p, uint32_t n) {
  // The FileRef is only a reader here and is deleted on both outcomes; the caller owns the
  // returned spec.
  FileRef* r = fsp_ref_new();
  if (!r) return nullptr;
  FileSpec* s = nullptr;
  if (fsp_ref_read(r, p, n) == 0) {
    uint32_t mark = 0;
    s = fsp_ref_resolve(r, &mark);
  }
  fsp_ref_delete(r);
  return s;
}

bool has_name(FileSpec* s) {
  char name[kFspPathMax + 1] = {};
  return s && fsp_get_name(s, name, sizeof name) == 0 && name[0];
}

// The record of a piece, its records and a text; empty when a reference cannot be made.
Record make_record(FileSpec* piece, FileSpec* records, const char* text) {
  // Both references are required, so a piece without a records spec yields an empty record, which
  // jmpstk_push refuses.
  std::vector<uint8_t> a = ref_bytes(piece), b = ref_bytes(records);
  Record r;
  if (a.empty() || b.empty()) return r;
  put_entry(&r, kJumpTagPiece, a.data(), uint16_t(a.size()));
  put_entry(&r, kJumpTagRecords, b.data(), uint16_t(b.size()));
  if (text && *text) {
    // The length counts the closing zero. A text that would not fit in one entry is cut, and the
    // last byte is then forced to zero so that read_record still finds an end.
    const size_t n = std::min<size_t>(std::strlen(text) + 1, kTagMaxEntry);
    std::vector<uint8_t> t(text, text + n);
    t.back() = 0;
    put_entry(&r, kJumpTagVariables, t.data(), uint16_t(t.size()));
  }
  r.push_back(0);
  r.push_back(0);
  return r;
}

// Checks a record and reads what it names; false when it is damaged.
bool read_record(const Record& r, FileSpec** piece, FileSpec** records, std::string* text) {
  // Null output pointers are allowed: the record is then only checked, and the specs made on the
  // way are disposed of. On success the caller owns the specs it asked for; on failure the outputs
  // are not touched.
  std::map<uint16_t, std::pair<uint32_t, uint16_t>> e;
  if (!walk(r.data(), uint32_t(r.size()), &e)) return false;
  auto a = e.find(kJumpTagPiece), b = e.find(kJumpTagRecords);
  if (a == e.end() || b == e.end()) return false;
  FileSpec* p = spec_from_ref(r.data() + a->second.first, a->second.second);
  FileSpec* q = spec_from_ref(r.data() + b->second.first, b->second.second);
  // The piece must have a file name, but for the records it is enough that the reference resolves.
  if (!has_name(p) || !q) {
    if (p) fsp_dispose(p);
    if (q) fsp_dispose(q);
    return false;
  }
  std::string t;
  auto c = e.find(kJumpTagVariables);
  if (c != e.end()) {
    const char* s = reinterpret_cast<const char*>(r.data() + c->second.first);
    const size_t n = strnlen(s, c->second.second);
    if (n == c->second.second) {  // a text without its end
      fsp_dispose(p);
      fsp_dispose(q);
      return false;
    }
    t.assign(s, n);
  }
  if (piece) *piece = p;
  else fsp_dispose(p);
  if (records) *records = q;
  else fsp_dispose(q);
  if (text) *text = t;
  return true;
}

uint32_t stored_size(const std::vector<Record>& stack) {
  // Must agree with what jmpstk_serialise writes. An empty stack takes 8 bytes; one record of 21
  // bytes adds 4 for its header, 21 of data and 1 of padding, which makes 34.
  uint32_t n = 4 + 2 + 2;  // the count entry and the end tag
  for (const Record& r : stack) n += 4 + uint32_t(r.size()) + uint32_t(r.size() & 1u);
  return n;
}

// ---- carried variables ------------------------------------------------------------------------------
struct Carried {
  std::string name;
  ExprValue value;
};

// Splits the list at commas, dropping empty items and the spaces that follow a comma. "a*, b,,c"
// gives "a*", "b" and "c"; a space before a comma stays part of the pattern.
std::vector<std::string> split_patterns(const char* list) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = list; ; ++p) {
    if (!*p || *p == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*p) break;
      while (p[1] == ' ') ++p;
      continue;
    }
    cur.push_back(*p);
  }
  return out;
}

// Frees the values before emptying the list, since Carried has no destructor that would do it.
void drop(std::vector<Carried>* vars) {
  for (Carried& c : *vars) value_free(&c.value);
  vars->clear();
}

// Copies the variables whose names match the list out of the current piece. It has to run while
// that piece is still open, because both the names and the values are looked up through its slot.
// On failure the list is emptied and false comes back.
bool collect(const char* list, std::vector<Carried>* out) {
  const int32_t context = int32_t(node_id(current_piece().slot, 1));
  struct Walk {
    std::vector<std::string> patterns;
    std::vector<std::pair<int, std::string>> matched;
  } w{split_patterns(list), {}};
  // The callback only notes ids and names; the values are read after the walk over the
  // declarations has ended. The break keeps a name that fits two patterns from being noted twice.
  var_for_each_decl(context, [](void* data, int id, const char* name) {
    Walk* w = static_cast<Walk*>(data);
    const char* end = name + std::strlen(name);
    for (const std::string& p : w->patterns)
      if (wildcard_match(name, end, p.c_str(), true, false, true) == end) {
        w->matched.emplace_back(id, name);
        break;
      }
    return 1;
  }, &w);
  for (auto& [id, name] : w.matched) {
    ExprValue v, c;
    value_init(&c);
    // A variable that cannot be read is still carried, with a freshly initialised value.
    if (!var_get(context, id, 0, &v)) value_init(&v);
    if (value_copy(&c, &v)) {
      drop(out);
      return false;
    }
    out->push_back(Carried{name, c});
  }
  // The learner's names and the folder the program started in go along by their text.
  for (const char* name : {"UserName", "FirstName", "OrigWorkingDirectory"}) {
    const int id = var_id_by_name(context, name);
    ExprValue v, c;
    value_init(&c);
    if (!id || !var_get(context, id, 0, &v)) continue;
    if (value_copy(&c, &v)) {
      drop(out);
      return false;
    }
    // The conversion is made on the copy, so the variable in the piece being left keeps its type.
    value_convert(&c, VT_TEXT);
    out->push_back(Carried{name, c});
  }
  return true;
}

// Stores the values by name in the piece that is open now, since ids belong to the piece they were
// looked up in. Names the new piece does not know are skipped.
void set_carried(std::vector<Carried>* vars) {
  const int32_t context = int32_t(node_id(current_piece().slot, 1));
  for (Carried& c : *vars) {
    const int id = var_id_by_name(context, c.name.c_str());
    // After a successful store the local value is reset, so that drop does not free what the
    // variable now holds.
    if (id && var_set(context, id, 0, &c.value) == 0) value_init(&c.value);
  }
  drop(vars);
}

// ---- finding the target -------------------------------------------------------------------------------
bool is_packaged_program(FileSpec* s) {
  // Reads the first 0x24 bytes and accepts the file only when it starts with MZ and the 32-bit
  // number at 0x20 is not zero. A file shorter than that is refused.
  OpenFileHandle f = fs_open(s, kFsModeRead);
  if (!fs_table_entry(f)) return false;
  uint8_t h[0x24] = {};
  const bool ok = fs_read(f, h, sizeof h, 0, 0) == int32_t(sizeof h) && h[0] == 'M' && h[1] == 'Z' && le::u32(h + 0x20) != 0;
  fs_close(f);
  return ok;
}

// Leaves in target the name that was found. A name without extension is tried as Q5R and then as
// EXE, and an EXE counts only when is_packaged_program accepts it. With exact set, or with an
// extension given, only the name as it stands is tried.
bool find_target(FileSpec* target, bool exact) {
  if (fsp_exists(target)) return true;
  if (exact) return false;
  char ext[8] = {};
  target->get_extension(ext, sizeof ext);
  if (ext[0]) return false;
  target->set_extension("Q5R");
  if (fsp_exists(target)) return true;
  target->set_extension("EXE");
  if (fsp_exists(target) && is_packaged_program(target)) return true;
  // Puts the piece extension back, so that a following question to the user does not ask for the
  // EXE.
  target->set_extension("Q5R");
  return false;
}

// Asks the user where a file is (kind: a piece, or a program or document), starting in the
// file's own folder; the chosen file takes the place of the one given. False when the user cancels.
bool ask_where(FileSpec* spec, int kind) {
  char name[kFspPathMax + 1] = {}, folder[kFspPathMax + 1] = {};
  if (fsp_get_name(spec, name, sizeof name) != 0) name[0] = 0;
  if (fsp_get_folder(spec, folder, sizeof folder) != 0) folder[0] = 0;
  FileSpec* chosen = nullptr;
  if (!shell_services().locate_file(kind, name, folder, &chosen) || !chosen) return false;
  // Copies into the caller's spec instead of replacing the pointer, so the caller goes on with the
  // same object.
  const bool ok = fsp_copy(spec, chosen) == 0;
  fsp_dispose(chosen);
  return ok;
}

bool locate(FileSpec* target) { return ask_where(target, kLocateAskPiece); }

}  // namespace

// ---- records and the stack -----------------------------------------------------------------------------
int32_t jump_record_store(MemHandle record, FileSpec* target, FileSpec* records) {
  // Both references are built before the record is touched, so a reference that cannot be made
  // leaves it unchanged.
  std::vector<uint8_t> a = ref_bytes(target), b = ref_bytes(records);
  if (a.empty() || b.empty()) return kErrOutOfMemory;
  if (!taglist_set(record, kJumpTagPiece, a.data(), uint16_t(a.size())) ||
      !taglist_set(record, kJumpTagRecords, b.data(), uint16_t(b.size())))
    return kErrOutOfMemory;
  return 0;
}

// Reads the two specs out of a posted record. The outputs are set only on success, and the caller
// then owns both; the data may be freed afterwards.
int32_t jump_record_read(const uint8_t* data, uint32_t size, FileSpec** target, FileSpec** records) {
  std::map<uint16_t, std::pair<uint32_t, uint16_t>> e;
  if (!data || !walk(data, size, &e)) return kErrFormatOld;
  auto a = e.find(kJumpTagPiece), b = e.find(kJumpTagRecords);
  if (a == e.end() || b == e.end()) return kErrFormatOld;
  FileSpec* p = spec_from_ref(data + a->second.first, a->second.second);
  FileSpec* q = spec_from_ref(data + b->second.first, b->second.second);
  if (!p || !q) {
    if (p) fsp_dispose(p);
    if (q) fsp_dispose(q);
    return kErrFormatOld;
  }
  *target = p;
  *records = q;
  return 0;
}

bool jmpstk_push(FileSpec* piece, FileSpec* records, const char* text) {
  Record r = make_record(piece, records, text);
  // The new record goes into a copy, so a refused push leaves the real stack as it was.
  std::vector<Record> grown = g_stack;
  if (!r.empty()) grown.push_back(std::move(r));
  if (r.size() > kTagMaxEntry || grown.size() == g_stack.size() || stored_size(grown) > kStackLimit) {
    show_message(kMsgJump, kSubStackFull);
    return false;
  }
  g_stack = std::move(grown);
  return true;
}

// Takes records off until one can be read; damaged ones on the way are discarded. False means that
// no readable record was left and the stack is now empty. The caller owns the specs, and the text
// is cut to max_length - 1 characters.
bool jmpstk_pop(FileSpec** piece, FileSpec** records, char* text, int max_length) {
  while (!g_stack.empty()) {
    Record r = std::move(g_stack.back());
    g_stack.pop_back();
    std::string t;
    if (!read_record(r, piece, records, &t)) continue;
    if (text && max_length > 0) {
      const size_t n = std::min<size_t>(t.size(), size_t(max_length - 1));
      std::memcpy(text, t.data(), n);
      text[n] = 0;
    }
    return true;
  }
  return false;
}

bool jmpstk_is_empty() { return g_stack.empty(); }
int jmpstk_count() { return int(g_stack.size()); }
void jmpstk_free() { g_stack.clear(); }

// Writes the count under tag 1 and the records under 101, 102 and so on from the bottom up, then
// the end tag. Two records give the tags 1, 101, 102, 0.
std::vector<uint8_t> jmpstk_serialise() {
  std::vector<uint8_t> out;
  uint8_t count[2];
  le::put16(count, uint16_t(g_stack.size()));
  put_entry(&out, kStackTagCount, count, 2);
  for (size_t i = 0; i < g_stack.size(); ++i)
    put_entry(&out, uint16_t(kStackTagFirst + i), g_stack[i].data(), uint16_t(g_stack[i].size()));
  out.push_back(0);
  out.push_back(0);
  return out;
}

int32_t jmpstk_parse(const uint8_t* data, uint32_t size) {
  std::map<uint16_t, std::pair<uint32_t, uint16_t>> e;
  if (!data || size > kStackLimit || !walk(data, size, &e)) return kErrFormatOld;
  auto c = e.find(kStackTagCount);
  if (c == e.end() || c->second.second != 2) return kErrFormatOld;
  const int n = le::u16(data + c->second.first);
  if (n > kMaxRecords) return kErrFormatOld;
  // The records are checked one by one into a local stack, and the real one is replaced only after
  // the last has passed. An error anywhere therefore leaves the current stack usable.
  std::vector<Record> stack;
  for (int i = 0; i < n; ++i) {
    auto r = e.find(uint16_t(kStackTagFirst + i));
    if (r == e.end()) return kErrFormatOld;
    Record rec(data + r->second.first, data + r->second.first + r->second.second);
    if (!read_record(rec, nullptr, nullptr, nullptr)) return kErrFormatOld;
    stack.push_back(std::move(rec));
  }
  g_stack = std::move(stack);
  return 0;
}

int32_t jmpstk_load_file(FileSpec* spec) {
  if (!spec || !fsp_exists(spec)) return 2;
  OpenFileHandle f = fs_open(spec, kFsModeRead);
  if (!fs_table_entry(f)) return fs_take_last_error() ? fs_take_last_error() : 2;
  const int32_t size = fs_size(f);
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (size < 0 || uint32_t(size) > kStackLimit) {
    fs_close(f);
    return kErrFormatOld;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int32_t got = size ? fs_read(f, bytes.data(), size, 0, 0) : 0;
  fs_close(f);
  // A short read is refused here. An empty file gets past this line but fails in jmpstk_parse,
  // which finds no end tag in it.
  if (got != size) return kErrFormatOld;
  return jmpstk_parse(bytes.data(), uint32_t(bytes.size()));
}

FileSpec* jmpstk_peek_file(FileSpec* spec) {
  // Loading replaces g_stack, so the real stack is set aside and put back whatever the outcome.
  // The caller owns the returned spec, which is null when the file gives no piece.
  std::vector<Record> kept = std::move(g_stack);
  g_stack.clear();
  FileSpec* piece = nullptr;
  if (jmpstk_load_file(spec) == 0 && !g_stack.empty()) read_record(g_stack.back(), &piece, nullptr, nullptr);
  g_stack = std::move(kept);
  return piece;
}

// ---- the resume file ----------------------------------------------------------------------------------
void resume_file_spec(FileSpec* spec) {
  if (!spec) return;
  spec->set_name("RESUME");
  spec->set_extension("QP0");
  fsp_set_type_code(spec, "QP0");
}

int32_t resume_file_write(FileSpec* spec) {
  const std::vector<uint8_t> bytes = jmpstk_serialise();
  SpecPtr temp = clone(spec);
  if (!temp) return kErrOutOfMemory;
  // The bytes go to a temporary file that replaces the resume file only once it is completely
  // written and flushed. A failure before that leaves an earlier resume file in place.
  temp->set_name("RESUME~");
  temp->set_extension("QP0");
  if (int32_t e = fs_create(temp.get())) return e;
  OpenFileHandle f = fs_open(temp.get(), kFsModeReadWrite);
  if (!fs_table_entry(f)) {
    const int32_t e = fs_take_last_error();
    (void)fs_delete(temp.get());
    return e ? e : kErrOperationFailed;
  }
  const bool whole = fs_write(f, bytes.data(), int32_t(bytes.size()), 0, 0) == int32_t(bytes.size());
  const bool flushed = whole && fs_flush(f) == 0;
  fs_close(f);
  int32_t e = whole && flushed ? fs_move_replace(temp.get(), spec) : kErrDiskFull;
  // Removes the temporary file after a failed write or a failed replacement.
  if (e) (void)fs_delete(temp.get());
  return e;
}

void resume_file_write_on_close() {
  const CurrentPiece& cp = current_piece();
  if (!cp.records) return;
  SpecPtr spec = clone(cp.records);
  if (!spec) return;
  resume_file_spec(spec.get());
  // The piece can ask for a resume file through a property of its root icon, even when no return
  // is outstanding.
  const bool resumes = cp.slot && node_get_prop(node_id(cp.slot, 1), kPropResume) != 0;
  // With nothing to come back to, a resume file left from an earlier run is deleted, or it would
  // offer an outdated position.
  if (jmpstk_is_empty() && !resumes) {
    if (fsp_exists(spec.get())) (void)fs_delete(spec.get());
    return;
  }
  // The open piece goes on top because resume_run_request pops the top record and jumps there; the
  // records below remain for later returns.
  if (cp.spec && !jmpstk_push(cp.spec, cp.records, nullptr)) return;
  (void)resume_file_write(spec.get());
}

// ---- jumping ---------------------------------------------------------------------------------------------
namespace {
// The exit transition of the piece a return jump leaves, for the piece it arrives in.
int g_arrival_transition = 0;
}  // namespace

// Returns true once the target is open and false otherwise. Up to close_piece a failure leaves the
// current piece open; after it, a failure reopens that piece. The two previous specs, when given,
// must exist already and are filled with the piece left and the records it was saved into. The
// caller keeps ownership of all specs passed in.
bool jump_to_piece(FileSpec* target, FileSpec* records, const char* variables, int flags, FileSpec* previous,
                   FileSpec* previous_records) {
  if (!target || !current_piece().spec) return false;
  std::vector<Carried> vars;
  // Collected before the restart below, so the carried values are those from before it.
  if (variables && *variables && !collect(variables, &vars)) {
    show_message(kMsgJump, kSubNoVarMemory);
    return false;
  }
  if (flags & kJumpRestart) ex_restart();
  // These clones are needed because the current piece's own specs cannot be relied on after
  // close_piece.
  SpecPtr prev_piece = clone(current_piece().spec);
  SpecPtr prev_records = clone(current_piece().records);
  SpecPtr want = clone(target);
  SpecPtr rec_folder = clone(records ? records : current_piece().records);
  if (!prev_piece || !want || !rec_folder) {
    drop(&vars);
    show_message(kMsgJump, kSubNoMemory);
    return false;
  }
  // Records held in memory only go into a records file named after the piece when forced.
  SpecPtr save_target;
  if ((flags & kJumpForceSave) && urec_in_memory()) {
    save_target = clone(rec_folder.get());
    char base[kFspPathMax + 1] = {};
    fsp_get_base_name(prev_piece.get(), base, sizeof base);
    if (save_target && urec_name_from_piece(save_target.get(), base) == 0) urec_set_target(save_target.get());
  }
  (void)ex_save_resume((flags & kJumpForceSave) ? 1 : 0);
  // Cleared whether or not it was set, so the target applies to this one save only.
  urec_set_target(nullptr);

  char folder[kFspPathMax + 1] = {};
  // A target named without a folder is looked for beside the piece being left.
  if (fsp_get_folder(want.get(), folder, sizeof folder) != 0 || !folder[0]) {
    char piece_folder[kFspPathMax + 1] = {};
    if (fsp_get_folder(prev_piece.get(), piece_folder, sizeof piece_folder) == 0) want->set_folder(piece_folder);
  }
  // A cancelled question ends the jump here, with the current piece still open.
  if (!find_target(want.get(), (flags & kJumpExact) != 0) && !locate(want.get())) {
    drop(&vars);
    return false;
  }
  SpecPtr target_records = clone(rec_folder.get());
  char base[kFspPathMax + 1] = {};
  fsp_get_base_name(want.get(), base, sizeof base);
  if (!target_records || urec_name_from_piece(target_records.get(), base) != 0) {
    drop(&vars);
    show_message(kMsgJump, kSubNoMemory);
    return false;
  }
  // Filled in before the piece is closed; the caller uses them for the return record only if the
  // jump succeeds.
  if (previous) (void)fsp_copy(previous, prev_piece.get());
  if (previous_records) {
    // When the records were given a file of their own above, the return has to come back to that
    // file and not to the old records spec.
    FileSpec* saved_into = save_target ? save_target.get() : prev_records.get();
    if (saved_into) (void)fsp_copy(previous_records, saved_into);
  }
  close_piece(0);
  const int mode = (flags & kJumpRestore) ? 7 : 6;
  int32_t e = open_piece(want.get(), target_records.get(), mode);
  while (e == kErrDamaged && locate(want.get())) e = open_piece(want.get(), target_records.get(), mode);
  if (e == 0) {
    // The slot used for the lookup is now that of the target. The variables are set before
    // resume_icon_run, so code run there finds the carried values.
    set_carried(&vars);
    if (HWND w = presentation_window()) {
      // Drops the update areas left from the old piece and then marks the whole client area for
      // redrawing with its background.
      ValidateRect(w, nullptr);
      InvalidateRect(w, nullptr, TRUE);
    }
    resume_icon_run();
    // The arriving piece's first update shows the transition a return jump carries (no icon: the
    // jump transition record gives its timing).
    if (g_arrival_transition) {
      presentation_services().set_transition_kind(g_arrival_transition);
      presentation_services().flush_transition(1);
    }
    return true;
  }
  drop(&vars);
  // Back to the piece that was left, with its records; when even that fails the program ends.
  if (open_piece(prev_piece.get(), prev_records.get(), 3) != 0) shell_services().quit_post_close();
  return false;
}

// False means there was nothing to return to. Once a record was taken the result is true even if
// the jump failed; the record is then pushed back, so the return can be tried again.
bool jump_return(int restart) {
  FileSpec* piece = nullptr;
  FileSpec* records = nullptr;
  char text[kVarTextMax + 1] = {};
  if (!jmpstk_pop(&piece, &records, text, sizeof text)) return false;
  SpecPtr p(piece), r(records);
  // Worked out before the jump, because afterwards current_piece names the records of the other
  // piece.
  SpecPtr resume = clone(current_piece().records);
  if (resume) resume_file_spec(resume.get());
  // The piece left shows its exit transition as the one returned to arrives, with the timing of
  // its root icon's transition, taken while it is still open (for a plug-in transition, 255,
  // also its names and settings).
  const int exit_kind = current_piece().slot ? int(node_get_prop(node_id(current_piece().slot, 1), kPropExitTransition)) : 0;
  if (exit_kind > 0 && exit_kind <= kPluginTransition) {
    presentation_services().carry_jump_transition(node_id(current_piece().slot, 1), exit_kind);
    g_arrival_transition = exit_kind;
  }
  // The exact flag keeps find_target from trying other extensions, since the record names a file
  // that was really open.
  const int flags = kJumpRestore | kJumpExact | (restart ? kJumpRestart : 0);
  const bool jumped = jump_to_piece(p.get(), r.get(), text[0] ? text : nullptr, flags, nullptr);
  // Reset after success and failure alike, so that a later ordinary jump does not show this
  // transition.
  g_arrival_transition = 0;
  if (jumped) {
    if (resume && fsp_exists(resume.get())) (void)fs_delete(resume.get());
  } else {
    (void)jmpstk_push(p.get(), r.get(), text);
  }
  return true;
}

// Kernel callback for a posted jump. It owns the block and frees it on both paths, after
// everything needed has been copied out. On a jump with return the stack record gets the list of
// variable names, not their values: jump_return passes the same list back, so the variables travel
// home with their values at that time.
void jump_run_request(int32_t record_handle) {
  MemHandle h{uint32_t(record_handle)};
  const uint8_t* data = mem_addr_as<uint8_t>(h);
  const uint32_t size = mem_handle_size(h);
  FileSpec* t = nullptr;
  FileSpec* r = nullptr;
  if (!data || jump_record_read(data, size, &t, &r) != 0) {
    mem_free_handle(h);
    show_message(kMsgJump, kSubNoMemory);
    return;
  }
  SpecPtr target(t), records(r);
  int32_t ret = 0;
  (void)taglist_get_record(data, kJumpTagReturn, &ret, sizeof ret, size);
  char text[kTagMaxEntry + 1] = {};
  (void)taglist_get_string(data, kJumpTagVariables, text, sizeof text - 1, size);
  mem_free_handle(h);
  // Empty specs for jump_to_piece to fill; they have to exist before the call, as it only copies
  // into them.
  SpecPtr previous(fsp_new()), previous_records(fsp_new());
  if (!previous || !previous_records) {
    show_message(kMsgJump, kSubNoMemory);
    return;
  }
  // A return comes back to the piece left with its own records, wherever the target's go.
  if (jump_to_piece(target.get(), records.get(), text[0] ? text : nullptr, ret ? kJumpForceSave : 0, previous.get(),
                    previous_records.get()) &&
      ret)
    (void)jmpstk_push(previous.get(), previous_records.get(), text);
}

void resume_run_request(int32_t spec_handle) {
  MemHandle h{uint32_t(spec_handle)};
  std::string path;
  // The length is limited to the size of the block, so a text without a closing zero is not read
  // past its end.
  if (const char* p = mem_addr_as<char>(h)) path.assign(p, strnlen(p, mem_handle_size(h)));
  mem_free_handle(h);
  FileSpec* s = nullptr;
  if (fsp_new_from_path(path.c_str(), &s) != 0 || !s) return;
  SpecPtr spec(s);
  // A file that cannot be read (missing or damaged) leaves the stack as it was and nothing jumps;
  // either way the resume file has served and goes (never the user records beside it).
  if (jmpstk_load_file(spec.get()) == 0) {
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    char text[kVarTextMax + 1] = {};
    if (jmpstk_pop(&piece, &records, text, sizeof text)) {
      SpecPtr p(piece), r(records);
      (void)jump_to_piece(p.get(), r.get(), nullptr, kJumpExact, nullptr);
    }
  }
  if (fsp_exists(spec.get())) (void)fs_delete(spec.get());
}

// ---- other programs ---------------------------------------------------------------------------------------
namespace {

// Starts a program without waiting for it. Results above 32 mean success, as with ShellExecute, 2
// means not found and makes jump_out ask the user, and other values are shown as an error. A print
// job returns what the print service reports.
int spawn_program(const std::vector<std::string>& argv, const std::string& folder, bool print) {
  if (argv.empty()) return 2;
  const std::vector<std::string>& run = argv;
  // Printing hands the file to the printing system as a job (no program runs).
  if (print) return presentation_services().print_document(argv[0].c_str());
  if (access(argv[0].c_str(), X_OK) != 0) return 2;
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which outlive the call, and the list has to end
  // with a null pointer.
  for (const std::string& a : run) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  // Sets the working folder in the child only; this program's own folder does not change. Where
  // the C library lacks the call, the folder is ignored.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
#else
  (void)folder;
#endif
  pid_t pid = 0;
  const int r = posix_spawn(&pid, run[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return r == ENOENT ? 2 : 31;
  return 42;
}

ProgramLauncher g_launcher = spawn_program;

bool is_executable_extension(const char* ext) {
  // A name without an extension passes, since build_launch tries it with EXE and then as a native
  // program.
  if (!ext[0]) return true;
  for (const char* e : {"COM", "EXE", "BAT", "PIF"})
    if (ansi_equal_nocase(ext, e)) return true;
  return false;
}

std::string host_of(FileSpec* s) {
  char path[kFspPathMax + 1] = {};
  if (fsp_get_path(s, path, sizeof path) != 0) return {};
  std::string host;
  if (!host_path_from_windows(path, &host)) return {};
  return host;
}

}  // namespace

// Null restores the built-in launcher. The former one is returned so that the caller can put it
// back.
ProgramLauncher jump_set_launcher(ProgramLauncher launcher) {
  ProgramLauncher old = g_launcher;
  g_launcher = launcher ? launcher : spawn_program;
  return old;
}

namespace {

// The program found on this system's search folders, or empty.
std::string system_program(const char* name) {
  char path[PATH_MAX] = {};
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::snprintf(path, sizeof path, "%s%s", dir, name);
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// The argument vector and working folder of one attempt: the program (or, for a document alone,
// the system's opener) with the document and the parameters; to print, the document (or the
// program) alone, the launcher naming the printing program. False when nothing can be started.
bool build_launch(FileSpec* prog, FileSpec* doc, const char* parameters, bool print,
                  std::vector<std::string>* argv, std::string* folder) {
  argv->clear();
  folder->clear();
  char f[kFspPathMax + 1] = {};
  if (prog) {
    char ext[8] = {};
    prog->get_extension(ext, sizeof ext);
    // Changes the caller's spec; the local ext still tells below that no extension was given.
    if (!ext[0]) prog->set_extension("EXE");
    std::string host = host_of(prog);
    // A program named without its extension may be a native program of this system.
    if (!ext[0] && access(host.c_str(), X_OK) != 0) {
      // The bare name is tried on a clone, so the spec keeps its EXE name if no native program is
      // found. For "calc", calc.EXE is tried first and then calc.
      SpecPtr bare = clone(prog);
      if (bare) {
        char name[kFspPathMax + 1] = {};
        fsp_get_base_name(bare.get(), name, sizeof name);
        bare->set_name(name);
        const std::string h = host_of(bare.get());
        if (!h.empty() && access(h.c_str(), X_OK) == 0) host = h;
      }
    }
    // When a document is to be printed the program is left out, so argv[0] is the document, which
    // is what spawn_program hands to the print service.
    if (!print || !doc) argv->push_back(host);
    if (fsp_get_folder(prog, f, sizeof f) == 0 && f[0]) host_path_from_windows(f, folder);
  } else if (!print) {
    const std::string opener = system_program("xdg-open");
    if (opener.empty()) return false;
    argv->push_back(opener);
  }
  if (doc) {
    argv->push_back(host_of(doc));
    // The program's folder has precedence; the document's is used only when there is none.
    if (folder->empty() && fsp_get_folder(doc, f, sizeof f) == 0 && f[0]) host_path_from_windows(f, folder);
  }
  // The parameters go in as one argument and are not split at spaces.
  if (parameters && *parameters && !(print && doc)) argv->push_back(parameters);
  return !argv->empty();
}

}  // namespace

void jump_out(const char* program, const char* document, const char* parameters, int mode) {
  SpecPtr prog, doc;
  FileSpec* s = nullptr;
  if (program && *program && fsp_new_from_path(program, &s) == 0) prog.reset(s);
  s = nullptr;
  if (document && *document && fsp_new_from_path(document, &s) == 0) doc.reset(s);
  if (!prog && !doc) return;
  if (prog) {
    char ext[8] = {};
    prog->get_extension(ext, sizeof ext);
    // A program name with another extension, such as TXT, is ignored without a message.
    if (!is_executable_extension(ext)) return;
  }
  const bool print = mode == kJumpOutPrint;
  // Each time the file is not found the user is asked where it is, until the start works or the
  // user cancels.
  for (;;) {
    std::vector<std::string> argv;
    std::string folder;
    if (!build_launch(prog.get(), doc.get(), parameters, print, &argv, &folder)) return;
    const int r = g_launcher(argv, folder, print);
    if (r > 32) {
      if (mode == kJumpOutQuit) shell_services().quit_post_close();
      return;
    }
    if (r != 2) {
      show_message(kMsgShellError, r);
      return;
    }
    // The answer is written into the spec itself, so the next round builds its command from the
    // chosen file. The program is asked for when there is one, else the document.
    if (!ask_where(prog ? prog.get() : doc.get(), kLocateAskProgram)) return;
  }
}

// ---- services --------------------------------------------------------------------------------------------
namespace {

// A copy of a text argument in a block (null when absent).
MemHandle text_block(const char* s) {
  // A null text gives a block holding just the closing zero, so the reader always finds a string.
  return mem_handle_from_bytes(s ? s : "", uint32_t(std::strlen(s ? s : "") + 1));
}

SpecPtr spec_of_text(const char* text) {
  if (!text || !*text) return nullptr;
  char native[kFspPathMax + 1] = {};
  path_colon_to_native(text, native, sizeof native);
  FileSpec* s = nullptr;
  if (fsp_new_from_path(native, &s) != 0 || !s) return nullptr;
  return SpecPtr(s);
}

// The local copy of a piece named by URL (null when it cannot be had).
SpecPtr spec_of_url(const char* url) { return SpecPtr(fsp_local_copy_of_url(url)); }

SpecPtr folder_of_text(const char* text) {
  SpecPtr s;
  if (text && *text) {
    char native[kFspPathMax + 1] = {};
    path_colon_to_native(text, native, sizeof native);
    std::string folder = native;
    // Without a closing separator the last part would read as a file name: "C:\DATA" becomes
    // "C:\DATA\". An empty text stands for the folder of the current records.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    FileSpec* f = nullptr;
    if (fsp_new_from_path(folder.c_str(), &f) == 0 && f) s.reset(f);
  } else {
    s = clone(current_piece().records);
  }
  return s;
}

// Takes over the block in both cases: it is freed here when another request is already pending,
// and otherwise by the callback. Callers must not use it after the call.
bool post(KernelCallback cb, MemHandle arg) {
  if (flow_pending_request().kind != 0) {
    mem_free_handle(arg);
    return false;
  }
  flow_post_request(kReqCallback, 0, cb, int32_t(arg.id));
  return true;
}

struct OutArgs {
  static void run(int32_t handle) {
    MemHandle h{uint32_t(handle)};
    const char* p = mem_addr_as<char>(h);
    const uint32_t n = mem_handle_size(h);
    // The parts are the mode digit, program, document and parameters, each closed by a zero. Parts
    // that are missing stay empty.
    std::string parts[4];
    uint32_t at = 0;
    for (int i = 0; i < 4 && p && at < n; ++i) {
      const size_t len = strnlen(p + at, n - at);
      parts[i].assign(p + at, len);
      at += uint32_t(len) + 1;
    }
    mem_free_handle(h);
    jump_out(parts[1].c_str(), parts[2].c_str(), parts[3].c_str(), parts[0].empty() ? 0 : parts[0][0] - '0');
  }
};

// Checks and packs a script's request and returns 1 when it was posted, 0 when not. A 1 says
// nothing about the jump itself, which happens later in the kernel callback. Operations 1 and 2
// jump to a piece, 2 with return; 3 resumes; 4 to 6 start another program.
int jump_post(int op, const char* a, const char* b, const char* c) {
  switch (op) {
    case 1:
    case 2: {
      SpecPtr target = a && inet_url_has_scheme(a, kUrlHttp | kUrlHttps | kUrlFile) ? spec_of_url(a) : spec_of_text(a);
      if (!has_name(target.get())) {
        show_message(kMsgJump, kSubNoFile);
        return 0;
      }
      SpecPtr records;
      if (c && *c) {
        records = folder_of_text(c);
        // A records folder named by the script is created if need be, before anything is stored
        // there.
        if (records) (void)fs_create_folder_path(records.get());
      } else {
        records = clone(current_piece().records);
      }
      MemHandle rec = taglist_new();
      if (!rec) return 0;
      if (!records || jump_record_store(rec, target.get(), records.get()) != 0) {
        taglist_free(rec);
        show_message(kMsgJump, kSubNoMemory);
        return 0;
      }
      // Stored as 32 bits because jump_run_request reads it back into an int32_t.
      const int32_t ret = op == 2 ? 1 : 0;
      bool ok = taglist_set(rec, kJumpTagReturn, &ret, sizeof ret);
      if (ok && b) ok = taglist_set_string(rec, kJumpTagVariables, b);
      if (!ok) {
        taglist_free(rec);
        show_message(kMsgJump, kSubNoMemory);
        return 0;
      }
      return post(jump_run_request, rec) ? 1 : 0;
    }
    case 3: {
      SpecPtr folder = folder_of_text(a);
      if (!folder) return 0;
      resume_file_spec(folder.get());
      char path[kFspPathMax + 1] = {};
      if (fsp_get_path(folder.get(), path, sizeof path) != 0) return 0;
      MemHandle h = text_block(path);
      return h && post(resume_run_request, h) ? 1 : 0;
    }
    case 4:
    case 5:
    case 6: {
      std::string packed;
      // Operation 5 with "P.EXE", no document and "x" is packed as the strings "1", "P.EXE", ""
      // and "x". An absent text still gets its closing zero, which keeps the later parts in their
      // places.
      packed.push_back(char('0' + (op - 4)));
      packed.push_back(0);
      for (const char* s : {a, b, c}) {
        packed += s ? s : "";
        packed.push_back(0);
      }
      MemHandle h = mem_handle_from_bytes(packed.data(), uint32_t(packed.size()));
      return h && post(OutArgs::run, h) ? 1 : 0;
    }
    default: return 0;
  }
}

// Gives the name of the piece a resume would open, and its length, without changing the stack. The
// buffer is emptied first, so 0 goes with an empty string whenever there is a buffer.
int resume_file_name(const char* folder, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  SpecPtr spec = folder_of_text(folder);
  if (!spec) return 0;
  resume_file_spec(spec.get());
  SpecPtr piece(jmpstk_peek_file(spec.get()));
  if (!piece) return 0;
  fsp_get_name(piece.get(), out, size);
  return int(std::strlen(out));
}

void request_quit(int kind, int restart) {
  // Only the low 16 bits count, and a kind above 3 becomes 1: 0x10002 gives 2, while 9 or -1 gives
  // 1.
  kind &= 0xFFFF;
  ex_request_quit(kind > 3 ? 1 : kind, restart);
}

}  // namespace

void jump_services_fill(EngineServices* s) {
  s->jump_post = jump_post;
  s->resume_file_name = resume_file_name;
  s->request_quit = request_quit;
}
