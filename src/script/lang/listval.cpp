// The container registry, owner chains, typed operations on container values and the stored form
// of containers (see listval.h).
//
// Invariants: entry numbers are 1-based and below 32,769; a free entry has kind 0; an entry's
// object carries the entry's number; a container value is current only while its entry holds an
// object of the same serial and stamp.
#include <algorithm>
#include <map>

#include "foundation/locale.h"
#include "script/lang/listval.h"

namespace listval_detail {
// Holds the raw picture of the registry that lookups outside this file read; view_update below is
// what refreshes it.
RegistryView g_view;

namespace {
// Kept element arrays by size class: 2^16 .. 2^19 bytes (a full list's array is 512 KB).
constexpr int kKeepFirst = 16, kKeepLast = 19, kKeepPerClass = 2;
// Each class is a small stack of freed blocks, with n[c] giving how many are filled. Whatever is
// still kept when the thread ends goes back to operator delete.
struct KeptArrays {
  void* blocks[kKeepLast - kKeepFirst + 1][kKeepPerClass] = {};
  int n[kKeepLast - kKeepFirst + 1] = {};
  ~KeptArrays() {
    for (int c = 0; c <= kKeepLast - kKeepFirst; ++c)
      for (int i = 0; i < n[c]; ++i) ::operator delete(blocks[c][i]);
  }
};
// One cache per thread, so taking and keeping blocks needs no lock.
thread_local KeptArrays g_kept;

// The class of an array of `bytes` (a power of two in the kept range), else -1.
int kept_class(size_t bytes) {
  // Only exact powers of two qualify: 65,536 is class 0 and 524,288 is class 3, while 98,304 has
  // two bits set and gives -1.
  if (bytes < (size_t{1} << kKeepFirst) || bytes > (size_t{1} << kKeepLast) || (bytes & (bytes - 1))) return -1;
  int c = 0;
  while ((size_t{1} << (kKeepFirst + c)) != bytes) ++c;
  return c;
}
}  // namespace

// A kept block comes back with its old bytes still in it, so the caller must construct its
// elements before reading them.
void* elems_allocate(size_t bytes) {
  const int c = kept_class(bytes);
  if (c >= 0 && g_kept.n[c] > 0) return g_kept.blocks[c][--g_kept.n[c]];
  return ::operator new(bytes);
}

// The size must be the one the block was allocated with, because it alone picks the class. A block
// filed under a larger class would later be handed out too small.
void elems_release(void* p, size_t bytes) {
  // Without this test a null of a kept size would be stored and later handed out as a block.
  if (!p) return;
  const int c = kept_class(bytes);
  if (c >= 0 && g_kept.n[c] < kKeepPerClass) {
    g_kept.blocks[c][g_kept.n[c]++] = p;
    return;
  }
  ::operator delete(p);
}
}  // namespace listval_detail

namespace {

constexpr int kRegistryStep = 128;
constexpr int kRegistryMax = 32768;
// One below the largest int32_t, so a count raised up to the cap cannot overflow.
constexpr int32_t kDefaultRefCap = 0x7FFFFFFE;

// The entry is what the inline lookup reads; the owner chain beside it is private to this file.
// Within the entry, owner_head only says whether the chain is empty (0) or not (1).
struct ObjectSlot {
  RegistryEntry e{};
  std::vector<ListOwner> owners;  // chain order
};

struct Registry {
  bool ready = false;
  // Growing this vector moves the slots, so no ObjectSlot pointer or reference may be kept across
  // a registration.
  std::vector<ObjectSlot> slots;  // index 0 unused
  std::vector<int32_t> free_list;
  uint32_t next_serial = 1;
  int32_t ref_cap = kDefaultRefCap;
  int32_t live = 0;
  // While set, the numbers inside container values are taken as stored numbers and looked up in
  // remap first.
  bool loading = false;
  std::map<int32_t, int32_t> remap;  // stored number -> new number
  std::vector<int32_t> loaded;       // new numbers made by this load
};
Registry g_reg;

// Keeps the inline lookup's view of the entries as they now lie.
void view_update() {
  // The view copies a raw pointer, the slot count and the loading flag, so it goes stale whenever
  // one of them changes. That is why it is rebuilt after each resize, reset or flip of loading.
  listval_detail::g_view = listval_detail::RegistryView{
      g_reg.slots.empty() ? nullptr : reinterpret_cast<const uint8_t*>(&g_reg.slots[0].e), sizeof(ObjectSlot),
      static_cast<int32_t>(g_reg.slots.size()), g_reg.loading};
}
void (*g_var_changed)(int32_t, int16_t) = nullptr;
int (*g_var_watching)() = nullptr;

// Adds up to 128 numbers at a time. The first call finds only slot 0, so cap is 0 and numbers 1 to
// 128 appear; at 32,640 the last 128 are added, and the next call returns false.
bool grow() {
  int cap = static_cast<int>(g_reg.slots.size()) - 1;
  if (cap < 0) cap = 0;
  if (cap > kRegistryMax - 2) return false;
  int add = std::min(kRegistryStep, kRegistryMax - cap);
  g_reg.slots.resize(cap + add + 1);
  view_update();
  // Pushed from high to low because numbers are taken from the back, so the lowest new number is
  // used first.
  for (int i = cap + add; i > cap; --i) g_reg.free_list.push_back(i);
  return true;
}

// During a load an unknown stored number becomes 0, which slot_of_number refuses.
int32_t translate(int32_t number) {
  if (g_reg.loading) {
    auto it = g_reg.remap.find(number);
    return it == g_reg.remap.end() ? 0 : it->second;
  }
  return number;
}

// Finds an entry by its real number, with no translation and no check of serial or stamp. Kind 3
// marks an entry that holds an object.
ObjectSlot* slot_of_number(int32_t n) {
  if (n < 1 || n >= static_cast<int32_t>(g_reg.slots.size())) return nullptr;
  ObjectSlot* s = &g_reg.slots[n];
  return s->e.kind == 3 ? s : nullptr;
}

// The entry of a current container value: number (translated while loading), serial and stamp.
ObjectSlot* slot_of(const ExprValue* v) {
  if (!value_is_container(v)) return nullptr;
  ObjectSlot* s = slot_of_number(translate(value_list_number(v)));
  // Numbers are reused, so the number alone proves nothing. A value left over from a deleted
  // object may name an entry that now holds another one, and the serial tells them apart.
  if (!s || s->e.serial != value_list_serial(v) || s->e.stamp != value_list_stamp(v)) return nullptr;
  return s;
}

// Returns the new number, or 0 when the registry is full. On 0 the object still belongs to the
// caller, who must delete it, and `out` is left alone.
int32_t register_object(ValueObject* o, int type, ExprValue* out) {
  if (!g_reg.ready) list_registry_init();
  if (g_reg.free_list.empty() && !grow()) return 0;
  // The number freed last is the first to be reused.
  int32_t n = g_reg.free_list.back();
  g_reg.free_list.pop_back();
  ObjectSlot& s = g_reg.slots[n];
  s.e = RegistryEntry{3, o, g_reg.next_serial++, static_cast<int32_t>(time_now_since_1900()), 0, 1, 0};
  // After 2^32 - 1 the serial wraps round, and 0 is skipped.
  if (g_reg.next_serial == 0) g_reg.next_serial = 1;
  s.owners.clear();
  o->number = n;
  // Both inner lists carry the property list's own number, so an owner link made through either
  // one leads back to this entry.
  if (auto* p = dynamic_cast<PropList*>(o)) {
    p->props.number = n;
    p->values.number = n;
  }
  ++g_reg.live;
  if (out) {
    value_set_container(out, type, n, s.e.serial, s.e.stamp);
  }
  return n;
}

// Objects whose last reference went while another object was being deleted: they are deleted
// by the outermost deletion in a loop, so freeing a list nested thousands deep takes no more
// stack than freeing a flat one.
std::vector<ValueObject*> g_doomed;
// True while the outermost destroy_entry is deleting. Calls made from inside an object's
// destructor see it and only queue their object.
bool g_deleting = false;

// With A holding B and B holding C, deleting A queues B and returns; the loop then deletes B,
// which queues C, and deletes C next. The stack never goes deeper than one nested call.
void destroy_entry(int32_t n) {
  ObjectSlot& s = g_reg.slots[n];
  ValueObject* o = s.e.object;
  // The entry is freed before the object goes, so that a nested value referring back to it
  // (possible only in damaged stored data) finds nothing.
  s.e = RegistryEntry{};
  s.owners.clear();
  g_reg.free_list.push_back(n);
  --g_reg.live;
  if (g_deleting) {
    g_doomed.push_back(o);
    return;
  }
  g_deleting = true;
  delete o;
  while (!g_doomed.empty()) {
    ValueObject* next = g_doomed.back();
    g_doomed.pop_back();
    delete next;
  }
  g_deleting = false;
}

// Property lists and events share one class, so the flag has to be asked before the object's own
// type.
int value_type_of_object(const ValueObject* o) { return o->is_event ? int(VT_EVENT) : int(o->object_type); }

// Gives null for a value of another type as well as for one that is no longer current, so callers
// need a single test.
LinearList* as_linear(const ExprValue* v) {
  int t = value_type(v);
  if (t != VT_LIST) return nullptr;
  return as_linear_list(list_from_value(v));
}
PropList* as_prop(const ExprValue* v) {
  int t = value_type(v);
  if (t != VT_PROPLIST && t != VT_EVENT) return nullptr;
  return as_prop_list(list_from_value(v));
}

}  // namespace

// May be called again at no cost; register_object calls it on first use. Slot 0 is made here as a
// placeholder, so that number 0 can mean no entry.
int list_registry_init() {
  if (g_reg.ready) return 1;
  g_reg.slots.assign(1, ObjectSlot{});
  view_update();
  g_reg.free_list.clear();
  g_reg.ready = true;
  return grow() ? 1 : 0;
}

// Destroying one entry may free others nested in it, so the kind is looked at afresh for each
// index. The reset also puts the reference cap back to its default and clears `ready`, so the next
// registration starts the registry again.
void list_registry_free() {
  for (size_t i = 1; i < g_reg.slots.size(); ++i)
    if (g_reg.slots[i].e.kind == 3) destroy_entry(static_cast<int32_t>(i));
  g_reg = Registry{};
  view_update();
}

// A negative cap restores the default. Objects already above a new cap keep their count and are
// only refused further references.
void list_registry_set_ref_cap(int32_t cap) { g_reg.ref_cap = cap < 0 ? kDefaultRefCap : cap; }
int32_t list_registry_live_count() { return g_reg.live; }
// Setting the hook drops the watch query, so the query must be set after the hook.
void list_set_var_changed_hook(void (*hook)(int32_t, int16_t)) {
  g_var_changed = hook;
  g_var_watching = nullptr;
}
void list_set_var_watch_query(int (*watching)()) { g_var_watching = watching; }

// The object is not registered yet and belongs to the caller. Null means a type that is no
// container, a negative count or a failed fill.
ValueObject* list_object_new(int type, int count, const ExprValue* fill) {
  if (!value_is_container_type(type) || count < 0) return nullptr;
  ValueObject* o;
  switch (type) {
    case VT_RECT:
    case VT_POINT: o = new NumTuple(type); break;
    case VT_LIST: o = new LinearList(); break;
    default: {
      auto* p = new PropList();
      p->is_event = type == VT_EVENT;
      o = p;
      break;
    }
  }
  if (o->init_fill(count, fill)) {
    delete o;
    return nullptr;
  }
  return o;
}

// Creates, registers and then links. If the object cannot be made, `out` is untouched; if only the
// registration fails, `out` is initialised and the object is deleted.
ValueObject* list_value_new(int type, int count, const ExprValue* fill, ExprValue* out) {
  ValueObject* o = list_object_new(type, count, fill);
  if (!o) return nullptr;
  if (!register_object(o, type, out)) {
    delete o;
    if (out) value_init(out);
    return nullptr;
  }
  // Elements filled before registration hold no owner link yet: add them now.
  auto relink = [](LinearList& l) {
    // The links need the list's number, which exists only after registration. Kind 2 marks a
    // container as the owner.
    for (const ExprValue& e : l.elems)
      if (value_is_container(&e)) list_owner_add(ListOwner{2, l.number, 0}, &e);
  };
  if (auto* l = dynamic_cast<LinearList*>(o)) relink(*l);
  if (auto* p = dynamic_cast<PropList*>(o)) relink(p->values);
  return o;
}

int list_value_info(const ExprValue* v, RegistryEntry* out) {
  if (!value_is_container(v)) return 0;
  // Only the number is matched here, not serial and stamp, so the answer describes whatever object
  // now holds that entry.
  ObjectSlot* s = slot_of_number(translate(value_list_number(v)));
  if (!s) return 0;
  if (out) *out = s->e;
  return s->e.count > 0;
}

// Returns the new count, or -1 when the value is not current or the cap is reached; the count is
// then unchanged.
int list_value_addref(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  if (!s || s->e.count >= g_reg.ref_cap) return -1;
  return ++s->e.count;
}

// Returns the references left: 0 means the object was destroyed by this call, -1 that the value
// was not current and nothing was done.
int list_value_release(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  if (!s) return -1;
  // Taken from the slot's position, because during a load the number in the value is the stored
  // one and would free the wrong entry.
  int32_t n = static_cast<int32_t>(s - g_reg.slots.data());
  if (--s->e.count > 0) return s->e.count;
  destroy_entry(n);
  return 0;
}

// The pointer is borrowed: no reference is added, so it lasts only as long as the object's other
// references.
ValueObject* list_from_value_general(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  return s ? s->e.object : nullptr;
}

int list_value_count(const ExprValue* v) {
  ValueObject* o = list_from_value(v);
  return o ? o->count() : 0;
}

// Returns the number as it stands in the value, which during a load is the stored number and not
// the entry's.
int32_t list_value_is_current(const ExprValue* v) { return slot_of(v) ? value_list_number(v) : 0; }

int32_t list_value_refcount(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  return s ? s->e.count : 0;
}

bool list_value_text(const ExprValue* v, std::string* out, const TextFormArgs& a) {
  ValueObject* o = list_from_value(v);
  if (!o) return false;
  return o->write_text(out, a) == 0;
}

MemHandle list_value_to_text(const ExprValue* v, int default_format, uint32_t format, int escape, int locale_sep) {
  std::string s;
  if (!list_value_text(v, &s, TextFormArgs{default_format, format, escape, locale_sep})) return MemHandle{};
  // The extra byte is the terminating zero, so an empty text still gives a block of one byte.
  return mem_handle_from_bytes(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

// Builds the result apart and replaces `v` with it at the end. A container becomes 0 as a number
// or symbol; a target not listed here leaves a freshly initialised value.
int value_convert_container(ExprValue* v, int target, int default_format, uint32_t format) {
  ExprValue r;
  value_init(&r);
  if (target == VT_TEXT) {
    MemHandle h = value_is_container(v) ? list_value_to_text(v, default_format, format, 0, 0) : MemHandle{};
    value_set_text_handle(&r, h);
  } else if (target == VT_INT) {
    value_set_int(0, &r);
  } else if (target == VT_REAL) {
    value_set_double(0.0, &r);
  } else if (target == VT_SYMBOL) {
    value_set_symbol(0, &r);
  } else if (value_is_container_type(target)) {
    ValueObject* src = list_from_value(v);
    int n = src ? src->count() : 0;
    // Rectangles and points have a fixed size and are made with count 0; other targets are made at
    // the source's length and then filled by position.
    ValueObject* dst = list_value_new(target, target == VT_RECT || target == VT_POINT ? 0 : n, nullptr, &r);
    if (!dst) {
      value_init(&r);
      value_report_out_of_memory();
    } else if (src) {
      for (int i = 1; i <= n; ++i) {
        ExprValue e;
        value_init(&e);
        // Copying stops at the first position either side refuses, and the elements copied before
        // it stay.
        if (src->get_at(i, &e)) break;
        int err = dst->set_at(i, &e);
        value_free(&e);
        if (err) break;
      }
    }
  }
  // Must come after the copy: this may drop the last reference to the source object that `src`
  // points to.
  value_free(v);
  *v = r;
  return value_type(v);
}

// ---- owners ------------------------------------------------------------------------------------
int list_owner_add(const ListOwner& owner, const ExprValue* v) {
  // Duplicates are not looked for: the same owner added twice has two links and needs two
  // removals. Starting from A, adding B and then C gives the chain A, C, B.
  ObjectSlot* s = slot_of(v);
  if (!s) return kErrBadArgument;
  // A new owner goes after the head of the chain.
  if (s->owners.empty())
    s->owners.push_back(owner);
  else
    s->owners.insert(s->owners.begin() + 1, owner);
  s->e.owner_head = 1;
  return 0;
}

int list_owner_remove(const ListOwner& owner, const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  if (!s) return kErrBadArgument;
  // Takes out one link, the first that matches in all three fields.
  for (auto it = s->owners.begin(); it != s->owners.end(); ++it) {
    if (it->kind == owner.kind && it->a == owner.a && it->b == owner.b) {
      s->owners.erase(it);
      s->e.owner_head = s->owners.empty() ? 0 : 1;
      return 0;
    }
  }
  return kErrBadArgument;
}

// For kind 1, `a` is the context and `b` the variable; for kind 2, `a` is the number of the owning
// container.
int list_var_owner_add(int32_t context, int16_t var, const ExprValue* v) { return list_owner_add(ListOwner{1, context, var}, v); }
int list_var_owner_remove(int32_t context, int16_t var, const ExprValue* v) { return list_owner_remove(ListOwner{1, context, var}, v); }

// Hands out a copy, so the caller may change the chain while going through it.
std::vector<ListOwner> list_owners(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  return s ? s->owners : std::vector<ListOwner>{};
}

// Takes a real entry number, with no translation. The change is passed upwards: to variables
// holding the container, and to those holding any container around it.
void list_notify_changed(int32_t number) {
  if (g_var_watching && !g_var_watching()) return;  // nobody watches: the hook would do nothing
  ObjectSlot* first = slot_of_number(number);
  if (!first || first->owners.empty()) return;  // nobody to tell: the common case, no allocation
  // Held by variables only (the next most common case): they are told in chain order, which is
  // what the walk below does for them, without its allocations.
  constexpr size_t kFew = 8;
  if (first->owners.size() <= kFew &&
      std::none_of(first->owners.begin(), first->owners.end(), [](const ListOwner& o) { return o.kind == 2; })) {
    if (!g_var_changed) return;
    // The links are copied before the first call, because a hook that changes owners or registers
    // an object could move the chain or the slots under the loop.
    ListOwner few[kFew];
    const size_t n = first->owners.size();
    std::copy(first->owners.begin(), first->owners.end(), few);
    for (size_t i = 0; i < n; ++i)
      if (few[i].kind == 1) g_var_changed(few[i].a, few[i].b);
    return;
  }
  // Walk the owner graph, each container once, so stored cycles cannot loop.
  std::vector<int32_t> todo{number}, seen;
  // If list 7 lies in list 3 and a variable holds 3, the walk takes 7, queues 3, then tells that
  // variable. Were 3 also inside 7, the number 7 would come up again and be skipped.
  while (!todo.empty()) {
    int32_t n = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    ObjectSlot* s = slot_of_number(n);
    if (!s) continue;
    // Copied for the same reason as above: the hook may disturb the live chain.
    std::vector<ListOwner> owners = s->owners;
    for (const ListOwner& o : owners) {
      if (o.kind == 1) {
        if (g_var_changed) g_var_changed(o.a, o.b);
      } else if (o.kind == 2) {
        todo.push_back(o.a);
      }
    }
  }
}

// ---- typed operations ------------------------------------------------------------------------------
int list_value_get_at(const ExprValue* list, int i, ExprValue* out) {
  // Property lists and events are turned away, so only lists, points and rectangles are read by
  // bare position here.
  int t = value_type(list);
  if (t == VT_PROPLIST || t == VT_EVENT) return kErrBadArgument;
  ValueObject* o = list_from_value(list);
  return o ? o->get_at(i, out) : kErrBadArgument;
}

int list_value_set_at(const ExprValue* list, int i, const ExprValue* v) {
  int t = value_type(list);
  if (t == VT_PROPLIST || t == VT_EVENT) return kErrBadArgument;
  ValueObject* o = list_from_value(list);
  return o ? o->set_at(i, v) : kErrBadArgument;
}

int list_value_add_at(const ExprValue* list, int i, const ExprValue* v) {
  LinearList* l = as_linear(list);
  return l ? l->add_at(i, v) : kErrBadArgument;
}

int list_value_append(const ExprValue* list, const ExprValue* v) {
  LinearList* l = as_linear(list);
  return l ? l->append(v) : kErrBadArgument;
}

// There is no test of the type, so each kind of object decides for itself whether an element can
// be deleted.
int list_value_delete_at(const ExprValue* list, int i) {
  ValueObject* o = list_from_value(list);
  return o ? o->delete_at(i) : kErrBadArgument;
}

// Gives a position counted from 1, or 0 both for no match and for a value that is not current. For
// property lists `in_values` chooses between searching the values and the names.
int list_value_find(const ExprValue* list, const ExprValue* v, int in_values) {
  if (PropList* p = as_prop(list)) return in_values ? p->values.find(v, 1, 0) : p->props.find(v, 1, 0);
  ValueObject* o = list_from_value(list);
  return o ? o->find(v, 1, 0) : 0;
}

int proplist_value_add(const ExprValue* list, const ExprValue* prop, const ExprValue* v) {
  PropList* p = as_prop(list);
  return p ? proplist_append(p, v, prop) : kErrBadArgument;
}

// Takes over `v`, which is freed here if the name cannot be added, so the caller must not use it
// after a failure.
int proplist_value_add_taken(const ExprValue* list, const ExprValue* prop, ExprValue* v) {
  PropList* p = as_prop(list);
  int err = p ? p->props.append(prop) : kErrBadArgument;
  if (err) {
    value_free(v);
    return err;
  }
  err = p->values.append_taken(v);
  // The name went in first, so it is removed again when its value fails. Names and values must
  // stay equally long, since they are paired by position.
  if (err) p->props.delete_at(p->props.count());
  return err;
}

int proplist_value_add_at(const ExprValue* list, int i, const ExprValue* v, const ExprValue* prop) {
  PropList* p = as_prop(list);
  if (!p) return kErrBadArgument;
  // Only the lower bound is tested here; the upper one is left to proplist_add_at.
  if (i < 1) return kErrBadArgument;
  return proplist_add_at(p, i, prop, v);
}

int proplist_value_get(const ExprValue* list, const ExprValue* prop, ExprValue* out) {
  PropList* p = as_prop(list);
  if (!p) return kErrBadArgument;
  // Where a name occurs more than once, the search from position 1 decides which value is read.
  int i = p->props.find(prop, 1, 0);
  if (!i) return kErrBadArgument;
  return p->values.get_at(i, out);
}

int proplist_value_set(const ExprValue* list, const ExprValue* prop, const ExprValue* v) {
  PropList* p = as_prop(list);
  if (!p) return kErrBadArgument;
  int i = p->props.find(prop, 1, 0);
  // A name not yet present is added at the end, where proplist_value_get would report an error.
  if (!i) return proplist_append(p, v, prop);
  return p->values.set_at(i, v);
}

int proplist_value_set_at(const ExprValue* list, int i, const ExprValue* prop, const ExprValue* v) {
  PropList* p = as_prop(list);
  // Only an existing position can be replaced; this never lengthens the list.
  if (!p || i < 1 || i > p->count()) return kErrBadArgument;
  return proplist_set_at(p, i, v, prop);
}

int proplist_value_prop_at(const ExprValue* list, int i, ExprValue* out) {
  PropList* p = as_prop(list);
  return p ? p->props.get_at(i, out) : kErrBadArgument;
}

// ---- marks ------------------------------------------------------------------------------------------
void list_mark_set(const ExprValue* v, uint16_t mark) {
  if (ObjectSlot* s = slot_of(v)) s->e.mark = mark;
}
uint16_t list_mark_get(const ExprValue* v) {
  ObjectSlot* s = slot_of(v);
  // A value that is not current reads the same as an unmarked one.
  return s ? s->e.mark : 0;
}
void list_marks_clear() {
  for (size_t i = 1; i < g_reg.slots.size(); ++i)
    if (g_reg.slots[i].e.kind == 3 && g_reg.slots[i].e.count > 0) g_reg.slots[i].e.mark = 0;
}

// ---- stored form ---------------------------------------------------------------------------------
uint32_t list_elements_copy(ValueObject* obj, uint8_t* buf, uint32_t size, int mode) {
  // Mode 1 reads from `buf` into the object and any other mode writes to `buf`, at 16 bytes a
  // value. The result is the bytes handled; 0 means either an empty list or a buffer too small.
  auto copy_list = [&](LinearList& l, uint32_t off) -> uint32_t {
    uint32_t bytes = static_cast<uint32_t>(l.elems.size()) * 16;
    if (off + bytes > size) return 0;
    if (mode == 1)
      for (size_t i = 0; i < l.elems.size(); ++i) value_load(&l.elems[i], buf + off + i * 16);
    else
      for (size_t i = 0; i < l.elems.size(); ++i) value_store(&l.elems[i], buf + off + i * 16);
    return bytes;
  };
  if (auto* l = dynamic_cast<LinearList*>(obj)) return copy_list(*l, 0);
  if (auto* p = dynamic_cast<PropList*>(obj)) {
    // All names come first, then all values: three properties take bytes 0 to 47 for names and 48
    // to 95 for values.
    uint32_t a = copy_list(p->props, 0);
    // Compared with the expected size because 0 is right for an empty list and a failure
    // otherwise.
    if (a != p->props.elems.size() * 16) return 0;
    uint32_t b = copy_list(p->values, a);
    if (b != p->values.elems.size() * 16) return 0;
    return a + b;
  }
  if (auto* t = dynamic_cast<NumTuple*>(obj)) {
    uint32_t bytes = static_cast<uint32_t>(t->n) * 4;
    if (bytes > size) return 0;
    for (int i = 0; i < t->n; ++i) {
      if (mode == 1)
        t->nums[i] = le::i32(buf + i * 4);
      else
        le::put32(buf + i * 4, static_cast<uint32_t>(t->nums[i]));
    }
    return bytes;
  }
  return 0;
}

MemHandle list_value_store(const ExprValue* v, uint32_t* size) {
  *size = 0;
  // The size was zeroed first, so every early return reports an empty handle and size 0 together.
  ObjectSlot* s = slot_of(v);
  if (!s) return MemHandle{};
  ValueObject* o = s->e.object;
  int t = value_type_of_object(o);
  uint32_t count = static_cast<uint32_t>(o->count());
  uint32_t data = (t == VT_RECT || t == VT_POINT) ? count * 4 : (t == VT_LIST ? count * 16 : count * 32);
  uint32_t owners = static_cast<uint32_t>(s->owners.size()) * 8;
  // The 13-byte header holds the type (1) and then owner bytes, count and data bytes (4 each).
  // Owner links of 8 bytes follow, then the elements: a list of three values with one owner takes
  // 13 + 8 + 48 = 69 bytes.
  std::vector<uint8_t> out(13 + owners + data);
  out[0] = static_cast<uint8_t>(t);
  le::put32(&out[1], owners);
  le::put32(&out[5], count);
  le::put32(&out[9], data);
  uint8_t* p = &out[13];
  for (const ListOwner& w : s->owners) {
    le::put16(p, static_cast<uint16_t>(w.kind));
    le::put32(p + 2, static_cast<uint32_t>(w.a));
    le::put16(p + 6, static_cast<uint16_t>(w.b));
    p += 8;
  }
  // An empty container passes, since both sides are 0.
  if (list_elements_copy(o, p, data, 2) != data) return MemHandle{};
  MemHandle h = mem_handle_from_bytes(out.data(), static_cast<uint32_t>(out.size()));
  if (h) *size = static_cast<uint32_t>(out.size());
  return h;
}

// A load runs as list_load_begin, one list_value_load for each container, then list_load_end.
// References between containers are settled only at the end.
int list_load_begin() {
  g_reg.loading = true;
  view_update();
  g_reg.remap.clear();
  g_reg.loaded.clear();
  return 0;
}

namespace {
// A stored element may only be a plain value, a text kept inline or in a record, or a container
// reference (renumbered at the end of the load); anything else becomes the empty text.
void sanitise_loaded(ExprValue* e) {
  int t = value_type(e);
  if (t == VT_TEXT) {
    int k = value_text_kind(e);
    if (k == TS_INLINE ? !value_inline_terminated(e) : (k != TS_RECORD && k != TS_USERREC)) value_init(e);
  } else if (t == VT_VARREF || t > VT_EVENT) {
    value_init(e);
  }
}
}  // namespace

// On entry `v` carries the stored number, and on success the object is registered under a new one.
int list_value_load(const uint8_t* data, uint32_t size, ExprValue* v) {
  if (!g_reg.loading) return kErrOperationFailed;
  if (!data || size < 13 || !value_is_container(v)) return kErrBadArgument;
  int t = data[0];
  if (!value_is_container_type(t)) return kErrOperationFailed;
  uint32_t owners = le::u32(data + 1), count = le::u32(data + 5), bytes = le::u32(data + 9);
  // The order matters: `size` is known to be at least 13 and `owners` is bounded before it is
  // subtracted, so neither unsigned difference can wrap. The count is capped before it is
  // multiplied below.
  if (owners % 8 || owners > size - 13 || bytes > size - 13 - owners || count > kListMaxElements) return kErrOperationFailed;
  // The data length must agree with type and count: 3 elements need 48 bytes in a list and 96 in a
  // property list, while a rectangle needs 16 and a point 8.
  uint32_t want = (t == VT_RECT) ? 16 : (t == VT_POINT) ? 8 : (t == VT_LIST ? count * 16 : count * 32);
  if (bytes != want || ((t == VT_RECT || t == VT_POINT) && count != (t == VT_RECT ? 4u : 2u))) return kErrOperationFailed;
  ValueObject* o = list_object_new(t, (t == VT_RECT || t == VT_POINT) ? 0 : static_cast<int>(count), nullptr);
  if (!o) return kErrOutOfMemory;
  // The const_cast only fits the shared signature; mode 1 does not write to the buffer.
  if (list_elements_copy(o, const_cast<uint8_t*>(data) + 13 + owners, bytes, 1) != bytes) {
    delete o;
    return kErrOperationFailed;
  }
  auto clean = [](LinearList& l) {
    for (ExprValue& e : l.elems) sanitise_loaded(&e);
  };
  if (auto* l = dynamic_cast<LinearList*>(o)) clean(*l);
  if (auto* p = dynamic_cast<PropList*>(o)) {
    clean(p->props);
    clean(p->values);
  }
  int32_t old = value_list_number(v);
  ExprValue fresh;
  g_reg.loading = false;  // register under a real number
  view_update();
  int32_t n = register_object(o, t, &fresh);
  // Set again before the result is tested, so a failed registration also leaves the load open.
  g_reg.loading = true;
  view_update();
  if (!n) {
    delete o;
    return kErrOutOfMemory;
  }
  // Looked up only now, because the registration may have grown the registry and moved its slots.
  ObjectSlot& s = g_reg.slots[n];
  for (uint32_t i = 0; i < owners / 8; ++i) {
    const uint8_t* p = data + 13 + i * 8;
    // Container owners still carry stored numbers here, since the owner may not have been loaded
    // yet; list_load_end translates them.
    s.owners.push_back(ListOwner{le::i16(p), le::i32(p + 2), le::i16(p + 6)});
  }
  s.e.owner_head = s.owners.empty() ? 0 : 1;
  g_reg.remap[old] = n;
  g_reg.loaded.push_back(n);
  // The number in `v` stays the stored one. Until the load ends it resolves through remap, and
  // with the new serial and stamp it counts as current.
  value_set_list_identity(v, s.e.serial, s.e.stamp);
  return 0;
}

// Answers only during a load, so new numbers must be fetched before list_load_end clears the
// table.
int32_t list_load_translate(int32_t old) { return g_reg.loading ? translate(old) : 0; }

// Waits until all containers are in, because an element may refer to one that was loaded after it.
int list_load_end() {
  auto fix = [](LinearList& l) {
    for (ExprValue& e : l.elems) {
      if (!value_is_container(&e)) continue;
      auto it = g_reg.remap.find(value_list_number(&e));
      // Looked up by number alone: the element still holds its stored serial and stamp, which
      // slot_of would refuse.
      ObjectSlot* s = it == g_reg.remap.end() ? nullptr : slot_of_number(it->second);
      if (!s) {
        // A reference to a container that did not arrive in this load is blanked and not left
        // pointing at an unrelated entry.
        value_init(&e);
        continue;
      }
      value_set_list_number(&e, it->second);
      value_set_list_identity(&e, s->e.serial, s->e.stamp);
    }
  };
  for (int32_t n : g_reg.loaded) {
    ObjectSlot* s = slot_of_number(n);
    // An object released since it was loaded has no entry any more and is passed over.
    if (!s) continue;
    if (auto* l = dynamic_cast<LinearList*>(s->e.object)) fix(*l);
    if (auto* p = dynamic_cast<PropList*>(s->e.object)) {
      fix(p->props);
      fix(p->values);
    }
    for (ListOwner& w : s->owners) {
      if (w.kind != 2) continue;
      auto it = g_reg.remap.find(w.a);
      // An owner that was not loaded becomes 0, which the walk in list_notify_changed finds no
      // entry for and skips.
      w.a = it == g_reg.remap.end() ? 0 : it->second;
    }
  }
  g_reg.loading = false;
  view_update();
  g_reg.remap.clear();
  g_reg.loaded.clear();
  return 0;
}
