// List functions: changing, querying, making and sorting containers, the value-type functions
// (Number, Real, Symbol, String, TypeOf, List) and the list-aware aggregates.
//
// Promises:
//  - arguments that do not fit give -1, 0, 0.0 or the empty text, never an evaluation error;
//  - `List` of a text evaluates it with variable references and function calls refused (error 22
//    and 21), so text from outside cannot reach variables or run functions; its outcome is
//    reported in EvalStatus and EvalMessage;
//  - a sort with parallel lists checks every list before it moves anything;
//  - `Array` and `CopyList` stop (the empty text) rather than build more than kMaxBuildElements
//    elements or nest deeper than kMaxCopyDepth, and `Array` of a text rather than copy more
//    than kMaxBuildTextBytes of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/lang/expr.h"
#include "script/functions/fn_families.h"
#include "script/lang/listval.h"
#include "script/lang/symbols_bridge.h"
#include "script/functions/sysfn.h"

namespace {

// The budget counts the elements of every nesting level, not only the innermost. Dimensions 4096
// and 4096 need 4096 + 4096 * 4096 = 16781312, which is over 16777216, so that Array is refused.
constexpr int64_t kMaxBuildElements = int64_t{1} << 24;
// The text bytes an Array of a text may copy in all: the most one text may hold.
constexpr int64_t kMaxBuildTextBytes = int64_t{64} << 20;
// The outermost container is depth 0 and each nested one adds 1, so a container at depth 1000 is
// still copied and one at 1001 fails the whole copy. This bounds the recursion of deep_copy and
// copy_element.
constexpr int kMaxCopyDepth = 1000;

// Gives null for any value that is neither a property list nor an event; callers take null as
// "argument does not fit". The pointer reaches into the container the value refers to, so changes
// through it are made in place.
PropList* prop_of(const ExprValue* v) {
  int t = value_type(v);
  if (t != VT_PROPLIST && t != VT_EVENT) return nullptr;
  return dynamic_cast<PropList*>(list_from_value(v));
}
// Rects, points and property lists give null here, so callers need their own branch for those.
LinearList* linear_of(const ExprValue* v) {
  if (value_type(v) != VT_LIST) return nullptr;
  return as_linear_list(list_from_value(v));
}
NumTuple* tuple_of(const ExprValue* v, int type) {
  if (value_type(v) != type) return nullptr;
  return dynamic_cast<NumTuple*>(list_from_value(v));
}
// Converts a copy, so the caller's argument keeps its type. A failed copy, or a value that does
// not become an integer, counts as 0.
int32_t int_of(const ExprValue* v) {
  if (value_type(v) == VT_INT) return value_int(v);
  ExprValue c;
  if (value_copy(&c, v)) return 0;
  value_convert(&c, VT_INT);
  int32_t r = value_type(&c) == VT_INT ? value_int(&c) : 0;
  value_free(&c);
  return r;
}

// ---- container changes ---------------------------------------------------------------------------
void fn_add_linear(int argc, ExprValue* a, ExprValue* r) {
  LinearList* l = argc >= 2 ? linear_of(&a[0]) : nullptr;
  if (!l || argc > 3) {
    value_set_int(-1, r);
    return;
  }
  // Without a position the value goes to its sorted place and a true result becomes 0; with one,
  // the result code of add_at is handed on unchanged.
  if (argc == 2)
    value_set_int(l->add_sorted(&a[1]) ? 0 : -1, r);
  else
    value_set_int(l->add_at(int_of(&a[2]), &a[1]), r);
}

void fn_add_property(int argc, ExprValue* a, ExprValue* r) {
  PropList* p = argc >= 3 ? prop_of(&a[0]) : nullptr;
  if (!p || argc > 4) {
    value_set_int(-1, r);
    return;
  }
  // a[1] is the value and a[2] the property. Mind the helpers: the sorted add and the append take
  // the property first, while proplist_add_at takes the value first.
  if (argc == 3) {
    value_set_int(proplist_add_sorted(p, &a[2], &a[1]) ? 0 : -1, r);
    return;
  }
  // A position past the end appends. With 3 entries, 4 or 9 both append, while 3 goes to
  // proplist_add_at.
  int i = int_of(&a[3]);
  value_set_int(p->count() < i ? proplist_append(p, &a[2], &a[1]) : proplist_add_at(p, i, &a[1], &a[2]), r);
}

void fn_delete_at_index(int argc, ExprValue* a, ExprValue* r) {
  ValueObject* o = argc == 2 && value_is_container(&a[0]) ? list_from_value(&a[0]) : nullptr;
  value_set_int(o ? o->delete_at(int_of(&a[1])) : -1, r);
}

void fn_delete_at_property(int argc, ExprValue* a, ExprValue* r) {
  PropList* p = argc == 2 ? prop_of(&a[0]) : nullptr;
  // Positions count from 1, so 0 means the property was not found and the result is -1. The
  // deletion is asked of the whole list, not of props alone, because properties and values are
  // paired by position.
  int pos = p ? p->props.find(&a[1], 1, 0) : 0;
  value_set_int(pos ? p->delete_at(pos) : -1, r);
}

void fn_set_at_index(int argc, ExprValue* a, ExprValue* r) {
  if (argc != 3 || !value_is_container(&a[0])) {
    value_set_int(-1, r);
    return;
  }
  // The arguments come as container, value, position; the position is last.
  int i = int_of(&a[2]);
  if (PropList* p = prop_of(&a[0])) {
    // The values list stays as long as the properties list.
    int err = i < 1 || i > p->count() ? kErrBadArgument : p->values.set_at(i, &a[1]);
    // Only the inner values list was written, so the change is announced here under the property
    // list's own number, and only when the write succeeded.
    if (!err) list_notify_changed(p->number);
    value_set_int(err, r);
    return;
  }
  ValueObject* o = list_from_value(&a[0]);
  value_set_int(o ? o->set_at(i, &a[1]) : kErrBadArgument, r);
}

// Changes the rect in place, with separate signs for the left/top and the right/bottom pair. For
// 10, 20, 30, 40 with dx 5 and dy 2, inflating (-1, 1) gives 5, 18, 35, 42 and offsetting (1, 1)
// gives 15, 22, 35, 42.
void fn_rect_change(int argc, ExprValue* a, ExprValue* r, int sign_lt, int sign_rb) {
  NumTuple* t = argc == 3 ? tuple_of(&a[0], VT_RECT) : nullptr;
  if (!t) {
    value_set_int(-1, r);
    return;
  }
  int32_t dx = int_of(&a[1]), dy = int_of(&a[2]);
  // The sum is done unsigned because signed overflow is undefined in C++; here it wraps. A sign of
  // -1 becomes 2^32 - 1, and multiplying by that modulo 2^32 negates d.
  auto add = [](int32_t x, int32_t d, int s) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(s) * static_cast<uint32_t>(d));
  };
  t->nums[0] = add(t->nums[0], dx, sign_lt);
  t->nums[1] = add(t->nums[1], dy, sign_lt);
  t->nums[2] = add(t->nums[2], dx, sign_rb);
  t->nums[3] = add(t->nums[3], dy, sign_rb);
  if (t->number) list_notify_changed(t->number);
  value_set_int(0, r);
}
void fn_inflate_rect(int argc, ExprValue* a, ExprValue* r) { fn_rect_change(argc, a, r, -1, 1); }
void fn_offset_rect(int argc, ExprValue* a, ExprValue* r) { fn_rect_change(argc, a, r, 1, 1); }

// ---- sorting -------------------------------------------------------------------------------------
// The sort keys of a container: its elements (a property list's values or properties).
bool sort_keys(const ExprValue* v, bool by_props, std::vector<ExprValue>* keys) {
  // The keys are plain struct copies made without value_copy: they borrow what the elements hold
  // and are never freed. Use them up before the container changes, as fn_sort does by ordering
  // positions first and moving elements afterwards.
  if (PropList* p = prop_of(v)) {
    const ElemVector& from = by_props ? p->props.elems : p->values.elems;
    keys->assign(from.begin(), from.end());
    return true;
  }
  // Only a property list has properties to sort by; for anything else the false result makes
  // fn_sort give -1.
  if (by_props) return false;
  if (LinearList* l = linear_of(v)) {
    keys->assign(l->elems.begin(), l->elems.end());
    return true;
  }
  NumTuple* t = value_is_container(v) ? dynamic_cast<NumTuple*>(list_from_value(v)) : nullptr;
  if (!t) return false;
  keys->clear();
  for (int i = 0; i < t->n; ++i) {
    ExprValue e;
    value_set_int(t->nums[i], &e);
    keys->push_back(e);
  }
  return true;
}

// A stable merge sort of positions; it terminates and stays in bounds whatever the comparison.
void merge_sort(std::vector<int>* idx, const std::vector<ExprValue>& keys, int sign) {
  // Works bottom up, merging runs of 1, 2, 4 and so on. Keys 3, 1, 2 ascending start as positions
  // 0, 1, 2, become 1, 0, 2 after width 1 and 1, 2, 0 after width 2.
  std::vector<int> tmp(idx->size());
  for (size_t width = 1; width < idx->size(); width *= 2) {
    for (size_t lo = 0; lo < idx->size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, idx->size()), hi = std::min(lo + 2 * width, idx->size());
      size_t i = lo, j = mid, k = lo;
      // The right run goes first only when it is strictly smaller, so equal keys keep their order.
      // A sign of -1 reverses the comparison but not this tie rule, so a descending sort is stable
      // too.
      while (i < mid && j < hi)
        tmp[k++] = sign * list_value_compare(&keys[(*idx)[j]], &keys[(*idx)[i]]) < 0 ? (*idx)[j++] : (*idx)[i++];
      while (i < mid) tmp[k++] = (*idx)[i++];
      while (j < hi) tmp[k++] = (*idx)[j++];
    }
    // Each pass fills every slot of tmp, so swapping the two vectors is enough and the old
    // positions serve as scratch space for the next pass.
    idx->swap(tmp);
  }
}

// perm[i] is the old position of the element that ends up at place i, counted from 0. The vector
// must be a permutation of the container's own positions, which fn_sort ensures by comparing the
// counts beforehand.
void apply_perm(const ExprValue* v, const std::vector<int>& perm) {
  ValueObject* o = list_from_value(v);
  if (PropList* p = prop_of(v)) {
    // Both halves take the same permutation; otherwise properties would end up beside the wrong
    // values.
    p->props.apply_permutation(perm);
    p->values.apply_permutation(perm);
  } else if (LinearList* l = linear_of(v)) {
    l->apply_permutation(perm);
  } else if (auto* t = dynamic_cast<NumTuple*>(o)) {
    // The numbers are overwritten in place, so they must be read from a copy.
    int32_t old[4];
    std::copy(t->nums, t->nums + 4, old);
    for (size_t i = 0; i < perm.size() && i < 4; ++i) t->nums[i] = old[perm[i]];
  }
  if (o) list_notify_changed(o->number);
}

void fn_sort(int argc, ExprValue* a, ExprValue* r, bool by_props) {
  // Set first, so that each early return below reports failure.
  value_set_int(-1, r);
  std::vector<ExprValue> keys;
  if (argc < 1 || !value_is_container(&a[0]) || !sort_keys(&a[0], by_props, &keys)) return;
  size_t n = keys.size();
  int order = 1, lists = argc;
  // A last argument that is not a container is the order: true sorts ascending (1), false
  // descending (2). Without it every argument is a list and the order is ascending.
  if (argc > 1 && !value_is_container(&a[argc - 1])) {
    order = value_truth(&a[argc - 1]) ? 1 : 2;
    lists = argc - 1;
  }
  // The parallel lists need the first list's element count, because one permutation is applied to
  // them all.
  for (int i = 1; i < lists; ++i)
    if (!value_is_container(&a[i]) || static_cast<size_t>(list_value_count(&a[i])) != n ||
        !list_from_value(&a[i]))
      return;
  std::vector<int> perm(n);
  for (size_t i = 0; i < n; ++i) perm[i] = static_cast<int>(i);
  // Only the first container's keys decide the order; the parallel lists just follow.
  merge_sort(&perm, keys, order == 2 ? -1 : 1);
  for (int i = 0; i < lists; ++i) apply_perm(&a[i], perm);
  // The direction is recorded on the list that supplied the keys. A property list sorted by value
  // gets no mark here, since linear_of gives null for it.
  if (LinearList* l = by_props ? nullptr : linear_of(&a[0])) l->sort_state = order;
  if (PropList* p = by_props ? prop_of(&a[0]) : nullptr) p->props.sort_state = order;
  value_set_int(0, r);
}
void fn_sort_by_value(int argc, ExprValue* a, ExprValue* r) { fn_sort(argc, a, r, false); }
void fn_sort_by_property(int argc, ExprValue* a, ExprValue* r) { fn_sort(argc, a, r, true); }

// ---- queries -------------------------------------------------------------------------------------
void fn_list_count(int argc, ExprValue* a, ExprValue* r) {
  value_set_int(argc >= 1 && value_is_container(&a[0]) ? list_value_count(&a[0]) : -1, r);
}

void fn_find_value(int argc, ExprValue* a, ExprValue* r) {
  if (argc < 2 || argc > 3 || !value_is_container(&a[0])) {
    value_set_int(-1, r);
    return;
  }
  int from = argc == 3 ? int_of(&a[2]) : 1;
  // A property list is searched by value here; fn_find_property searches the properties.
  if (PropList* p = prop_of(&a[0])) {
    value_set_int(p->values.find(&a[1], from, 0), r);
    return;
  }
  ValueObject* o = list_from_value(&a[0]);
  value_set_int(o ? o->find(&a[1], from, 0) : -1, r);
}

void fn_find_property(int argc, ExprValue* a, ExprValue* r) {
  PropList* p = argc >= 2 && argc <= 3 ? prop_of(&a[0]) : nullptr;
  value_set_int(p ? p->props.find(&a[1], argc == 3 ? int_of(&a[2]) : 1, 0) : -1, r);
}

void fn_property_at_index(int argc, ExprValue* a, ExprValue* r) {
  PropList* p = argc == 2 ? prop_of(&a[0]) : nullptr;
  // A failed get_at resets the result to the empty value. When the arguments do not fit, r is not
  // written at all, so it must arrive initialised.
  if (p && p->props.get_at(int_of(&a[1]), r)) value_init(r);
}

void fn_value_at_index(int argc, ExprValue* a, ExprValue* r) {
  if (argc != 2 || !value_is_container(&a[0])) return;
  int i = int_of(&a[1]);
  int err;
  if (PropList* p = prop_of(&a[0]))
    err = p->values.get_at(i, r);
  else if (ValueObject* o = list_from_value(&a[0]))
    err = o->get_at(i, r);
  else
    err = kErrBadArgument;
  if (err) value_init(r);
}

void fn_point_in_rect(int argc, ExprValue* a, ExprValue* r) {
  NumTuple* rc = argc == 2 ? tuple_of(&a[0], VT_RECT) : nullptr;
  NumTuple* pt = argc == 2 ? tuple_of(&a[1], VT_POINT) : nullptr;
  // All four edges count as inside: 10, 10 lies in the rect 0, 0, 10, 10. A rect whose left is
  // greater than its right contains no point.
  bool in = rc && pt && rc->nums[0] <= pt->nums[0] && pt->nums[0] <= rc->nums[2] && rc->nums[1] <= pt->nums[1] &&
            pt->nums[1] <= rc->nums[3];
  value_set_int(in ? 1 : 0, r);
}

void fn_type_of(int argc, ExprValue* a, ExprValue* r) {
  // Indexed by the value type's number, so the order must follow the type codes. The null slot and
  // codes of 10 or more give symbol 0.
  static const char* const kNames[] = {"string", "integer", "real", nullptr, "symbol",
                                       "rect",   "point",   "linearList", "propList", "event"};
  int t = argc >= 1 ? int(value_type(&a[0])) : int(VT_VARREF);
  const char* name = t < 10 ? kNames[t] : nullptr;
  value_set_symbol(name ? symbol_from_name(name, 0) : 0, r);
}

// ---- makers --------------------------------------------------------------------------------------
bool deep_copy(const ExprValue* src, ExprValue* out, int depth);

// A copy of one element: a deep copy for a container, else `value_copy`.
bool copy_element(const ExprValue* e, ExprValue* out, int depth) {
  if (value_is_container(e)) return deep_copy(e, out, depth + 1);
  return value_copy(out, e) == 0;
}

// Copies nested containers too, so the result shares none with the source. On failure out is left
// as the empty value and the caller has nothing to free.
bool deep_copy(const ExprValue* src, ExprValue* out, int depth) {
  value_init(out);
  ValueObject* o = list_from_value(src);
  if (!o || depth > kMaxCopyDepth) return false;
  int type = value_type(src);
  if (auto* t = dynamic_cast<NumTuple*>(o)) {
    auto* c = static_cast<NumTuple*>(list_value_new(type, 0, nullptr, out));
    if (!c) return false;
    std::copy(t->nums, t->nums + 4, c->nums);
    return true;
  }
  int n = o->count();
  // Created with all n elements at once, so that the loop can set positions 1 to n in place.
  ValueObject* c = list_value_new(type, n, nullptr, out);
  if (!c) return false;
  bool ok = true;
  PropList* sp = dynamic_cast<PropList*>(o);
  for (int i = 1; ok && i <= n; ++i) {
    if (sp) {
      ExprValue prop, val;
      ok = copy_element(&sp->props.elems[i - 1], &prop, depth);
      // The property is already copied when the value fails, so it is released here; the cleanup
      // after the loop frees only out.
      if (ok && !copy_element(&sp->values.elems[i - 1], &val, depth)) {
        value_free(&prop);
        ok = false;
      }
      if (ok) {
        ok = proplist_set_at(static_cast<PropList*>(c), i, &val, &prop) == 0;
        // The temporaries are released whether or not the set worked; the new list does not take
        // them over.
        value_free(&prop);
        value_free(&val);
      }
    } else {
      ExprValue e;
      ok = copy_element(&static_cast<LinearList*>(o)->elems[i - 1], &e, depth);
      if (ok) {
        ok = c->set_at(i, &e) == 0;
        value_free(&e);
      }
    }
  }
  if (!ok) {
    value_free(out);
    value_init(out);
  }
  return ok;
}

void fn_copy_list(int argc, ExprValue* a, ExprValue* r) {
  // The result can be ignored, because a failed deep_copy has already reset r to the empty value.
  if (argc >= 1 && value_is_container(&a[0])) deep_copy(&a[0], r, 0);
}

// Keeps each dimension within 0 to 32767: -5 gives 0 and 40000 gives 32767.
int clamp_count(int32_t d) { return d <= 0 ? 0 : (d > 32766 ? 32767 : d); }

// Makes one level filled with fill, then replaces each element by a nested list while dimensions
// remain. All levels draw on the same budget: dimensions 2 and 3 cost 2 + 3 + 3 = 8.
bool build_array(const ExprValue* fill, const int32_t* dims, int ndims, ExprValue* out, int64_t* budget) {
  int n = clamp_count(dims[0]);
  *budget -= n;
  if (*budget < 0) return false;
  if (!list_value_new(VT_LIST, n, fill, out)) return false;
  if (ndims == 1) return true;
  for (int i = 1; i <= n; ++i) {
    ExprValue nested;
    // The nested build can fail before it writes its output, so the value must be initialised for
    // the value_free below.
    value_init(&nested);
    bool ok = build_array(fill, dims + 1, ndims - 1, &nested, budget) && value_is_container(&nested);
    ok = ok && list_value_set_at(out, i, &nested) == 0;
    value_free(&nested);
    if (!ok) {
      value_free(out);
      value_init(out);
      return false;
    }
  }
  return true;
}

void fn_array(int argc, ExprValue* a, ExprValue* r) {
  if (argc < 2) return;
  int32_t dims[10];
  // At most ten dimensions are used, the size of dims; further arguments are ignored.
  int nd = argc - 1 > 10 ? 10 : argc - 1;
  for (int i = 0; i < nd; ++i) dims[i] = int_of(&a[i + 1]);
  if (value_type(&a[0]) == VT_TEXT) {
    // Every element holds its own copy of the text: the copies together stay within one text's
    // most.
    int64_t copies = 1;
    // The loop stops once the product passes the element limit. A 100-byte text with dimensions
    // 1000 and 1000 would need 100000000 bytes, above the limit of 67108864, so r stays as it was.
    for (int i = 0; i < nd && copies <= kMaxBuildElements; ++i) copies *= clamp_count(dims[i]);
    if (copies * int64_t(value_text_length(&a[0])) > kMaxBuildTextBytes) return;
  }
  int64_t budget = kMaxBuildElements;
  if (!build_array(&a[0], dims, nd, r, &budget)) value_init(r);
}

void make_rect(int32_t l, int32_t t, int32_t rt, int32_t b, ExprValue* out) {
  auto* c = static_cast<NumTuple*>(list_value_new(VT_RECT, 0, nullptr, out));
  if (!c) return;
  c->nums[0] = l;
  c->nums[1] = t;
  c->nums[2] = rt;
  c->nums[3] = b;
}

void fn_rect(int argc, ExprValue* a, ExprValue* r) {
  if (argc == 2) {
    NumTuple* p = tuple_of(&a[0], VT_POINT);
    NumTuple* q = tuple_of(&a[1], VT_POINT);
    if (!p || !q) return;
    // The two points may be any opposite corners: 30, 5 and 10, 20 give the rect 10, 5, 30, 20.
    // The form with four numbers below takes them as they come, without ordering them.
    make_rect(std::min(p->nums[0], q->nums[0]), std::min(p->nums[1], q->nums[1]), std::max(p->nums[0], q->nums[0]),
              std::max(p->nums[1], q->nums[1]), r);
  } else if (argc == 4) {
    make_rect(int_of(&a[0]), int_of(&a[1]), int_of(&a[2]), int_of(&a[3]), r);
  }
}

void fn_point(int argc, ExprValue* a, ExprValue* r) {
  if (argc != 2) return;
  auto* c = static_cast<NumTuple*>(list_value_new(VT_POINT, 0, nullptr, r));
  if (!c) return;
  c->nums[0] = int_of(&a[0]);
  c->nums[1] = int_of(&a[1]);
}

// A union takes the outer edges and an intersection the inner ones. For 0, 0, 10, 10 and 5, 5, 20,
// 20 the union is 0, 0, 20, 20 and the intersection 5, 5, 10, 10.
template <bool Union>
void fn_rect_pair(int argc, ExprValue* a, ExprValue* r) {
  NumTuple* p = argc == 2 ? tuple_of(&a[0], VT_RECT) : nullptr;
  NumTuple* q = argc == 2 ? tuple_of(&a[1], VT_RECT) : nullptr;
  if (!p || !q) return;
  auto lo = [](int32_t x, int32_t y) { return Union ? std::min(x, y) : std::max(x, y); };
  auto hi = [](int32_t x, int32_t y) { return Union ? std::max(x, y) : std::min(x, y); };
  make_rect(lo(p->nums[0], q->nums[0]), lo(p->nums[1], q->nums[1]), hi(p->nums[2], q->nums[2]),
            hi(p->nums[3], q->nums[3]), r);
}

// Where a refusal points: the first variable name (error 22) or function name (error 21) in the
// block's token stream, as a position and length in the source; the whole text when the block
// holds no such token.
void refusal_position(int32_t context, const char* text, const uint8_t* bytes, uint32_t size, int err, int32_t* pos,
                      int32_t* len) {
  *pos = 0;
  *len = static_cast<int32_t>(std::strlen(text));
  // If the block cannot be read or has no token stream, the whole-text position set above stands.
  CodeView cv;
  if (code_view(bytes, size, &cv) || !cv.tok_start) return;
  const int wanted = err == 21 ? TK_FUNC : TK_NAME;
  CodeTokenWalker w(cv.base + cv.tok_start, cv.size - cv.tok_start);
  TokenStep s;
  while (w.next(&s)) {
    if (s.code != wanted) continue;
    // The token offset goes in through p, and expr_error_position replaces it with the place in
    // the source text.
    int32_t p = static_cast<int32_t>(s.offset), n = 0;
    expr_error_position(context, text, bytes, size, &p, &n);
    *pos = p;
    *len = n;
    return;
  }
}

// Compiles and runs a text as one expression for the context, refusing variable references
// (error 22) and function calls (error 21). Returns the error code; *pos and *len locate it in
// the text: a compile error where the compiler found it, a refusal at the refused name, an
// evaluation error the whole text (0 and 32767).
int eval_text_refusing(int32_t context, const char* text, ExprValue* out, int32_t* pos, int32_t* len) {
  value_init(out);
  MemHandle block;
  uint32_t size = 0;
  int err = expr_compile(context, text, &block, &size, kModeExpression, 0, 0, 0, pos, len);
  if (err) return err;
  *pos = 0;
  *len = 32767;
  const uint8_t* bytes = static_cast<const uint8_t*>(mem_addr(block));
  // The check must come before value_eval_code: a refused block is never run. Any nonzero code
  // skips evaluation, and only 21 and 22 get a narrower position than the whole text.
  err = code_refused_use(bytes, size);
  if (err == 21 || err == 22) refusal_position(context, text, bytes, size, err, pos, len);
  if (!err) err = value_eval_code(context, bytes, size, out, 0);
  // bytes points into this block, so it is freed only after the refusal has been located and the
  // code has run.
  mem_free_handle(block);
  return err;
}

void fn_list(int argc, ExprValue* a, ExprValue* r) {
  int32_t context = sysfn_context();
  int status = 0;
  MemHandle message{};
  if (argc >= 1 && value_type(&a[0]) == VT_LIST) {
    // An existing list goes through value_copy, not through deep_copy as in fn_copy_list.
    if (value_copy(r, &a[0])) value_init(r);
  } else if (argc >= 1 && value_type(&a[0]) == VT_TEXT) {
    std::string text = fn_text(&a[0]);
    size_t k = text.find_first_not_of(" \t\r\n");
    // Only a text whose first non-blank character is '[' is evaluated, so " [1,2]" is compiled
    // while "abc" becomes a list with that text as its one element.
    if (k != std::string::npos && text[k] == '[') {
      int32_t pos = 0, len = 0;
      status = eval_text_refusing(context, text.c_str(), r, &pos, &len);
      if (status) {
        // An evaluation may have left a partial result, so it is dropped and a failure yields the
        // empty value.
        value_free(r);
        value_init(r);
        message = expr_error_text(status, text.c_str(), pos, len);
      }
    } else {
      if (!list_value_new(VT_LIST, 1, &a[0], r)) value_init(r);
    }
  } else if (argc >= 1) {
    if (!list_value_new(VT_LIST, 1, &a[0], r)) value_init(r);
  }
  // Without an error message the text for code 0 is used, so that a successful call is reported as
  // well.
  if (!message) message = expr_error_text(0, "", 0, 0);
  fn_report_eval(context, status, message);
}

// ---- value types ---------------------------------------------------------------------------------
void fn_number(int argc, ExprValue* a, ExprValue* r) {
  if (argc != 1 || value_copy(r, &a[0])) return;
  value_convert(r, VT_NUMBER);
}

void fn_real(int argc, ExprValue* a, ExprValue* r) {
  value_set_double(0.0, r);
  if (argc != 1 || value_copy(r, &a[0])) return;
  value_convert(r, VT_REAL);
  // If the conversion does not produce a real, the copy still holds the original value and must be
  // freed before 0.0 replaces it.
  if (value_type(r) != VT_REAL) {
    value_free(r);
    value_set_double(0.0, r);
  }
}

void fn_fraction(int argc, ExprValue* a, ExprValue* r) {
  // Only a real has a fraction; other types count as 0.0. Truncation goes towards zero, so the
  // sign is kept: -2.75 gives -0.75.
  double x = argc == 1 && value_type(&a[0]) == VT_REAL ? value_real(&a[0]) : 0.0;
  value_set_double(argc == 1 ? x - std::trunc(x) : 0.0, r);
}

void fn_symbol(int argc, ExprValue* a, ExprValue* r) {
  value_set_symbol(0, r);
  if (argc != 1) return;
  if (value_type(&a[0]) == VT_TEXT) {
    std::string s = fn_text(&a[0]);
    // One leading '#' is skipped, so "#abc" and "abc" name the same symbol.
    value_set_symbol(symbol_from_name(s.c_str() + (!s.empty() && s[0] == '#' ? 1 : 0), 1), r);
    return;
  }
  ExprValue c;
  if (value_copy(&c, &a[0])) return;
  value_convert(&c, VT_SYMBOL);
  int32_t n = value_type(&c) == VT_SYMBOL ? value_int(&c) : 0;
  value_free(&c);
  // symbol_name serves only as a test that the number belongs to a symbol; the name itself is not
  // used, so a tiny buffer will do. Unknown numbers give symbol 0.
  char buf[2];
  value_set_symbol(n > 0 && symbol_name(n, buf, sizeof buf) ? n : 0, r);
}

void fn_string(int argc, ExprValue* a, ExprValue* r) {
  if (argc != 1) return;
  fn_set_text(r, fn_text(&a[0]));
}

// ---- aggregates ----------------------------------------------------------------------------------
enum Agg { kMin, kMax, kSum, kAverage };

template <Agg A>
void fn_aggregate(int argc, ExprValue* a, ExprValue* r) {
  std::vector<int32_t> xs;
  // A single container is aggregated over its elements, a property list over its values. With
  // several arguments each one is reduced to an integer by int_of instead.
  bool container = argc == 1 && value_is_container(&a[0]);
  if (container) {
    std::vector<ExprValue> keys;
    if (sort_keys(&a[0], false, &keys))
      for (const ExprValue& e : keys) xs.push_back(int_of(&e));
    // Without this return an empty list would give the starting value of kMin or kMax, such as
    // INT32_MAX.
    if (xs.empty()) {
      value_set_int(0, r);
      return;
    }
  } else {
    for (int i = 0; i < argc; ++i) xs.push_back(int_of(&a[i]));
  }
  int32_t acc = A == kMin ? INT32_MAX : (A == kMax ? INT32_MIN : 0);
  // Kept unsigned so that a large total wraps instead of being undefined signed overflow.
  uint32_t sum = 0;
  for (int32_t x : xs) {
    if (A == kMin && x < acc) acc = x;
    if (A == kMax && x > acc) acc = x;
    sum += static_cast<uint32_t>(x);
  }
  if (A == kSum) acc = static_cast<int32_t>(sum);
  // The count is cast to a signed type, because an unsigned divisor would turn a negative sum into
  // a huge positive number. The division truncates towards zero: 5 and -12 sum to -7, and the
  // average is -3.
  if (A == kAverage) acc = xs.empty() ? 0 : static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(sum)) / static_cast<int64_t>(xs.size()));
  value_set_int(acc, r);
}

}  // namespace

void fn_list_install() {
  const struct {
    int index;
    SysFnHandler h;
  } rows[] = {
      {46, fn_list},           {209, fn_add_linear},      {210, fn_add_property},   {211, fn_array},
      {212, fn_list_count},    {213, fn_delete_at_index}, {214, fn_delete_at_property},
      {215, fn_property_at_index}, {216, fn_find_value},  {217, fn_find_property},  {218, fn_set_at_index},
      {219, fn_sort_by_value}, {220, fn_sort_by_property}, {221, fn_value_at_index}, {222, fn_copy_list},
      {223, fn_aggregate<kMin>}, {224, fn_aggregate<kMax>}, {225, fn_rect},          {226, fn_point},
      {227, fn_inflate_rect},  {228, fn_point_in_rect},   {229, fn_rect_pair<false>}, {230, fn_offset_rect},
      {231, fn_rect_pair<true>}, {232, fn_aggregate<kSum>}, {233, fn_aggregate<kAverage>}, {234, fn_fraction},
      {235, fn_symbol},        {236, fn_string},          {237, fn_real},           {238, fn_number},
      {239, fn_type_of},
  };
  // Each index is an offset from kSysFnFirst, so fn_list is set at kSysFnFirst + 46. A wrong index
  // would tie a handler to another function.
  for (const auto& row : rows) sysfn_set_handler(kSysFnFirst + row.index, row.h);
}
