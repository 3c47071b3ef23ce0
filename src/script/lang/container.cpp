// Container objects: linear lists, property lists, events, rects and points (see listval.h).
//
// Element changes made through set_at, add_at, append and delete_at keep the owner links of
// nested containers and notify the registry; put_at and init_fill do not notify.
#include <algorithm>
#include <vector>

#include "foundation/locale.h"
#include "script/lang/listval.h"
#include "script/lang/script_strings.h"

namespace {

// Stores script values in 1-based sequences and gives them text output, comparison, search and
// sorting. LinearList does the element work; PropList keeps two of them in step, so that position
// i in props and values forms one pair, and NumTuple holds a fixed row of integers. A list grows
// mainly through add_at and append, which refuse a value that contains the list itself, then store
// it, link its owner and notify. sort_state records the order sort_list left, and find relies on
// it for binary search. The write depth and the visit marks are shared by all containers.
int g_write_depth = 0;
// Bounds the recursion of write_text through nested containers; the level beyond it fails with
// kErrBadArgument.
constexpr int kMaxWriteDepth = 100;

// Only container values in a numbered list that keeps owner links are registered; for anything
// else this does nothing, so callers need not test first.
void link_owner(LinearList* l, const ExprValue* v) {
  if (l->link_owners && l->number && value_is_container(v)) list_owner_add(ListOwner{2, l->number, 0}, v);
}
void unlink_owner(LinearList* l, const ExprValue* v) {
  if (l->link_owners && l->number && value_is_container(v)) list_owner_remove(ListOwner{2, l->number, 0}, v);
}
void notify(LinearList* l) {
  if (l->link_owners && l->number) list_notify_changed(l->number);
}

// The continue statements go on with the outer loop and so skip the plain push_back below. With
// escape set, a"b becomes "a\"b"; without it the characters are copied as they are.
void append_quoted(std::string* out, const char* s, bool escape) {
  out->push_back('"');
  for (; *s; ++s) {
    char c = *s;
    if (escape) {
      switch (c) {
        case '\r': out->append("\\r"); continue;
        case '\t': out->append("\\t"); continue;
        case '"': out->append("\\\""); continue;
        case '\\': out->append("\\\\"); continue;
        default: break;
      }
    }
    out->push_back(c);
  }
  out->push_back('"');
}

// Writes one scalar or container value in text form.
int write_value(std::string* out, const ExprValue* v, const TextFormArgs& a) {
  if (value_is_container(v)) {
    ValueObject* o = list_from_value(v);
    if (!o) return kErrBadArgument;
    return o->write_text(out, a);
  }
  if (value_type(v) == VT_TEXT) {
    TextLock t(v);
    append_quoted(out, t.get(), a.escape != 0);
    return 0;
  }
  ExprValue c;
  int err = value_copy(&c, v);
  if (err) return err;
  // Conversion works in place, so it is done on a copy and the caller's value keeps its type.
  value_convert_scalar(&c, VT_TEXT, a.default_format, a.format);
  {
    TextLock t(&c);
    out->append(t.get());
  }
  value_free(&c);
  return 0;
}

void write_separator(std::string* out, const ValueObject* o, const TextFormArgs& a) {
  if (a.locale_separator)
    out->push_back(locale_list_char());
  else
    out->append(script_string(kStrListTexts + o->sep_text));
}

// Merge sort of positions by a comparison that need not be transitive: every step compares two
// positions in range and the passes are counted, so it always ends.
template <class Less>
void merge_sort(std::vector<int>& a, Less less) {
  std::vector<int> tmp(a.size());
  // Runs of width are merged into runs of twice the width: 5 elements take three passes, with
  // widths 1, 2 and 4. An element from the right run goes first only when it is strictly less, so
  // equal elements keep their order.
  for (size_t width = 1; width < a.size(); width *= 2) {
    for (size_t lo = 0; lo < a.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, a.size()), hi = std::min(lo + 2 * width, a.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    a.swap(tmp);
  }
}

}  // namespace

// ---- comparison -------------------------------------------------------------------------------
int list_value_compare(const ExprValue* a, const ExprValue* b) {
  int ta = value_type(a), tb = value_type(b);
  bool na = ta == VT_INT || ta == VT_REAL, nb = tb == VT_INT || tb == VT_REAL;
  // Integers and reals compare with each other as numbers, so 2 and 2.0 are equal here.
  if (na && nb) {
    double x = ta == VT_INT ? value_int(a) : value_real(a);
    double y = tb == VT_INT ? value_int(b) : value_real(b);
    return (x > y) - (x < y);
  }
  bool ca = value_is_container_type(ta), cb = value_is_container_type(tb);
  // Containers order after all other values, and two containers compare by element count alone.
  // [1, 2] and [3, 4] therefore count as equal in find and in sorting.
  if (ca || cb) {
    if (!ca) return -1;
    if (!cb) return 1;
    int x = list_value_count(a), y = list_value_count(b);
    return (x > y) - (x < y);
  }
  ExprValue x, y;
  // The text comparison converts both sides in place, so it works on copies. A copy that fails
  // gives -1.
  if (value_copy(&x, a)) return -1;
  if (value_copy(&y, b)) {
    value_free(&x);
    return -1;
  }
  value_convert(&x, VT_TEXT);
  value_convert(&y, VT_TEXT);
  int r = value_text_compare(&x, &y);
  value_free(&x);
  value_free(&y);
  return r;
}

namespace {

// Marks of the containment check: a container is marked by the check's stamp when first met.
std::vector<uint32_t> g_marks;
// Raising the stamp makes all earlier marks stale without clearing them. 0 is never used as a
// stamp, because new marks start at 0.
uint32_t g_stamp = 0;

// True the first time a container number is met in the current check.
bool first_visit(int32_t n) {
  if (n < 0) return false;
  // Growing to at least twice the size keeps repeated growth cheap; the added marks are 0 and
  // count as not visited.
  if (size_t(n) >= g_marks.size()) g_marks.resize(std::max<size_t>(size_t(n) + 1, g_marks.size() * 2), 0);
  if (g_marks[size_t(n)] == g_stamp) return false;
  g_marks[size_t(n)] = g_stamp;
  return true;
}

}  // namespace

// Tells whether v is the container with this number or holds it at any depth. Storing such a value
// would close a cycle, so the adding methods ask this first. A number of 0 gives false.
bool list_contains_list(int32_t number, const ExprValue* v) {
  if (!value_is_container(v) || !number) return false;
  // Each container is visited once (marked when first met), so the check is linear in the
  // containers and elements it reaches however they are shared.
  if (++g_stamp == 0) {
    std::fill(g_marks.begin(), g_marks.end(), 0);
    g_stamp = 1;
  }
  // The containers still to scan; kept from check to check so that a check allocates nothing.
  thread_local std::vector<ValueObject*> todo;
  // A check that returned true early can leave entries behind, and they must not be scanned in
  // this one.
  todo.clear();
  if (value_list_number(v) == number) return true;
  if (ValueObject* o = list_from_value(v); o && first_visit(o->number)) todo.push_back(o);
  while (!todo.empty()) {
    ValueObject* o = todo.back();
    todo.pop_back();
    auto scan = [&](LinearList& l) {
      for (const ExprValue& e : l.elems) {
        if (!value_is_container(&e)) continue;
        // Elements that fail this test are passed over before their number is compared, so they
        // cannot produce a match.
        if (!list_value_is_current(&e)) continue;
        if (value_list_number(&e) == number) return true;
        if (ValueObject* c = list_from_value(&e); c && first_visit(c->number)) todo.push_back(c);
      }
      return false;
    };
    if (auto* l = dynamic_cast<LinearList*>(o)) {
      if (scan(*l)) return true;
    } else if (auto* p = dynamic_cast<PropList*>(o)) {
      // A property list can hold containers on both sides of its pairs, so both lists are scanned.
      if (scan(p->props) || scan(p->values)) return true;
    }
  }
  return false;
}

// ---- text form --------------------------------------------------------------------------------
int ValueObject::write_text(std::string* out, const TextFormArgs& a) {
  if (g_write_depth >= kMaxWriteDepth) return kErrBadArgument;
  ++g_write_depth;
  out->append(script_string(kStrListTexts + open_text));
  int err = write_elements(out, a);
  // The closing text and the decrement also run when an element failed; otherwise the shared depth
  // would creep up and block later output.
  out->append(script_string(kStrListTexts + close_text));
  --g_write_depth;
  return err;
}

int ValueObject::write_elements(std::string* out, const TextFormArgs& a) {
  int n = count();
  for (int i = 1; i <= n; ++i) {
    int err = write_element(out, a, i, n);
    if (err) return err;
  }
  return 0;
}

// Fetches the element through get_at as a copy of its own and frees it after writing. The
// separator follows each element except the last.
int ValueObject::write_element(std::string* out, const TextFormArgs& a, int i, int n) {
  ExprValue e;
  value_init(&e);
  int err = get_at(i, &e);
  if (err) return err;
  err = write_value(out, &e, a);
  value_free(&e);
  if (err) return err;
  if (i < n) write_separator(out, this, a);
  return 0;
}

int PropList::write_elements(std::string* out, const TextFormArgs& a) {
  int n = props.count();
  if (n == 0) {
    // An empty property list writes only the text that otherwise stands between a property and its
    // value, which sets it apart from an empty linear list.
    out->append(script_string(kStrListTexts + 3));
    return 0;
  }
  for (int i = 1; i <= n; ++i) {
    int err = write_value(out, &props.elems[i - 1], a);
    if (err) return err;
    out->append(script_string(kStrListTexts + 3));
    err = write_value(out, &values.elems[i - 1], a);
    if (err) return err;
    if (i < n) {
      if (a.locale_separator)
        out->push_back(locale_list_char());
      else
        out->append(script_string(kStrListTexts + 2));
    }
  }
  return 0;
}

// ---- linear list ------------------------------------------------------------------------------
LinearList::~LinearList() { release_all(); }

void LinearList::release_all() {
  // Elements that own nothing and are linked to nothing (a list of numbers) go all at once.
  if (std::all_of(elems.begin(), elems.end(), [](const ExprValue& e) { return value_is_plain(&e); })) {
    elems.clear();
    return;
  }
  while (!elems.empty()) {
    // The element leaves the list before it is unlinked and freed, so the list never holds a
    // released value.
    ExprValue e = elems.back();
    elems.pop_back();
    if (value_is_plain(&e)) continue;  // owns nothing, linked to nothing
    unlink_owner(this, &e);
    value_free(&e);
  }
}

// Returns the first matching position from from to to, or 0. A to outside 1 to count means the end
// of the list, and an empty list gives 0 because from then exceeds to.
int LinearList::find(const ExprValue* v, int from, int to) {
  int n = count();
  if (to < 1 || to > n) to = n;
  if (from < 1) from = 1;
  if (from > to) return 0;
  // Binary search needs a recorded order and a search from the start. For descending lists sign
  // turns the comparison round. In [5, 5, 5, 9] the search for 5 hits position 2, and the step
  // back afterwards finds 1.
  if (sort_state && from == 1) {
    int sign = sort_state == 2 ? -1 : 1;
    int lo = 1, hi = to, hit = 0;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      int c = sign * list_value_compare(&elems[mid - 1], v);
      if (c == 0) {
        hit = mid;
        break;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    while (hit > 1 && list_value_compare(&elems[hit - 2], v) == 0) --hit;
    return hit;
  }
  for (int i = from; i <= to; ++i)
    if (list_value_compare(&elems[i - 1], v) == 0) return i;
  return 0;
}

// A position past the end goes to add_at, which fills the gap. Writing an equal value returns
// early, without a notification.
int LinearList::set_at(int i, const ExprValue* v) {
  if (i < 1 || i > kListMaxElements) return kErrBadArgument;
  if (i > count()) return add_at(i, v);
  ExprValue& cur = elems[i - 1];
  if (value_equal(&cur, v)) return 0;
  if (list_contains_list(number, v)) return kErrBadArgument;
  ExprValue c;
  int err = value_copy(&c, v);
  if (err) return err;
  // The new value was copied before the old one is released, so a failed copy leaves the element
  // as it was.
  ExprValue old = cur;
  cur = c;
  unlink_owner(this, &old);
  value_free(&old);
  link_owner(this, &cur);
  notify(this);
  return 0;
}

// Takes over the caller's value on success, so the caller must not free it then; on an error it
// still belongs to the caller. *replaced is true only when an existing element was overwritten.
int LinearList::put_at(int i, ExprValue* v, bool* replaced) {
  if (replaced) *replaced = false;
  if (i < 1 || i > kListMaxElements) return kErrBadArgument;
  if (i > count()) {
    int err = add_at(i, v);
    // add_at stored a copy, so the original is freed here to keep the rule that success consumes
    // v.
    if (!err) value_free(v);
    return err;
  }
  ExprValue old = elems[i - 1];
  elems[i - 1] = *v;
  value_free(&old);
  if (replaced) *replaced = true;
  return 0;
}

int LinearList::get_at(int i, ExprValue* out) {
  if (i < 1 || i > count()) return kErrBadArgument;
  return value_copy(out, &elems[i - 1]);
}

int LinearList::init_fill(int n, const ExprValue* fill) {
  // A count above the limit is cut to kListMaxElements, not refused.
  if (n > kListMaxElements - 1) n = kListMaxElements;
  if (n <= 0) return 0;
  elems.reserve(n);
  for (int i = 0; i < n; ++i) {
    ExprValue c;
    value_init(&c);
    if (fill) {
      int err = value_copy(&c, fill);
      if (err) return err;
    }
    elems.push_back(c);
    link_owner(this, &elems.back());
  }
  return 0;
}

// Sorts 0-based positions and leaves the elements in place, so that a property list can apply one
// result to both of its lists. For [30, 10, 20], order 1 gives 1, 2, 0 and order 2 gives 0, 2, 1.
bool LinearList::sort_permutation(int order, std::vector<int>* perm) {
  int n = count();
  perm->resize(n);
  for (int i = 0; i < n; ++i) (*perm)[i] = i;
  int sign = order == 2 ? -1 : 1;
  merge_sort(*perm, [&](int x, int y) { return sign * list_value_compare(&elems[x], &elems[y]) < 0; });
  return true;
}

// Moves the stored values without copying or freeing what they own, so perm must name each
// position exactly once.
void LinearList::apply_permutation(const std::vector<int>& perm) {
  ElemVector sorted;
  sorted.reserve(perm.size());
  for (int p : perm) sorted.push_back(elems[p]);
  elems.swap(sorted);
}

int LinearList::sort_list(int order) {
  if (order != 1 && order != 2) return 0;
  std::vector<int> perm;
  sort_permutation(order, &perm);
  apply_permutation(perm);
  sort_state = order;
  return 0;
}

// Returns the 1-based position of the new element, or 0 when it could not be added.
int LinearList::add_sorted(const ExprValue* v) {
  int n = count();
  if (n >= kListMaxElements) return 0;
  if (sort_state == 0) return append(v) ? 0 : n + 1;  // unsorted: at the end, and it stays unsorted
  int pos = n + 1;
  if (sort_state == 1 || sort_state == 2) {
    // Stops at the first element that must come after v, so an equal value goes behind its equals:
    // adding 3 to [1, 3, 3, 5] gives position 4.
    for (int i = 1; i <= n; ++i) {
      int c = list_value_compare(&elems[i - 1], v);
      if ((sort_state == 1 && c > 0) || (sort_state == 2 && c < 0)) {
        pos = i;
        break;
      }
    }
  }
  // append clears sort_state, but this insertion kept the order, so the state is saved and put
  // back.
  int state = sort_state;
  int err = pos <= n ? add_at(pos, v) : append(v);
  sort_state = state;
  return err ? 0 : pos;
}

int LinearList::add_at(int i, const ExprValue* v) {
  int n = count();
  if (i < 1 || n >= kListMaxElements || i > kListMaxElements) return kErrBadArgument;
  if (list_contains_list(number, v)) return kErrBadArgument;
  ExprValue c;
  // Copying before the vector changes matters when v is itself an element of this list, since
  // growth may move the elements.
  int err = value_copy(&c, v);
  if (err) return err;
  if (i > n) {
    ExprValue zero;
    value_set_int(0, &zero);
    // The gap is filled with integer zeros: with 2 elements and i = 5 the list grows to 4, and c
    // becomes the fifth. For i = n + 1 nothing is filled in.
    elems.resize(i - 1, zero);
    elems.push_back(c);
  } else {
    elems.insert(elems.begin() + (i - 1), c);
  }
  link_owner(this, &c);
  notify(this);
  return 0;
}

int LinearList::append(const ExprValue* v) {
  if (elems.size() >= static_cast<size_t>(kListMaxElements)) return kErrBadArgument;
  if (value_is_plain(v)) {
    // A value that owns nothing: no cycle to refuse, no owner link to keep.
    elems.push_back(*v);
    sort_state = 0;
    notify(this);
    return 0;
  }
  if (list_contains_list(number, v)) return kErrBadArgument;
  ExprValue c;
  int err = value_copy(&c, v);
  if (err) return err;
  elems.push_back(c);
  // The new last element may break the order, so find must go back to scanning.
  sort_state = 0;
  link_owner(this, &c);
  notify(this);
  return 0;
}

// Consumes v on all paths: it is moved into the list or freed, even on an error. Containers go
// through append, which makes the cycle check and the owner link.
int LinearList::append_taken(ExprValue* v) {
  if (value_is_container(v)) {
    const int err = append(v);
    value_free(v);
    return err;
  }
  if (elems.size() >= static_cast<size_t>(kListMaxElements)) {
    value_free(v);
    return kErrBadArgument;
  }
  elems.push_back(*v);
  // The list now owns the contents, so the caller's value is reset and a later free of it cannot
  // release them.
  value_init(v);
  sort_state = 0;
  notify(this);
  return 0;
}

// The value is freed last, because unlink_owner still reads it. sort_state can stay, since
// removing an element does not disturb the order.
int LinearList::delete_at(int i) {
  if (i < 1 || i > count()) return kErrBadArgument;
  ExprValue e = elems[i - 1];
  elems.erase(elems.begin() + (i - 1));
  unlink_owner(this, &e);
  notify(this);
  value_free(&e);
  return 0;
}

// Searches from *pos onwards and sets *pos to the position found, so a caller must add 1 before
// asking again. *out is the stored value itself, not made with value_copy, and still belongs to
// the list.
int LinearList::next_container(int* pos, ExprValue* out) {
  for (int i = *pos < 1 ? 1 : *pos; i <= count(); ++i) {
    if (value_is_container(&elems[i - 1])) {
      *out = elems[i - 1];
      *pos = i;
      return 1;
    }
  }
  return 0;
}

// ---- property list ------------------------------------------------------------------------------
int PropList::init_fill(int n, const ExprValue* fill) {
  int err = values.init_fill(n, fill);
  if (err) return err;
  // The count is taken from values, which may have cut n to the limit, so both lists end up
  // equally long.
  return props.init_fill(values.count(), nullptr);
}

int PropList::sort_list(int order) {
  if (order != 1 && order != 2) return 0;
  std::vector<int> perm;
  props.sort_permutation(order, &perm);
  props.apply_permutation(perm);
  // The same permutation moves the values, which keeps each one with its property; only props
  // records the order.
  values.apply_permutation(perm);
  props.sort_state = order;
  return 0;
}

int PropList::delete_at(int i) {
  if (i < 1 || i > props.count()) return kErrBadArgument;
  int err = props.delete_at(i);
  if (!err && i <= values.count()) values.delete_at(i);
  return err;
}

int proplist_set_at(PropList* p, int i, const ExprValue* value, const ExprValue* prop) {
  int err = p->props.set_at(i, prop);
  if (err) return err;
  return p->values.set_at(i, value);
}

// Gives both halves of the pair or neither: when the property cannot be read, the value already
// fetched is freed.
int proplist_get_at(PropList* p, int i, ExprValue* value, ExprValue* prop) {
  int err = p->values.get_at(i, value);
  if (err) return err;
  err = p->props.get_at(i, prop);
  if (err) value_free(value);
  return err;
}

int proplist_add_sorted(PropList* p, const ExprValue* value, const ExprValue* prop) {
  int pos = p->props.add_sorted(prop);
  if (!pos) return 0;
  if (p->values.add_at(pos, value)) {
    // Takes the property out again, because a property without its value would shift all later
    // pairs.
    p->props.delete_at(pos);
    return 0;
  }
  return pos;
}

int proplist_add_at(PropList* p, int i, const ExprValue* prop, const ExprValue* value) {
  // Limits the position to just past the end, so add_at does not fill a gap with zeros: with 3
  // pairs, 9 becomes 4.
  if (i > p->props.count() + 1) i = p->props.count() + 1;
  int err = p->props.add_at(i, prop);
  if (err) return err;
  err = p->values.add_at(i, value);
  if (err) p->props.delete_at(i);
  return err;
}

int proplist_append(PropList* p, const ExprValue* value, const ExprValue* prop) {
  int err = p->props.append(prop);
  if (err) return err;
  err = p->values.append(value);
  if (err) p->props.delete_at(p->props.count());
  return err;
}

// ---- rect and point -------------------------------------------------------------------------------
int NumTuple::find(const ExprValue* v, int from, int to) {
  ExprValue c;
  if (value_copy(&c, v)) return 0;
  // The search value is converted to an integer first, because the tuple stores only integers.
  value_convert(&c, VT_INT);
  int32_t x = value_int(&c);
  if (to < 1 || to > n) to = n;
  if (from < 1) from = 1;
  for (int i = from; i <= to; ++i)
    if (nums[i - 1] == x) return i;
  return 0;
}

// The tuple has a fixed size, so a position past n is refused where a linear list would grow.
int NumTuple::set_at(int i, const ExprValue* v) {
  if (i < 1 || i > n) return kErrBadArgument;
  ExprValue c;
  int err = value_copy(&c, v);
  if (err) return err;
  value_convert(&c, VT_INT);
  nums[i - 1] = value_int(&c);
  if (number) list_notify_changed(number);
  return 0;
}

// The number is taken from v, and v is freed only on success; after an error the caller still owns
// it.
int NumTuple::put_at(int i, ExprValue* v, bool* replaced) {
  int err = set_at(i, v);
  if (replaced) *replaced = err == 0;
  if (!err) value_free(v);
  return err;
}

int NumTuple::get_at(int i, ExprValue* out) {
  if (i < 1 || i > n) return kErrBadArgument;
  value_set_int(nums[i - 1], out);
  return 0;
}
