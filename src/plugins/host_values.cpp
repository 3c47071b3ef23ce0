// Host values and lists: the values plug-ins hold, their conversion to and from the script's
// values, their text form, and the value, conversion and list services.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "plugins/host_values.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/lang/value.h"

namespace plux {

namespace {

// The float blocks given out; a payload that is not one of them is refused, never read.
std::unordered_set<void*>& float_blocks() {
  static std::unordered_set<void*> s;
  return s;
}

// Looks the payload up as a bare address and doesn't read through it unless it is found, so a
// made-up or already freed pointer yields null. The tag isn't checked here; callers do that.
double* float_block_of(const VuxValue* v) {
  auto* p = reinterpret_cast<double*>(v->payload);
  return p && float_blocks().count(p) ? p : nullptr;
}

// Puts a copy of d in a block of its own and registers it. out is written last, so a failure
// leaves it unchanged. d is passed by value, which lets vux_value_add_ref pass a number read from
// the very value it overwrites.
VuxResult new_float(double d, VuxValue* out) {
  auto* p = static_cast<double*>(std::malloc(sizeof(double)));
  if (!p) return VUX_E_NO_MEMORY;
  try {
    float_blocks().insert(p);
  } catch (...) {
    // An unregistered block could never be recognised or freed later, so it is given up at once.
    std::free(p);
    return VUX_E_NO_MEMORY;
  }
  *p = d;
  out->tag = VUX_VALUE_FLOAT;
  out->reserved = 0;
  out->payload = reinterpret_cast<uintptr_t>(p);
  return VUX_OK;
}

// Does nothing for a payload that isn't registered. The value itself keeps its stale payload, so
// callers clear it afterwards.
void free_float(const VuxValue* v) {
  if (double* p = float_block_of(v)) {
    float_blocks().erase(p);
    std::free(p);
  }
}

// The string handles given out: a plug-in's string value must hold one of them, so a handle of
// someone else's is never read, taken or freed.
std::unordered_set<uint32_t>& string_handles() {
  static std::unordered_set<uint32_t> s;
  return s;
}
// Returns false when the set can't grow. The handle then still belongs to the caller, who has to
// free it.
bool keep_string(MemHandle h) {
  try {
    string_handles().insert(h.id);
    return true;
  } catch (...) {
    return false;
  }
}
// Removes the handle from the set without freeing its block; whoever calls this frees the block or
// passes it on.
void forget_string(MemHandle h) { string_handles().erase(h.id); }

// The text a string value's handle holds, when it is one of ours and ends inside its block.
const char* string_text(const VuxValue* v) {
  // The range test comes before the cast: a 64-bit payload cut to 32 bits could otherwise match a
  // registered handle by chance.
  if (v->tag != VUX_VALUE_STRING || v->payload > 0xFFFFFFFFu || !string_handles().count(static_cast<uint32_t>(v->payload)))
    return nullptr;
  MemHandle h = handle_of(v->payload);
  const char* p = static_cast<const char*>(mem_addr(h));
  uint32_t size = mem_handle_size(h);
  // A plug-in can write to the block, so the terminator is searched for within the block's size
  // before anyone runs strlen on the text.
  return p && size && std::memchr(p, 0, size) ? p : nullptr;
}

// Copies the text with its terminator into a new registered block. text must not be null. As with
// new_float, out is written after everything has succeeded.
VuxResult new_string(const char* text, VuxValue* out) {
  MemHandle h = mem_handle_from_bytes(text, static_cast<uint32_t>(std::strlen(text) + 1));
  if (!h) return VUX_E_NO_MEMORY;
  if (!keep_string(h)) {
    mem_free_handle(h);
    return VUX_E_NO_MEMORY;
  }
  out->tag = VUX_VALUE_STRING;
  out->reserved = 0;
  out->payload = handle_value(h);
  return VUX_OK;
}

// Returns -1 for tags that aren't containers. Callers test for that or have already limited the
// tag.
int container_type_of(uint32_t tag) {
  switch (tag) {
    case VUX_VALUE_POINT: return VT_POINT;
    case VUX_VALUE_RECT: return VT_RECT;
    case VUX_VALUE_LIST: return VT_LIST;
    case VUX_VALUE_PROPLIST: return VT_PROPLIST;
    default: return -1;
  }
}

// A container value of the script for a registry number; false when none lives there.
bool container_value(int type, uintptr_t number, ExprValue* out) {
  // The payload of a container value is an index into the script's object registry, not a pointer.
  // It is checked against the registry's size before the entry's address is worked out as base +
  // number * stride.
  const auto& r = listval_detail::g_view;
  if (number < 1 || number >= static_cast<uintptr_t>(r.size) || !r.base) return false;
  const auto* e = reinterpret_cast<const RegistryEntry*>(r.base + number * r.stride);
  if (e->kind != 3 || !e->object) return false;
  // Copies the entry's current serial and stamp into the value but adds no reference. The result
  // is borrowed: a caller that keeps it must call list_value_addref, and one that doesn't must not
  // free it.
  value_set_container(out, type, static_cast<int32_t>(number), e->serial, e->stamp);
  // The object's real type has to agree with the type the tag claims, so a list number tagged as a
  // point is refused.
  ValueObject* o = list_from_value(out);
  // An event's object is a property list's: it travels as one.
  return o && o->object_type == type;
}

// Anything other than success and error 8004 is reported as lack of memory.
VuxResult map_list_error(int e) { return e == 0 ? VUX_OK : e == 8004 ? VUX_E_NOT_FOUND : VUX_E_NO_MEMORY; }

}  // namespace

// Converts a plug-in value to a script value. With consume, ownership moves to out and vux is
// cleared; without it, out gets its own copy or reference and vux stays valid. On failure out is
// an initialised empty value that may be freed, and vux is left as it was, even with consume.
VuxResult vux_value_to_internal(VuxValue* vux, ExprValue* out, bool consume) {
  value_init(out);
  VuxResult r = VUX_OK;
  switch (vux->tag) {
    case VUX_VALUE_VOID:
      break;
    case VUX_VALUE_INT:
      value_set_int(static_cast<int32_t>(vux->payload), out);
      break;
    case VUX_VALUE_FLOAT: {
      double* p = float_block_of(vux);
      if (!p) return VUX_E_NOT_FOUND;
      value_set_double(*p, out);
      // The number is already copied into out, so the block has no further use.
      if (consume) free_float(vux);
      break;
    }
    case VUX_VALUE_STRING: {
      const char* text = string_text(vux);
      if (!text) return VUX_E_NOT_FOUND;
      if (consume) {
        // The block itself becomes the script's text without a copy. It leaves the set first, so
        // another plug-in value with the same payload can no longer read or free it.
        forget_string(handle_of(vux->payload));
        value_set_text_handle(out, handle_of(vux->payload));
      } else if (!value_set_text(out, text)) {
        value_init(out);
        return VUX_E_NO_MEMORY;
      }
      break;
    }
    case VUX_VALUE_SYMBOL:
      value_set_symbol(static_cast<int32_t>(vux->payload), out);
      break;
    default: {
      const int type = container_type_of(vux->tag);
      if (type < 0 || !container_value(type, vux->payload, out)) {
        // container_value may have filled out before it found the type mismatch. Resetting it
        // keeps a later value_free from dropping a reference that was never taken.
        value_init(out);
        return VUX_E_NOT_FOUND;
      }
      // With consume the plug-in's reference moves over and the count stays the same; otherwise
      // out needs one of its own.
      if (!consume) list_value_addref(out);
      break;
    }
  }
  if (consume) vux_value_clear(vux);
  return r;
}

// Converts a script value to a plug-in value. The result is built in a local, so on failure out is
// unchanged and v still belongs to the caller. With consume, v ends up empty and its content has
// been moved or freed. Types without a case here, such as an empty value, give VUX_E_NOT_FOUND.
VuxResult vux_value_from_internal(ExprValue* v, VuxValue* out, bool consume) {
  VuxValue got{};
  switch (value_type(v)) {
    case VT_TEXT: {
      TextLock t(v);
      // Text is copied in both modes, since the plug-in needs a block that is registered here;
      // consume then frees the original.
      if (VuxResult r = new_string(t.get() ? t.get() : "", &got)) return r;
      if (consume) value_free(v);
      break;
    }
    case VT_INT:
      got.tag = VUX_VALUE_INT;
      // Going through uint32_t keeps a negative number from being sign-extended in a wider
      // payload: -1 is stored as 0xFFFFFFFF.
      got.payload = static_cast<uint32_t>(value_int(v));
      break;
    case VT_REAL:
      if (VuxResult r = new_float(value_real(v), &got)) return r;
      break;
    case VT_SYMBOL:
      got.tag = VUX_VALUE_SYMBOL;
      got.payload = static_cast<uint32_t>(value_int(v));
      break;
    case VT_RECT: case VT_POINT: case VT_LIST: case VT_PROPLIST: case VT_EVENT: {
      const uint8_t t = value_type(v);
      got.tag = t == VT_RECT ? VUX_VALUE_RECT : t == VT_POINT ? VUX_VALUE_POINT : t == VT_LIST ? VUX_VALUE_LIST
                                                                                             : VUX_VALUE_PROPLIST;
      got.payload = static_cast<uint32_t>(value_list_number(v));
      // Without consume both sides hold the container afterwards, so the count goes up; with
      // consume the script's reference passes to the plug-in.
      if (!consume) list_value_addref(v);
      break;
    }
    default:
      return VUX_E_NOT_FOUND;
  }
  // Resets v without releasing it, because what it held has been freed above or now belongs to the
  // result.
  if (consume) value_init(v);
  *out = got;
  return VUX_OK;
}

// Forgets the content and frees nothing. Use it once ownership has moved on; vux_value_release is
// the one that gives the content back.
void vux_value_clear(VuxValue* v) {
  v->tag = 0;
  v->reserved = 0;
  v->payload = 0;
}

// Gives back what the value owns and clears it, so releasing the same variable twice does nothing
// the second time. A payload that isn't recognised is dropped without being touched, and the
// result is VUX_OK in all cases.
VuxResult vux_value_release(VuxValue* v) {
  switch (v->tag) {
    case VUX_VALUE_FLOAT:
      free_float(v);
      break;
    case VUX_VALUE_STRING:
      if (string_text(v)) {
        forget_string(handle_of(v->payload));
        mem_free_handle(handle_of(v->payload));
      }
      break;
    case VUX_VALUE_POINT: case VUX_VALUE_RECT: case VUX_VALUE_LIST: case VUX_VALUE_PROPLIST: {
      ExprValue e;
      // Consuming moves the plug-in's reference into e, and releasing e drops it. A number that no
      // longer fits its tag releases nothing.
      if (vux_value_to_internal(v, &e, true) == VUX_OK) list_value_release(&e);
      break;
    }
    default:
      break;
  }
  vux_value_clear(v);
  return VUX_OK;
}

// Makes v a second, independent holder. Floats and strings have no reference count, so they are
// duplicated and v's payload is replaced by the new block. The caller therefore copies the
// VuxValue first and passes the copy; the original keeps the old block. Containers keep their
// number and have their count raised; plain values need nothing.
VuxResult vux_value_add_ref(VuxValue* v) {
  switch (v->tag) {
    case VUX_VALUE_FLOAT: {
      double* p = float_block_of(v);
      if (!p) return VUX_E_NOT_FOUND;
      return new_float(*p, v);
    }
    case VUX_VALUE_STRING: {
      if (!string_text(v)) return VUX_E_NOT_FOUND;
      MemHandle h = mem_dup_handle(handle_of(v->payload));
      if (!h) return VUX_E_NO_MEMORY;
      if (!keep_string(h)) {
        mem_free_handle(h);
        return VUX_E_NO_MEMORY;
      }
      v->payload = handle_value(h);
      return VUX_OK;
    }
    case VUX_VALUE_POINT: case VUX_VALUE_RECT: case VUX_VALUE_LIST: case VUX_VALUE_PROPLIST: {
      ExprValue e;
      value_init(&e);
      if (!container_value(container_type_of(v->tag), v->payload, &e)) return VUX_E_NOT_FOUND;
      list_value_addref(&e);
      return VUX_OK;
    }
    default:
      return VUX_OK;
  }
}

int32_t vux_type_code(const VuxValue* v) {
  static constexpr int32_t kCodes[9] = {0, 1, 6, 3, 2, 8, 9, 7, 10};
  // The bound matches the table's nine entries, so an unknown tag gives 0 instead of reading past
  // the end.
  return v->tag < 9 ? kCodes[v->tag] : 0;
}

// Writes a readable form of the value and returns the length actually stored. Text that doesn't
// fit is cut and still terminated: the integer 12345 with size 4 gives "123" and returns 3. A null
// buffer or a size below 1 gives 0.
int vux_value_to_text(char* buffer, int size, const VuxValue* v) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  std::string text;
  switch (vux_type_code(v)) {
    case 1:
      std::snprintf(buffer, static_cast<size_t>(size), "%ld", static_cast<long>(static_cast<int32_t>(v->payload)));
      return static_cast<int>(std::strlen(buffer));
    case 2: {
      char name[256];
      symdict_name(symdict_global(), static_cast<int32_t>(v->payload), name, sizeof name);
      std::snprintf(buffer, static_cast<size_t>(size), "#%s", name);
      return static_cast<int>(std::strlen(buffer));
    }
    case 3: {
      const char* t = string_text(v);
      // A handle that isn't recognised prints as an empty pair of quotes.
      std::snprintf(buffer, static_cast<size_t>(size), "\"%s\"", t ? t : "");
      return static_cast<int>(std::strlen(buffer));
    }
    case 6: {
      double* p = float_block_of(v);
      ExprValue e, t;
      value_init(&t);
      // A float whose block isn't registered is shown as zero.
      value_set_double(p ? *p : 0.0, &e);
      if (value_number_to_text(&e, &t, 0, 0x80B) == 0) {
        TextLock l(&t);
        std::snprintf(buffer, static_cast<size_t>(size), "%s", l.get() ? l.get() : "");
      }
      value_free(&t);
      return static_cast<int>(std::strlen(buffer));
    }
    case 7: case 8: case 9: case 10: {
      ExprValue e;
      value_init(&e);
      // e is borrowed from the registry and is not freed here. If the number doesn't resolve, the
      // buffer stays empty and the result is 0.
      if (container_value(container_type_of(v->tag), v->payload, &e) &&
          list_value_text(&e, &text, TextFormArgs{0, 0, 1, 0}))
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
      return static_cast<int>(std::strlen(buffer));
    }
    default:
      // Values without a text form show their tag and their payload in hexadecimal, so a cleared
      // value gives "<0, 0>".
      std::snprintf(buffer, static_cast<size_t>(size), "<%ld, %lx>", static_cast<long>(v->tag),
                    static_cast<unsigned long>(v->payload));
      return static_cast<int>(std::strlen(buffer));
  }
}

// ---- the value services --------------------------------------------------------------------------

namespace {

template <class T>
VuxResult sym_from_text(T*, const char* text, int32_t* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = 0;
  if (!text) return VUX_E_NOT_FOUND;
  // Text not yet known is added to the global dictionary, so even a query can create a symbol.
  int32_t n = symdict_find_or_add(symdict_global(), text);
  if (n <= 0) return VUX_E_NO_MEMORY;
  *out = n;
  return VUX_OK;
}
template <class T>
VuxResult sym_to_text(T*, int32_t symbol, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return VUX_E_NOT_FOUND;
  return symdict_name(symdict_global(), symbol, buffer, size) ? VUX_OK : VUX_E_NOT_FOUND;
}
template <class T>
VuxResult value_type_op(T*, const VuxValue* v, int32_t* out) {
  // A null value reports type 0, as an unknown tag does.
  if (out) *out = v ? vux_type_code(v) : 0;
  return VUX_OK;
}
template <class T>
VuxResult add_ref_op(T*, VuxValue* v) {
  // Null is an error here, while release_op accepts it: adding a reference to nothing can't
  // succeed, but there is nothing to release either.
  return v ? vux_value_add_ref(v) : VUX_E_NOT_FOUND;
}
template <class T>
VuxResult release_op(T*, VuxValue* v) {
  return v ? vux_value_release(v) : VUX_OK;
}
template <class T>
VuxResult to_integer(T*, const VuxValue* v, int32_t* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = 0;
  if (v && v->tag == VUX_VALUE_INT) {
    *out = static_cast<int32_t>(v->payload);
    return VUX_OK;
  }
  // Floats are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Numbers outside the 32-bit range
  // are clamped before the cast, because converting them directly is undefined: 3000000000.0 gives
  // INT32_MAX.
  if (double* p = v && v->tag == VUX_VALUE_FLOAT ? float_block_of(v) : nullptr) {
    *out = *p >= 2147483647.0 ? INT32_MAX : *p <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(*p);
    return VUX_OK;
  }
  return VUX_E_NOT_NUMBER;
}
template <class T>
VuxResult to_symbol(T*, const VuxValue* v, int32_t* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = v && v->tag == VUX_VALUE_SYMBOL ? static_cast<int32_t>(v->payload) : 0;
  return v && v->tag == VUX_VALUE_SYMBOL ? VUX_OK : VUX_E_NOT_FOUND;
}
// Integers are accepted and widened. Strings aren't parsed; they give VUX_E_NOT_FOUND and 0.0.
template <class T>
VuxResult to_float(T*, const VuxValue* v, double* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = 0.0;
  if (v && v->tag == VUX_VALUE_INT) {
    *out = static_cast<int32_t>(v->payload);
    return VUX_OK;
  }
  if (double* p = v && v->tag == VUX_VALUE_FLOAT ? float_block_of(v) : nullptr) {
    *out = *p;
    return VUX_OK;
  }
  return VUX_E_NOT_FOUND;
}
template <class T>
VuxResult string_length(T*, const VuxValue* v, int32_t* out) {
  const char* t = v ? string_text(v) : nullptr;
  // Counts bytes without the terminator, so a buffer for string_to_buffer needs one more.
  if (out) *out = t ? static_cast<int32_t>(std::strlen(t)) : 0;
  return t ? VUX_OK : VUX_E_NOT_STRING;
}
template <class T>
VuxResult string_to_buffer(T*, const VuxValue* v, char* buffer, int32_t size) {
  const char* t = v ? string_text(v) : nullptr;
  if (!t) return VUX_E_NOT_STRING;
  if (!buffer || size <= 0) return VUX_E_NOT_FOUND;
  // Text that doesn't fit is cut and still returns VUX_OK: "hello" with size 3 arrives as "he".
  // Call string_length first if the whole text matters.
  size_t n = std::min(std::strlen(t), static_cast<size_t>(size - 1));
  std::memcpy(buffer, t, n);
  buffer[n] = 0;
  return VUX_OK;
}
template <class T>
VuxResult lock_string(T*, const VuxValue* v, const char** out) {
  if (out) *out = nullptr;
  if (!v || !string_text(v)) return VUX_E_NOT_STRING;
  const char* p = static_cast<const char*>(GlobalLock(handle_of(v->payload)));
  if (out) *out = p;
  return VUX_OK;
}
template <class T>
VuxResult unlock_string(T*, const VuxValue* v) {
  if (!v || !string_text(v)) return VUX_E_NOT_STRING;
  GlobalUnlock(handle_of(v->payload));
  return VUX_OK;
}
// Reads the first n elements of a point or rectangle as integers. Reals go through real_to_int and
// anything else counts as 0. A failure part-way leaves out partly filled, which is why the callers
// look at the result before using it.
bool coords_of(const VuxValue* v, uint32_t tag, int n, int32_t* out) {
  ExprValue e;
  value_init(&e);
  if (!v || v->tag != tag || !container_value(container_type_of(tag), v->payload, &e)) return false;
  for (int i = 0; i < n; ++i) {
    ExprValue x;
    // List positions start at 1. The fetched element belongs to x and is freed in each round,
    // while e is borrowed and left alone.
    value_init(&x);
    if (list_value_get_at(&e, i + 1, &x) != 0) return false;
    out[i] = value_type(&x) == VT_INT ? value_int(&x) : value_type(&x) == VT_REAL ? real_to_int(value_real(&x)) : 0;
    value_free(&x);
  }
  return true;
}
template <class T>
VuxResult point_to_coords(T*, const VuxValue* v, int32_t* vertical, int32_t* horizontal) {
  int32_t c[2] = {0, 0};  // horizontal, vertical
  bool ok = coords_of(v, VUX_VALUE_POINT, 2, c);
  // The container stores the horizontal part first but the interface asks for the vertical one
  // first, so the indices cross: elements 10, 20 give vertical 20 and horizontal 10.
  if (vertical) *vertical = ok ? c[1] : 0;
  if (horizontal) *horizontal = ok ? c[0] : 0;
  return ok ? VUX_OK : VUX_E_NOT_POINT;
}
template <class T>
VuxResult rect_to_coords(T*, const VuxValue* v, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) {
  int32_t c[4] = {0, 0, 0, 0};  // left, top, right, bottom
  bool ok = coords_of(v, VUX_VALUE_RECT, 4, c);
  // Elements are stored as left, top, right, bottom while the parameters run top, left, bottom,
  // right. Elements 1, 2, 3, 4 give top 2, left 1, bottom 4, right 3.
  if (top) *top = ok ? c[1] : 0;
  if (left) *left = ok ? c[0] : 0;
  if (bottom) *bottom = ok ? c[3] : 0;
  if (right) *right = ok ? c[2] : 0;
  return ok ? VUX_OK : VUX_E_NOT_RECT;
}
template <class T>
VuxResult integer_to_value(T*, int32_t i, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = VuxValue{VUX_VALUE_INT, 0, static_cast<uint32_t>(i)};
  return VUX_OK;
}
template <class T>
VuxResult symbol_to_value(T*, int32_t s, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = VuxValue{VUX_VALUE_SYMBOL, 0, static_cast<uint32_t>(s)};
  return VUX_OK;
}
template <class T>
VuxResult float_to_value(T*, double d, VuxValue* out) {
  return out ? new_float(d, out) : VUX_E_NOT_FOUND;
}
template <class T>
VuxResult text_to_value(T*, const char* text, VuxValue* out) {
  return out && text ? new_string(text, out) : VUX_E_NOT_FOUND;
}
template <class T>
VuxResult handle_to_string(T* self, int32_t handle, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  MemHandle h = host_handle_take(host_object_of(self)->owner, handle);
  *out = VuxValue{VUX_VALUE_STRING, 0, handle_value(h)};
  // Registration has to come first, because string_text answers null for any handle that isn't in
  // the set.
  if (h && !keep_string(h)) {
    mem_free_handle(h);
    out->payload = 0;
  } else if (h && !string_text(out)) {  // no text in it: the block is not taken as one
    forget_string(h);
    mem_free_handle(h);
    out->payload = 0;
  }
  return VUX_OK;
}
// Builds a point or rectangle from n integers in stored order. The container is created with n
// zeros, so the loop replaces existing elements.
VuxResult new_container(int type, const int32_t* xs, int n, VuxValue* out) {
  ExprValue e, fill;
  value_init(&e);
  value_set_int(0, &fill);
  if (!list_value_new(type, n, &fill, &e)) return VUX_E_NO_MEMORY;
  for (int i = 0; i < n; ++i) {
    ExprValue x;
    value_set_int(xs[i], &x);
    if (list_value_set_at(&e, i + 1, &x) != 0) {
      list_value_release(&e);
      return VUX_E_NO_MEMORY;
    }
  }
  // The only reference moves to the plug-in value, so nothing is left to release here.
  return vux_value_from_internal(&e, out, true);
}
template <class T>
VuxResult point_to_value(T*, int32_t vertical, int32_t horizontal, VuxValue* out) {
  // Swaps to stored order, the reverse of point_to_coords, so a point survives the round trip.
  const int32_t xs[2] = {horizontal, vertical};
  return out ? new_container(VT_POINT, xs, 2, out) : VUX_E_NOT_FOUND;
}
template <class T>
VuxResult rect_to_value(T*, int32_t top, int32_t left, int32_t bottom, int32_t right, VuxValue* out) {
  const int32_t xs[4] = {left, top, right, bottom};
  return out ? new_container(VT_RECT, xs, 4, out) : VUX_E_NOT_FOUND;
}

// The list fills an operations table by position, so its order has to follow the member order of
// VuxHostValuesOps.
#define VALUE_OPS(T)                                                                                           \
  sym_from_text<T>, sym_to_text<T>, value_type_op<T>, add_ref_op<T>, release_op<T>, to_integer<T>, to_symbol<T>, \
      to_float<T>, string_length<T>, string_to_buffer<T>, lock_string<T>, unlock_string<T>, point_to_coords<T>,   \
      rect_to_coords<T>, integer_to_value<T>, symbol_to_value<T>, float_to_value<T>, text_to_value<T>,            \
      handle_to_string<T>, point_to_value<T>, rect_to_value<T>

}  // namespace

void host_values_fill_utils(VuxHostUtilsOps* t) {
  using T = VuxHostUtils;
  // These slots are set by name, so unlike VALUE_OPS the order doesn't matter here. Slots not
  // named are left as make_utils set them.
  t->SymbolFromText = sym_from_text<T>;
  t->SymbolToText = sym_to_text<T>;
  t->ValueType = value_type_op<T>;
  t->ValueAddRef = add_ref_op<T>;
  t->ValueRelease = release_op<T>;
  t->ToInteger = to_integer<T>;
  t->ToSymbol = to_symbol<T>;
  t->ToFloat = to_float<T>;
  t->StringLength = string_length<T>;
  t->StringToBuffer = string_to_buffer<T>;
  t->LockString = lock_string<T>;
  t->UnlockString = unlock_string<T>;
  t->PointToCoords = point_to_coords<T>;
  t->RectToCoords = rect_to_coords<T>;
  t->IntegerToValue = integer_to_value<T>;
  t->SymbolToValue = symbol_to_value<T>;
  t->FloatToValue = float_to_value<T>;
  t->TextToValue = text_to_value<T>;
  t->HostHandleToString = handle_to_string<T>;
  t->PointToValue = point_to_value<T>;
  t->RectToValue = rect_to_value<T>;
}

namespace {

constexpr VuxHostValuesOps kValuesOps = {HOST_COMMON_OPS(VuxHostValues), VALUE_OPS(VuxHostValues)};

// Converts a copy of v to an integer, string or float; v keeps its content. Any other target is an
// error, but a value that can't be read or converted gives a cleared out and VUX_OK, so callers
// must look at out's tag.
VuxResult convert(VuxHostValues2*, const VuxValue* v, int32_t target, VuxValue* out) {
  if (!v || !out) return VUX_E_NOT_FOUND;
  const int to = target == VUX_TYPE_INT ? VT_INT : target == VUX_TYPE_STRING ? VT_TEXT : target == VUX_TYPE_FLOAT ? VT_REAL : -1;
  if (to < 0) return VUX_E_NOT_FOUND;
  ExprValue e;
  VuxValue copy = *v;
  if (vux_value_to_internal(&copy, &e, false) != VUX_OK) {
    vux_value_clear(out);
    return VUX_OK;
  }
  value_convert(&e, to);
  // On failure the content of e hasn't moved, so it must be freed here; on success e is already
  // empty.
  if (vux_value_from_internal(&e, out, true) != VUX_OK) {
    value_free(&e);
    vux_value_clear(out);
  }
  return VUX_OK;
}
constexpr VuxHostValues2Ops kValues2Ops = {HOST_COMMON_OPS(VuxHostValues2), convert};

// ---- lists: the list value is borrowed and given back ---------------------------------------------

struct Borrowed {
  VuxValue* vux;
  ExprValue e;
  bool ok;
  explicit Borrowed(VuxValue* v, bool props_only = false, bool linear_only = false) : vux(v) {
    value_init(&e);
    ok = v && (v->tag == VUX_VALUE_LIST || v->tag == VUX_VALUE_PROPLIST) &&
         !(props_only && v->tag != VUX_VALUE_PROPLIST) && !(linear_only && v->tag != VUX_VALUE_LIST) &&
         vux_value_to_internal(v, &e, true) == VUX_OK;
  }
  ~Borrowed() {
    // Whatever e holds by now is written back, including any change the list call made to the
    // value itself. When ok is false the variable was not emptied and must not be overwritten.
    if (ok) vux_value_from_internal(&e, vux, true);
  }
};

// An argument converted to a script value of its own and freed at the end of the scope. The
// plug-in's value isn't changed. e is initialised before anything can fail, so the destructor may
// run when ok is false.
struct Arg {
  ExprValue e;
  bool ok;
  explicit Arg(const VuxValue* v) {
    value_init(&e);
    VuxValue copy = v ? *v : VuxValue{};
    ok = v && vux_value_to_internal(&copy, &e, false) == VUX_OK;
  }
  ~Arg() { value_free(&e); }
};

// Moves a script value into a plug-in's variable. If it has no plug-in form, it is freed and out
// is cleared, so e needs no further care either way.
VuxResult give(ExprValue* e, VuxValue* out) {
  if (vux_value_from_internal(e, out, true) != VUX_OK) {
    value_free(e);
    vux_value_clear(out);
    return VUX_E_NOT_FOUND;
  }
  return VUX_OK;
}

VuxResult new_list(int type, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  ExprValue e;
  value_init(&e);
  if (!list_value_new(type, 0, nullptr, &e)) return VUX_E_NO_MEMORY;
  return give(&e, out);
}
VuxResult append(VuxValue* list, const VuxValue* v) {
  Borrowed l(list, false, true);
  // Lists alone pass here; a property list is refused because an element without a property has no
  // place in it.
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg a(v);
  if (!a.ok) return VUX_E_NOT_FOUND;
  return map_list_error(list_value_append(&l.e, &a.e));
}
// Returns the number of elements itself, not a status. Something that isn't a list counts as 0,
// the same as an empty one.
VuxResult count(VuxValue* list) {
  Borrowed l(list);
  return l.ok ? list_value_count(&l.e) : 0;
}
VuxResult get_at(VuxValue* list, int32_t pos, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  // Clears the variable before anything can fail, without releasing what it held, so a caller that
  // reuses a variable must release it first.
  vux_value_clear(out);
  Borrowed l(list, false, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  ExprValue x;
  value_init(&x);
  if (VuxResult r = map_list_error(list_value_get_at(&l.e, pos, &x))) return r;
  return give(&x, out);
}
VuxResult set_at(VuxValue* list, int32_t pos, const VuxValue* v) {
  Borrowed l(list, false, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg a(v);
  if (!a.ok) return VUX_E_NOT_FOUND;
  // Positions are passed on unchanged and start at 1, as in the script's lists.
  return map_list_error(list_value_set_at(&l.e, pos, &a.e));
}
VuxResult add_prop(VuxValue* list, const VuxValue* prop, const VuxValue* v) {
  Borrowed l(list, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg p(prop), a(v);
  if (!p.ok || !a.ok) return VUX_E_NOT_FOUND;
  // Any failure is reported as lack of memory; the error number itself isn't passed on.
  return proplist_value_add(&l.e, &p.e, &a.e) == 0 ? VUX_OK : VUX_E_NO_MEMORY;
}
VuxResult get_prop(VuxValue* list, const VuxValue* prop, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  vux_value_clear(out);
  Borrowed l(list, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg p(prop);
  if (!p.ok) return VUX_E_NOT_FOUND;
  ExprValue x;
  value_init(&x);
  // Any error from the lookup counts as not found, unlike get_at, which tells the errors apart.
  if (proplist_value_get(&l.e, &p.e, &x) != 0) return VUX_E_NOT_FOUND;
  return give(&x, out);
}
VuxResult set_prop(VuxValue* list, const VuxValue* prop, const VuxValue* v) {
  Borrowed l(list, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg p(prop), a(v);
  if (!p.ok || !a.ok) return VUX_E_NOT_FOUND;
  // Differs from add_prop in the script routine it calls: this one sets the property, the other
  // adds an entry.
  return proplist_value_set(&l.e, &p.e, &a.e) == 0 ? VUX_OK : VUX_E_NO_MEMORY;
}
VuxResult prop_at(VuxValue* list, int32_t pos, VuxValue* out) {
  if (!out) return VUX_E_NOT_FOUND;
  vux_value_clear(out);
  Borrowed l(list, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  ExprValue x;
  value_init(&x);
  if (VuxResult r = map_list_error(proplist_value_prop_at(&l.e, pos, &x))) return r;
  return give(&x, out);
}
// props selects the accepted kind: true for property lists, false for linear ones. pos is cleared
// first, so it reads 0 when nothing matches.
VuxResult find_value(VuxValue* list, const VuxValue* v, int32_t* pos, bool props) {
  if (pos) *pos = 0;
  Borrowed l(list, props, !props);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg a(v);
  if (!a.ok) return VUX_E_NOT_FOUND;
  int at = list_value_find(&l.e, &a.e, 1);
  if (at <= 0) return VUX_E_NOT_FOUND;
  if (pos) *pos = at;
  return VUX_OK;
}
VuxResult insert_at(VuxValue* list, int32_t pos, const VuxValue* v) {
  Borrowed l(list, false, true);
  if (!l.ok) return VUX_E_NOT_FOUND;
  Arg a(v);
  if (!a.ok) return VUX_E_NOT_FOUND;
  return map_list_error(list_value_add_at(&l.e, pos, &a.e));
}
VuxResult delete_at(VuxValue* list, int32_t pos) {
  // Accepts both kinds, as count does, so one routine serves the linear and the property list
  // tables.
  Borrowed l(list);
  if (!l.ok) return VUX_E_NOT_FOUND;
  return map_list_error(list_value_delete_at(&l.e, pos));
}

VuxResult ls_new(VuxHostLists*, VuxValue* out) { return new_list(VT_LIST, out); }
VuxResult ls_append(VuxHostLists*, VuxValue* l, const VuxValue* v) { return append(l, v); }
VuxResult ls_count(VuxHostLists*, VuxValue* l) { return count(l); }
VuxResult ls_get(VuxHostLists*, VuxValue* l, int32_t p, VuxValue* out) { return get_at(l, p, out); }
VuxResult ls_set(VuxHostLists*, VuxValue* l, int32_t p, const VuxValue* v) { return set_at(l, p, v); }
VuxResult ls_new_props(VuxHostLists*, VuxValue* out) { return new_list(VT_PROPLIST, out); }
VuxResult ls_add_prop(VuxHostLists*, VuxValue* l, const VuxValue* p, const VuxValue* v) { return add_prop(l, p, v); }
VuxResult ls_get_prop(VuxHostLists*, VuxValue* l, const VuxValue* p, VuxValue* out) { return get_prop(l, p, out); }
VuxResult ls_set_prop(VuxHostLists*, VuxValue* l, const VuxValue* p, const VuxValue* v) { return set_prop(l, p, v); }
VuxResult ls_prop_at(VuxHostLists*, VuxValue* l, int32_t p, VuxValue* out) { return prop_at(l, p, out); }
constexpr VuxHostListsOps kListsOps = {HOST_COMMON_OPS(VuxHostLists), ls_new, ls_append, ls_count, ls_get, ls_set,
                                       ls_new_props, ls_add_prop, ls_get_prop, ls_set_prop, ls_prop_at};

VuxResult ll_new(VuxHostLinearList*, VuxValue* out) { return new_list(VT_LIST, out); }
VuxResult ll_count(VuxHostLinearList*, VuxValue* l) { return count(l); }
VuxResult ll_get(VuxHostLinearList*, VuxValue* l, int32_t p, VuxValue* out) { return get_at(l, p, out); }
VuxResult ll_set(VuxHostLinearList*, VuxValue* l, int32_t p, const VuxValue* v) { return set_at(l, p, v); }
VuxResult ll_append(VuxHostLinearList*, VuxValue* l, const VuxValue* v) { return append(l, v); }
VuxResult ll_find(VuxHostLinearList*, VuxValue* l, const VuxValue* v, int32_t* p) { return find_value(l, v, p, false); }
VuxResult ll_insert(VuxHostLinearList*, VuxValue* l, int32_t p, const VuxValue* v) { return insert_at(l, p, v); }
VuxResult ll_delete(VuxHostLinearList*, VuxValue* l, int32_t p) { return delete_at(l, p); }
constexpr VuxHostLinearListOps kLinearOps = {HOST_COMMON_OPS(VuxHostLinearList), ll_new, ll_count, ll_get, ll_set,
                                             ll_append, ll_find, ll_insert, ll_delete};

VuxResult pl_new(VuxHostPropList*, VuxValue* out) { return new_list(VT_PROPLIST, out); }
VuxResult pl_count(VuxHostPropList*, VuxValue* l) { return count(l); }
// Fetches the property and the value at one position in two steps. If the second step fails, *prop
// already holds a value that the caller must release.
VuxResult pl_pair_at(VuxHostPropList*, VuxValue* l, int32_t p, VuxValue* prop, VuxValue* value) {
  if (VuxResult r = prop_at(l, p, prop)) return r;
  // prop_at has its own Borrowed, which must have put the list back before this one takes it;
  // nested, the second would find the variable cleared.
  Borrowed b(l, true);
  if (!b.ok || !value) return VUX_E_NOT_FOUND;
  ExprValue x;
  value_init(&x);
  if (VuxResult r = map_list_error(list_value_get_at(&b.e, p, &x))) return r;
  return give(&x, value);
}
VuxResult pl_set_pair(VuxHostPropList*, VuxValue* l, int32_t p, const VuxValue* prop, const VuxValue* value) {
  Borrowed b(l, true);
  if (!b.ok) return VUX_E_NOT_FOUND;
  Arg k(prop), a(value);
  if (!k.ok || !a.ok) return VUX_E_NOT_FOUND;
  return map_list_error(proplist_value_set_at(&b.e, p, &k.e, &a.e));
}
VuxResult pl_add(VuxHostPropList*, VuxValue* l, const VuxValue* p, const VuxValue* v) { return add_prop(l, p, v); }
VuxResult pl_get(VuxHostPropList*, VuxValue* l, const VuxValue* p, VuxValue* out) { return get_prop(l, p, out); }
VuxResult pl_set(VuxHostPropList*, VuxValue* l, const VuxValue* p, const VuxValue* v) { return set_prop(l, p, v); }
VuxResult pl_find(VuxHostPropList*, VuxValue* l, const VuxValue* v, int32_t* p) { return find_value(l, v, p, true); }
VuxResult pl_insert(VuxHostPropList*, VuxValue* l, int32_t p, const VuxValue* v, const VuxValue* prop) {
  Borrowed b(l, true);
  if (!b.ok) return VUX_E_NOT_FOUND;
  Arg k(prop), a(v);
  if (!k.ok || !a.ok) return VUX_E_NOT_FOUND;
  // The script routine takes the value before the property here, while proplist_value_set_at in
  // pl_set_pair takes the property first.
  return map_list_error(proplist_value_add_at(&b.e, p, &a.e, &k.e));
}
VuxResult pl_delete(VuxHostPropList*, VuxValue* l, int32_t p) { return delete_at(l, p); }
// Removes the first entry whose property equals prop, found by comparing from position 1. With
// properties a, b, a, deleting a removes position 1 and leaves the last one in place.
VuxResult pl_delete_prop(VuxHostPropList*, VuxValue* l, const VuxValue* prop) {
  Borrowed b(l, true);
  if (!b.ok) return VUX_E_NOT_FOUND;
  Arg k(prop);
  if (!k.ok) return VUX_E_NOT_FOUND;
  const int n = list_value_count(&b.e);
  for (int i = 1; i <= n; ++i) {
    ExprValue x;
    value_init(&x);
    if (proplist_value_prop_at(&b.e, i, &x) != 0) break;
    const bool same = value_equal(&x, &k.e) != 0;
    value_free(&x);
    // Returns straight after the deletion, since later entries move up and n and i no longer fit
    // the list.
    if (same) return map_list_error(list_value_delete_at(&b.e, i));
  }
  return VUX_E_NOT_FOUND;
}
constexpr VuxHostPropListOps kPropOps = {HOST_COMMON_OPS(VuxHostPropList), pl_new, pl_count, pl_pair_at, pl_set_pair,
                                         pl_add, pl_get, pl_set, pl_find, pl_insert, pl_delete, pl_delete_prop};

}  // namespace

const void* host_values_ops() { return &kValuesOps; }
const void* host_values2_ops() { return &kValues2Ops; }
const void* host_lists_ops() { return &kListsOps; }
const void* host_linear_list_ops() { return &kLinearOps; }
const void* host_prop_list_ops() { return &kPropOps; }

}  // namespace plux
