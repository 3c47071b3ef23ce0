// Containers and the container registry.
//
// Owns: the five container kinds (linear list, property list, event, rect, point) behind their
// common interface of 15 operations, their text forms, sorting and searching; the registry that
// numbers every live container, counts its references and keeps its owner chain (the variables
// and lists that hold it); the typed operations on container values; the stored form of a
// container and its reloading with renumbering. Promises:
//  - a list holds at most 32,767 elements; a list never contains itself at any depth;
//  - sorting terminates and stays in bounds whatever the comparison answers (the element order
//    is not transitive across mixed types);
//  - a reference count never wraps: taking a reference past the cap fails with 8010;
//  - a container value whose entry is gone or was reused is recognised (number, object serial
//    and stamp) and never followed;
//  - a stored container is read only within the block that holds it (8006 when it does not fit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/lang/value.h"

inline constexpr int kListMaxElements = 32767;

// Text-form arguments handed down unchanged through the writers.
struct TextFormArgs {
  int default_format;
  uint32_t format;
  int escape;
  int locale_separator;
};

// Which of the three classes below an object is, so that hot paths need no dynamic_cast.
enum ObjectClass : uint8_t { kObjLinear = 0, kObjProp = 1, kObjTuple = 2 };

class ValueObject {
 public:
  virtual ~ValueObject() = default;
  uint8_t object_type = 0;  // 5 rect, 6 point, 7 linear list, 8 property list and event
  uint8_t object_class = kObjLinear;
  bool is_event = false;
  int32_t number = 0;       // its own registry entry
  int16_t open_text = 0, close_text = 1, sep_text = 2;  // string 8048 + index

  // The 15 operations, in slot order.
  virtual int write_text(std::string* out, const TextFormArgs& a);
  virtual int write_elements(std::string* out, const TextFormArgs& a);
  virtual int write_element(std::string* out, const TextFormArgs& a, int i, int n);
  virtual int find(const ExprValue* v, int from, int to) = 0;
  virtual int set_at(int i, const ExprValue* v) = 0;
  virtual int put_at(int i, ExprValue* v, bool* replaced) = 0;
  virtual int get_at(int i, ExprValue* out) = 0;
  virtual int count() = 0;
  virtual int init_fill(int n, const ExprValue* fill) = 0;
  virtual int sort_list(int order) = 0;
  virtual int add_sorted(const ExprValue* v) = 0;
  virtual int add_at(int i, const ExprValue* v) = 0;
  virtual int append(const ExprValue* v) = 0;
  virtual int delete_at(int i) = 0;
  virtual int next_container(int* pos, ExprValue* out) = 0;
};

// The allocator of list elements: element arrays of 64 KB and more (a growing list doubles its
// array) are kept for reuse, two of each size up to 512 KB, so lists built over and over take
// the same memory again instead of the system handing out and taking back fresh pages each time.
namespace listval_detail {
void* elems_allocate(size_t bytes);
void elems_release(void* p, size_t bytes);
}  // namespace listval_detail
template <class T>
struct ElemAllocator {
  using value_type = T;
  ElemAllocator() = default;
  template <class U>
  ElemAllocator(const ElemAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(listval_detail::elems_allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { listval_detail::elems_release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ElemAllocator<U>&) const { return true; }
};
using ElemVector = std::vector<ExprValue, ElemAllocator<ExprValue>>;

class LinearList final : public ValueObject {
 public:
  LinearList() { object_type = VT_LIST; }
  ~LinearList() override;
  int32_t sort_state = 0;  // 0 unsorted, 1 ascending, 2 descending
  ElemVector elems;
  // When set, element changes keep owner links and notify under this registry number.
  bool link_owners = true;

  int find(const ExprValue* v, int from, int to) override;
  int set_at(int i, const ExprValue* v) override;
  int put_at(int i, ExprValue* v, bool* replaced) override;
  int get_at(int i, ExprValue* out) override;
  int count() override { return static_cast<int>(elems.size()); }
  int init_fill(int n, const ExprValue* fill) override;
  int sort_list(int order) override;
  int add_sorted(const ExprValue* v) override;
  int add_at(int i, const ExprValue* v) override;
  int append(const ExprValue* v) override;
  // Appends `v` and takes it over: a value that is no container goes in as it stands (no copy of
  // its text is made); `v` is left empty, or freed when it could not go in.
  int append_taken(ExprValue* v);
  int delete_at(int i) override;
  int next_container(int* pos, ExprValue* out) override;
  // The sorting permutation (1-based positions) without applying it.
  bool sort_permutation(int order, std::vector<int>* perm);
  void apply_permutation(const std::vector<int>& perm);
  void release_all();
};

class PropList : public ValueObject {
 public:
  PropList() {
    object_type = VT_PROPLIST;
    object_class = kObjProp;
    props.object_type = VT_PROPLIST;
    props.sep_text = 3;
  }
  LinearList props;
  LinearList values;

  int write_elements(std::string* out, const TextFormArgs& a) override;
  int find(const ExprValue* v, int from, int to) override { return props.find(v, from, to); }
  int set_at(int i, const ExprValue* v) override { return props.set_at(i, v); }
  int put_at(int i, ExprValue* v, bool* replaced) override { return props.put_at(i, v, replaced); }
  int get_at(int i, ExprValue* out) override { return props.get_at(i, out); }
  int count() override { return props.count(); }
  int init_fill(int n, const ExprValue* fill) override;
  int sort_list(int order) override;
  int add_sorted(const ExprValue* v) override { return props.add_sorted(v); }
  int add_at(int i, const ExprValue* v) override { return props.add_at(i, v); }
  int append(const ExprValue* v) override { return props.append(v); }
  int delete_at(int i) override;
  int next_container(int* pos, ExprValue* out) override { return props.next_container(pos, out); }
};

class NumTuple : public ValueObject {
 public:
  explicit NumTuple(int type) {
    object_type = static_cast<uint8_t>(type);
    object_class = kObjTuple;
    n = type == VT_RECT ? 4 : 2;
    open_text = type == VT_RECT ? 4 : 6;
    close_text = 5;
  }
  int16_t n;
  int32_t nums[4] = {0, 0, 0, 0};

  int find(const ExprValue* v, int from, int to) override;
  int set_at(int i, const ExprValue* v) override;
  int put_at(int i, ExprValue* v, bool* replaced) override;
  int get_at(int i, ExprValue* out) override;
  int count() override { return n; }
  int init_fill(int, const ExprValue*) override { return 0; }
  int sort_list(int) override { return 0; }
  int add_sorted(const ExprValue*) override { return 0; }
  int add_at(int, const ExprValue*) override { return kErrBadArgument; }
  int append(const ExprValue*) override { return kErrBadArgument; }
  int delete_at(int) override { return kErrBadArgument; }
  int next_container(int*, ExprValue*) override { return 0; }
};

inline LinearList* as_linear_list(ValueObject* o) { return o && o->object_class == kObjLinear ? static_cast<LinearList*>(o) : nullptr; }
inline PropList* as_prop_list(ValueObject* o) { return o && o->object_class == kObjProp ? static_cast<PropList*>(o) : nullptr; }

int list_value_compare(const ExprValue* a, const ExprValue* b);
bool list_contains_list(int32_t number, const ExprValue* v);

// Property-list combined operations.
int proplist_set_at(PropList* p, int i, const ExprValue* value, const ExprValue* prop);
int proplist_get_at(PropList* p, int i, ExprValue* value, ExprValue* prop);
int proplist_add_sorted(PropList* p, const ExprValue* value, const ExprValue* prop);
int proplist_add_at(PropList* p, int i, const ExprValue* prop, const ExprValue* value);
int proplist_append(PropList* p, const ExprValue* value, const ExprValue* prop);

// ---- registry ------------------------------------------------------------------------------------
struct RegistryEntry {
  int16_t kind;  // 3 container, 0 free
  ValueObject* object;
  uint32_t serial;
  int32_t stamp;
  int32_t owner_head;
  int32_t count;
  uint16_t mark;
};

int list_registry_init();
void list_registry_free();
// Lowers the reference cap (tests); a negative value restores the default.
void list_registry_set_ref_cap(int32_t cap);
int32_t list_registry_live_count();

ValueObject* list_value_new(int type, int count, const ExprValue* fill, ExprValue* out);
ValueObject* list_object_new(int type, int count, const ExprValue* fill);
int list_value_info(const ExprValue* v, RegistryEntry* out);
int list_value_addref(const ExprValue* v);
int list_value_release(const ExprValue* v);
// The object of a current container value (null when it is none or no longer current); the
// common case (no load renumbering entries) is looked up inline.
ValueObject* list_from_value_general(const ExprValue* v);
namespace listval_detail {
// Where the registry's entries lie for the inline lookup: entry n's RegistryEntry at base + n *
// stride; `size` entries (0 unused); `loading` while a load renumbers (then the general lookup).
struct RegistryView {
  const uint8_t* base = nullptr;
  size_t stride = 0;
  int32_t size = 0;
  bool loading = false;
};
extern RegistryView g_view;
}  // namespace listval_detail
inline ValueObject* list_from_value(const ExprValue* v) {
  if (!value_is_container(v)) return nullptr;
  const listval_detail::RegistryView& r = listval_detail::g_view;
  if (r.loading) return list_from_value_general(v);
  const int32_t n = value_list_number(v);
  if (n < 1 || n >= r.size) return nullptr;
  const auto* e = reinterpret_cast<const RegistryEntry*>(r.base + static_cast<size_t>(n) * r.stride);
  if (e->kind != 3 || e->serial != value_list_serial(v) || e->stamp != value_list_stamp(v)) return nullptr;
  return e->object;
}
int list_value_count(const ExprValue* v);
int32_t list_value_is_current(const ExprValue* v);
int32_t list_value_refcount(const ExprValue* v);
MemHandle list_value_to_text(const ExprValue* v, int default_format, uint32_t format, int escape, int locale_sep);
// The text form into a string (false when the value is no live container).
bool list_value_text(const ExprValue* v, std::string* out, const TextFormArgs& a);

// Owner chains: kind 1 a variable (context icon, variable id), kind 2 a list (its number).
struct ListOwner {
  int16_t kind;
  int32_t a;
  int16_t b;
};
int list_owner_add(const ListOwner& owner, const ExprValue* v);
int list_owner_remove(const ListOwner& owner, const ExprValue* v);
int list_var_owner_add(int32_t context, int16_t var, const ExprValue* v);
int list_var_owner_remove(int32_t context, int16_t var, const ExprValue* v);
// The owners of a container in chain order.
std::vector<ListOwner> list_owners(const ExprValue* v);
void list_notify_changed(int32_t number);
// Receives (context icon, variable id) of every variable that holds a changed container.
void list_set_var_changed_hook(void (*hook)(int32_t context, int16_t var));
// Whether the variable hook would do anything now (somebody watches variable changes); while it
// answers 0 a change tells nobody. Setting the variable hook forgets the query (always told).
void list_set_var_watch_query(int (*watching)());

// Typed operations on container values (8004 for the wrong type or no object).
int list_value_get_at(const ExprValue* list, int i, ExprValue* out);
int list_value_set_at(const ExprValue* list, int i, const ExprValue* v);
int list_value_add_at(const ExprValue* list, int i, const ExprValue* v);
int list_value_append(const ExprValue* list, const ExprValue* v);
int list_value_delete_at(const ExprValue* list, int i);
int list_value_find(const ExprValue* list, const ExprValue* v, int in_values);
int proplist_value_add(const ExprValue* list, const ExprValue* prop, const ExprValue* v);
// As proplist_value_add, taking the value over (see LinearList::append_taken): `v` is left empty.
int proplist_value_add_taken(const ExprValue* list, const ExprValue* prop, ExprValue* v);
int proplist_value_add_at(const ExprValue* list, int i, const ExprValue* v, const ExprValue* prop);
int proplist_value_get(const ExprValue* list, const ExprValue* prop, ExprValue* out);
int proplist_value_set(const ExprValue* list, const ExprValue* prop, const ExprValue* v);
int proplist_value_set_at(const ExprValue* list, int i, const ExprValue* prop, const ExprValue* v);
int proplist_value_prop_at(const ExprValue* list, int i, ExprValue* out);

// Stored form.
MemHandle list_value_store(const ExprValue* v, uint32_t* size);
int list_load_begin();
int list_value_load(const uint8_t* data, uint32_t size, ExprValue* v);
int list_load_end();
// While loading: the new number of a container stored under `old` (0 when it was not loaded).
int32_t list_load_translate(int32_t old);
void list_mark_set(const ExprValue* v, uint16_t mark);
uint16_t list_mark_get(const ExprValue* v);
void list_marks_clear();
uint32_t list_elements_copy(ValueObject* obj, uint8_t* buf, uint32_t size, int mode);
