// Expression values: primitives, conversions, truth and order (see value.h).
#include "script/lang/value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "foundation/locale.h"
#include "script/lang/listval.h"
#include "script/lang/script_strings.h"
#include "script/lang/symbols_bridge.h"

namespace {

// Null until value_set_text_hooks runs; until then texts of kinds 2 and 3 read as "". Only the
// pointer is kept, so the hooks struct has to outlive every text access.
const ValueTextHooks* g_text_hooks = nullptr;
void (*g_oom_hook)() = nullptr;

// The caller guarantees len <= 7: the characters start at byte 8, so with 7 of them the NUL lands
// in byte 15, the last of the record.
void set_inline(ExprValue* v, const char* text, uint32_t len) {
  value_init(v);
  v->b[2] = TS_INLINE;
  le::put32(v->b + 4, len + 1);
  std::memcpy(v->b + 8, text, len);
  v->b[8 + len] = 0;
}

// Steps by whole characters, so the second byte of a multi-byte character is never tested as if it
// were a decimal sign.
bool has_decimal_char(const char* text) {
  const char* dec = locale_decimal_set();
  for (const char* p = text; *p; p += char_width(p))
    if (char_in_set(p, dec)) return true;
  return false;
}

void symbol_to_text(int32_t sym, ExprValue* out) {
  char buf[136];
  buf[0] = '#';
  // A number without a name becomes the bare text "#". The name starts at buf + 1, behind the '#'
  // already written.
  if (!symbol_name(sym, buf + 1, 131)) buf[1] = 0;
  if (!value_set_text(out, buf)) value_report_out_of_memory();
}

}  // namespace

void value_report_out_of_memory() {
  if (g_oom_hook) g_oom_hook();
}
void value_set_oom_hook(void (*hook)()) { g_oom_hook = hook; }
void value_set_text_hooks(const ValueTextHooks* hooks) { g_text_hooks = hooks; }

namespace {
// A text of `len` bytes; `no_nul` when the caller knows none of them is a NUL. The size field of
// a handle text always counts the characters before the first NUL (and the NUL), so that its
// length can be read from the field.
int set_text(ExprValue* v, const char* text, uint32_t len, bool no_nul) {
  // The NUL counts towards the 8 inline bytes: 7 characters stay in the record, 8 go to a block of
  // 9 bytes.
  if (len + 1 <= 8) {
    set_inline(v, text, len);
    return 1;
  }
  value_init(v);
  MemHandle h = mem_alloc_handle(len + 1, kMemMoveable);
  {
    MemLock lock(h);
    uint8_t* p = lock.bytes();
    if (!p) {
      if (h) mem_free_handle(h);
      // Without a block the value still becomes a valid text, the first 7 bytes, while the 0
      // returned tells the caller that it was cut. No resource is owned on this path.
      set_inline(v, text, 7);
      return 0;
    }
    std::memcpy(p, text, len);
    p[len] = 0;
  }
  // For the 10 bytes "abcd", NUL, "efghi" the block takes 11 bytes but the size field gets 5, so
  // value_text_length answers 4, as strlen would.
  uint32_t chars = len;
  if (!no_nul)
    if (const void* z = std::memchr(text, 0, len)) chars = static_cast<uint32_t>(static_cast<const char*>(z) - text);
  value_set_handle_text(v, h, chars + 1);
  return 1;
}
}  // namespace

int value_set_text_n(ExprValue* v, const char* text, uint32_t len) { return set_text(v, text, len, false); }

void value_text_cut(ExprValue* v, uint32_t max) {
  if (value_type(v) != VT_TEXT) return;
  const char* p = value_text_lock(v);
  const uint32_t len = p ? static_cast<uint32_t>(strnlen(p, std::min(value_text_length(v), max))) : 0;
  const bool whole = p && len == value_text_length(v);
  // The characters are copied out first because value_free below may release the very block p
  // points into.
  std::string kept = p ? std::string(p, len) : std::string();
  value_text_unlock(v);
  // A text that already fits keeps its storage kind; only a shortened one is rebuilt, as inline or
  // handle text. "abcdefghij" with max 4 becomes the inline "abcd".
  if (whole) return;
  value_free(v);
  value_set_text_n(v, kept.data(), len);
}

int value_set_text(ExprValue* v, const char* text) {
  if (!text) text = "";
  return set_text(v, text, static_cast<uint32_t>(std::strlen(text)), true);
}

// Takes ownership of h on every path: the block ends up in the value or is freed here. A failure
// leaves the empty text, and what v held before is overwritten without being released.
void value_set_text_handle(ExprValue* v, MemHandle h) {
  value_init(v);
  if (!h) return;
  uint32_t len;
  {
    MemLock lock(h);
    const char* p = lock.as<const char>();
    if (!p) {
      mem_free_handle(h);
      return;
    }
    const uint32_t cap = mem_handle_size(h);
    len = static_cast<uint32_t>(strnlen(p, cap));
    if (len == cap) {  // no terminator inside the block: keep what fits
      // The block must be unlocked before it is resized, and since resizing may move it, its
      // address is taken anew afterwards.
      lock.release();
      if (cap == 0 || !mem_resize_handle(h, cap + 1, kMemMoveable)) {
        mem_free_handle(h);
        return;
      }
      lock = MemLock(h);
      char* q = lock.as<char>();
      if (!q) {
        mem_free_handle(h);
        return;
      }
      q[cap] = 0;
      p = q;
    }
    // Short texts move into the record and their block is given back, so the copy has to come
    // before the release and the free.
    if (len + 1 <= 8) {
      set_inline(v, p, len);
      lock.release();
      mem_free_handle(h);
      return;
    }
  }
  value_set_handle_text(v, h, len + 1);
}

// The caller keeps `text` alive, unchanged and NUL-terminated while the value is in use:
// value_text_lock returns this very address and value_text_length trusts len. value_free leaves
// such a value alone.
void value_set_borrowed(ExprValue* v, const char* text, uint32_t len) {
  value_init(v);
  v->b[2] = TS_BORROWED;
  le::put32(v->b + 4, len + 1);
  std::memcpy(v->b + 8, &text, sizeof text);
}

const char* value_text_lock(const ExprValue* v) {
  if (v->b[1] != VT_TEXT) return "";
  switch (v->b[2]) {
    case TS_INLINE:
      // Inline bytes with no NUL among them would let a reader run past the record, so they read
      // as "".
      return std::memchr(v->b + 8, 0, 8) ? reinterpret_cast<const char*>(v->b + 8) : "";
    case TS_HANDLE: {
      MemHandle h = value_text_handle(v);
      const char* p = h ? static_cast<const char*>(GlobalLock(h)) : nullptr;
      return p ? p : "";
    }
    case TS_RECORD:
    case TS_USERREC:
      if (g_text_hooks && g_text_hooks->lock) {
        const char* p = g_text_hooks->lock(v);
        return p ? p : "";
      }
      return "";
    case TS_BORROWED: {
      const char* p;
      std::memcpy(&p, v->b + 8, sizeof p);
      return p ? p : "";
    }
    default: return "";
  }
}

// Finds what to unlock from the record itself, so v must not be changed or freed between the lock
// and this call.
void value_text_unlock(const ExprValue* v) {
  if (v->b[1] != VT_TEXT) return;
  switch (v->b[2]) {
    case TS_HANDLE: {
      MemHandle h = value_text_handle(v);
      if (h) GlobalUnlock(h);
      break;
    }
    case TS_RECORD:
    case TS_USERREC:
      if (g_text_hooks && g_text_hooks->unlock) g_text_hooks->unlock(v);
      break;
    default: break;
  }
}

uint32_t value_text_length(const ExprValue* v) {
  if (v->b[1] != VT_TEXT) return 0;
  // Counts the characters instead of using the size field, which for an inline text with an
  // embedded NUL would be too large.
  if (v->b[2] == TS_INLINE) return std::memchr(v->b + 8, 0, 8) ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(v->b + 8), 8)) : 0;
  if (v->b[2] == TS_BORROWED) {
    uint32_t n = value_text_size(v);
    return n ? n - 1 : 0;
  }
  if (v->b[2] == TS_HANDLE) {
    // Every handle text is made here or by concatenation with its exact size; the block's own
    // size still bounds what the field may claim.
    const uint32_t n = value_text_size(v);
    const MemHandle h = value_text_handle(v);
    // A size field of 0 or one larger than the block is not believed; the length is then measured
    // on the locked text below.
    if (n >= 1 && h && n <= mem_handle_size(h)) return n - 1;
  }
  TextLock t(v);
  return static_cast<uint32_t>(std::strlen(t.get()));
}

// Overwrites dst without freeing it, so dst must own nothing. A text that is not inline is copied
// by its characters, which turns a borrowed or record text into an independent one.
int value_copy_general(ExprValue* dst, const ExprValue* src) {
  int t = src->b[1];
  if (t == VT_TEXT) {
    if (src->b[2] == TS_INLINE) {
      if (std::memchr(src->b + 8, 0, 8)) {
        *dst = *src;
      } else {
        value_init(dst);
      }
      return 0;
    }
    TextLock lock(src);
    int ok = value_set_text(dst, lock.get());
    return ok ? 0 : kErrOutOfMemory;
  }
  if (value_is_container_type(t)) {
    ExprValue tmp = *src;
    if (list_value_addref(src) < 0) {
      // No reference could be taken: a live entry at its cap stays safe only when the copy holds
      // nothing; a vanished entry is recognised as stale by every later lookup.
      if (list_value_is_current(src))
        value_init(dst);
      else
        *dst = tmp;
      return kErrNoReference;
    }
    *dst = tmp;
    return 0;
  }
  *dst = *src;
  return 0;
}

void value_free_general(ExprValue* v) {
  int t = v->b[1];
  if (t == VT_TEXT) {
    if (v->b[2] == TS_HANDLE) {
      MemHandle h = value_text_handle(v);
      if (h) mem_free_handle(h);
      // With the handle id cleared, a second free finds nothing to release and the value reads as
      // "".
      std::memset(v->b + 8, 0, 4);
    }
  } else if (value_is_container_type(t)) {
    list_value_release(v);
    // The value no longer refers to anything; later frees of it do nothing.
    value_init(v);
  }
}


// ---- numbers from text -------------------------------------------------------------------------
int32_t text_to_int(const char* text) {
  char buf[50];
  str_filter_chars(buf, sizeof buf, text);
  const char* p = buf;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    // Clamping at every digit keeps n from overflowing on long input. The limit is 2147483648, one
    // above INT32_MAX, so that the negative end stays reachable: "-3000000000" gives -2147483648
    // and "3000000000" gives 2147483647.
    if (n > 0x80000000LL) n = 0x80000000LL;
  }
  if (neg) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return static_cast<int32_t>(n);
}

double text_to_real(const char* text) {
  char buf[50];
  str_filter_chars(buf, sizeof buf, text);
  const char* p = buf;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  // Only sign, digits, '.' and digits: the filter leaves no exponent or other letters.
  char num[52];
  int n = 0;
  while (*p >= '0' && *p <= '9') num[n++] = *p++;
  if (*p == '.') {
    num[n++] = *p++;
    while (*p >= '0' && *p <= '9') num[n++] = *p++;
  }
  num[n] = 0;
  double d = n ? std::strtod(num, nullptr) : 0.0;
  return neg ? -d : d;
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int32_t real_to_int(double d) {
  // Out of range and not-a-number give the processor's integer indefinite value.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// The list is separated by commas and blanks around them are not trimmed. Empty entries are
// skipped, so an empty text never matches, and case is ignored.
int value_is_truth_word(const char* text, int which) {
  const char* list = script_string(which ? kStrTrueWords : kStrFalseWords);
  char word[64];
  while (*list) {
    int n = 0;
    while (*list && *list != ',') {
      if (n < 63) word[n++] = *list;
      ++list;
    }
    word[n] = 0;
    if (*list == ',') ++list;
    if (n && str_compare_nocase(word, text) == 0) return 1;
  }
  return 0;
}

int value_number_to_text(const ExprValue* v, ExprValue* out, int default_format, uint32_t format) {
  char buf[100];
  if (v->b[1] == VT_INT)
    int_to_text(value_int(v), default_format ? 0 : format, buf);
  else
    number_to_text(value_real(v), default_format ? kNumRealDefault : format, buf);
  if (!value_set_text(out, buf)) {
    value_report_out_of_memory();
    return 0;
  }
  return 1;
}

// ---- conversion ----------------------------------------------------------------------------------
int value_convert(ExprValue* v, int target) { return value_convert_scalar(v, target, 1, 0); }

int value_convert_scalar(ExprValue* v, int target, int default_format, uint32_t format) {
  int src = v->b[1];
  // Callers use the returned type code, since VT_NUMBER and VT_ANY do not name the type that
  // results.
  if (target == src || target == VT_ANY) return src;
  if (value_is_container_type(src) || value_is_container_type(target))
    return value_convert_container(v, target, default_format, format);
  // The result is built apart from v, because v's text must stay readable until the conversion is
  // done.
  ExprValue r;
  value_init(&r);
  if (target == VT_NUMBER) {
    if (src == VT_INT || src == VT_REAL) return src;
    if (src == VT_SYMBOL) value_convert_scalar(v, VT_TEXT, 1, 0);
    if (v->b[1] != VT_TEXT) {
      value_free(v);
      value_set_int(0, v);
      return VT_INT;
    }
    bool real;
    {
      TextLock t(v);
      // Nine characters cannot exceed 999999999, which fits an integer. Longer texts or those with
      // a decimal sign become reals, so "1234567890" is a real although it would fit.
      real = std::strlen(t.get()) > 9 || has_decimal_char(t.get());
    }
    return value_convert_scalar(v, real ? VT_REAL : VT_INT, default_format, format);
  }
  switch (target) {
    case VT_TEXT:
      if (src == VT_INT || src == VT_REAL)
        value_number_to_text(v, &r, default_format, format);
      else if (src == VT_SYMBOL)
        symbol_to_text(value_int(v), &r);
      break;
    case VT_INT:
      if (src == VT_TEXT) {
        TextLock t(v);
        // Truth words are tried before digits, true words first; a text that is neither goes
        // through text_to_int.
        int32_t n = value_is_truth_word(t.get(), 1) ? 1 : value_is_truth_word(t.get(), 0) ? 0 : text_to_int(t.get());
        value_set_int(n, &r);
      } else if (src == VT_REAL) {
        value_set_int(real_to_int(value_real(v)), &r);
      } else if (src == VT_SYMBOL) {
        ExprValue t;
        symbol_to_text(value_int(v), &t);
        value_convert_scalar(&t, VT_INT, 1, 0);
        r = t;
      } else {
        value_set_int(0, &r);
      }
      break;
    case VT_REAL:
      if (src == VT_TEXT) {
        TextLock t(v);
        value_set_double(text_to_real(t.get()), &r);
      } else if (src == VT_INT) {
        value_set_double(value_int(v), &r);
      } else if (src == VT_SYMBOL) {
        ExprValue t;
        symbol_to_text(value_int(v), &t);
        value_convert_scalar(&t, VT_REAL, 1, 0);
        r = t;
      } else {
        value_set_double(0.0, &r);
      }
      break;
    case VT_SYMBOL:
      if (src == VT_TEXT) {
        TextLock t(v);
        const char* name = t.get();
        // One leading '#' is optional, so "#foo" and "foo" name the same symbol; "" and "#" give
        // symbol 0.
        if (*name == '#') ++name;
        value_set_symbol(*name ? symbol_from_name(name, 1) : 0, &r);
      } else if (src == VT_INT) {
        value_set_symbol(value_int(v), &r);
      } else if (src == VT_REAL) {
        value_set_symbol(real_to_int(value_real(v)), &r);
      } else {
        value_set_symbol(0, &r);
      }
      break;
    default:
      value_set_typed(target, 0, &r);
      break;
  }
  // The old value is released only here, after the text locks above have closed with their blocks.
  value_free(v);
  *v = r;
  return v->b[1];
}

// Replaces v by the integer 0 or 1, releasing what it owned. Reals are tested directly, because
// 0.5 is true but would become 0 as an integer.
int value_truth(ExprValue* v) {
  int t = v->b[1];
  int truth;
  if (t == VT_INT) {
    truth = value_int(v) != 0;
  } else if (t == VT_REAL) {
    double d = value_real(v);
    truth = !(d == 0.0);  // +0.0 and -0.0 are false; not-a-number is true
  } else if (t == VT_TEXT || t == VT_SYMBOL) {
    value_convert_scalar(v, VT_INT, 1, 0);
    truth = value_int(v) != 0;
  } else if (value_is_container_type(t)) {
    value_free(v);
    truth = 1;
  } else {
    truth = 0;
  }
  value_set_int(truth, v);
  return truth;
}

int text_order(const char* a, const char* b) { return str_compare(a, b); }

int value_text_compare(const ExprValue* a, const ExprValue* b) {
  if (a->b[2] == b->b[2]) {
    // Two texts of the same stored block or record are equal without being read.
    if (a->b[2] == TS_USERREC && le::u16(a->b + 8) == le::u16(b->b + 8)) return 0;
    if (a->b[2] == TS_RECORD && le::u32(a->b + 8) == le::u32(b->b + 8)) return 0;
  }
  TextLock ta(a);
  TextLock tb(b);
  return text_order(ta.get(), tb.get());
}

int value_equal(const ExprValue* a, const ExprValue* b) {
  int t = a->b[1];
  if (t != b->b[1]) return 0;
  switch (t) {
    case VT_TEXT: return value_text_compare(a, b) == 0;
    case VT_REAL: return value_real(a) == value_real(b);
    case VT_VARREF: return 0;
    default:
      if (t >= 10) return 0;
      // Integers and symbols compare by their 32-bit payload, containers by registry number alone:
      // two lists with equal items but different numbers are not equal.
      return le::u32(a->b + 2) == le::u32(b->b + 2);
  }
}
