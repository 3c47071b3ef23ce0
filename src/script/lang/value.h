// Expression values: the one 16-byte value record of the script language.
//
// Owns: `ExprValue`, its type codes and text storage kinds, the primitives (init, set, copy, free),
// the conversions between types with their exact text and number rules, truth, equality and text
// order. Promises:
//  - the record is exactly 16 bytes and its fields sit at fixed byte offsets (type at 1, payload
//    from 2); multi-byte fields are little-endian on every host (read and written byte by byte, or
//    as whole words where the host is little-endian);
//  - a value owns at most one resource: a text block (storage kind 1) or one counted reference to
//    a container; a plain copy moves ownership, `value_copy` duplicates, `value_free` releases;
//  - an all-zero value is the empty text, and a malformed storage kind reads as the empty text;
//  - a container value holds its registry number, the 32-bit serial of its object (never a
//    pointer) and the creation stamp.
#pragma once

#include "foundation/errcodes.h"
#include <bit>
#include <cstdint>
#include <cstring>

#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"

enum ValueType : uint8_t {
  VT_TEXT = 0,
  VT_INT = 1,
  VT_REAL = 2,
  VT_VARREF = 3,
  VT_SYMBOL = 4,
  VT_RECT = 5,
  VT_POINT = 6,
  VT_LIST = 7,
  VT_PROPLIST = 8,
  VT_EVENT = 9,
  VT_NUMBER = 16,   // conversion target only: integer or real, chosen by the value
  VT_LOGICAL = 17,  // system-variable table only
  VT_ANY = 18,      // conversion target only: unchanged
};

enum TextStorage : uint8_t {
  TS_INLINE = 0,    // bytes 8-15 hold up to 8 bytes including the NUL
  TS_HANDLE = 1,    // bytes 8-11: MemHandle id, owned by the value
  TS_RECORD = 2,    // bytes 8-9 record number, 10-11 file slot: a record of the record manager
  TS_USERREC = 3,   // bytes 8-9: i16 block number in the user records file
  TS_BORROWED = 4,  // bytes 8-15: address of a text owned by someone else
};

struct ExprValue {
  uint8_t b[16];
};
static_assert(sizeof(ExprValue) == 16, "ExprValue is a stored 16-byte record");

// A variable reference of compiled code: variable id, dynamic-icon flag, icon number.
struct VarRef {
  uint16_t id;
  uint16_t dynamic;
  uint16_t icon;
};

inline constexpr uint32_t kMaxTextChars = 30000;

// ---- field access ----------------------------------------------------------------------------
inline uint8_t value_type(const ExprValue* v) { return v->b[1]; }
inline bool value_is_container_type(int t) { return t >= VT_RECT && t <= VT_EVENT; }
inline bool value_is_container(const ExprValue* v) { return value_is_container_type(v->b[1]); }
inline int32_t value_int(const ExprValue* v) { return le::i32(v->b + 2); }
inline double value_real(const ExprValue* v) {
  uint64_t bits = static_cast<uint64_t>(le::u32(v->b + 2)) | (static_cast<uint64_t>(le::u32(v->b + 6)) << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline uint8_t value_text_kind(const ExprValue* v) { return v->b[2]; }
inline uint32_t value_text_size(const ExprValue* v) { return le::u32(v->b + 4); }  // bytes incl. NUL
inline MemHandle value_text_handle(const ExprValue* v) { return MemHandle{le::u32(v->b + 8)}; }
inline void value_set_text_size(ExprValue* v, uint32_t size) { le::put32(v->b + 4, size); }
// Kind 3: the user-records block number; kind 2: the record number and its file slot.
inline int16_t value_text_block(const ExprValue* v) { return le::i16(v->b + 8); }
inline uint16_t value_text_record(const ExprValue* v) { return le::u16(v->b + 8); }
inline uint16_t value_text_record_slot(const ExprValue* v) { return le::u16(v->b + 10); }
inline VarRef value_varref(const ExprValue* v) {
  return VarRef{le::u16(v->b + 2), le::u16(v->b + 4), le::u16(v->b + 6)};
}
// Container reference fields.
inline int32_t value_list_number(const ExprValue* v) { return le::i32(v->b + 2); }
inline uint32_t value_list_serial(const ExprValue* v) { return le::u32(v->b + 6); }
inline int32_t value_list_stamp(const ExprValue* v) { return le::i32(v->b + 10); }

// ---- field access for the stores ----------------------------------------------------------------
// Whole records move between a value and 16 stored bytes as they stand (the stored form is the
// record); single fields are reached only through the functions here.
inline const uint8_t* value_bytes(const ExprValue* v) { return v->b; }
inline void value_load(ExprValue* v, const void* bytes16) { std::memcpy(v->b, bytes16, 16); }
inline void value_store(const ExprValue* v, void* bytes16) { std::memcpy(bytes16, v->b, 16); }
inline bool value_all_zero(const ExprValue* v) {
  uint64_t w[2];
  std::memcpy(w, v->b, 16);
  return (w[0] | w[1]) == 0;
}
inline bool value_same_record(const ExprValue* a, const ExprValue* b) { return std::memcmp(a->b, b->b, 16) == 0; }
inline void value_set_type(ExprValue* v, int type) { v->b[1] = static_cast<uint8_t>(type); }
// The 32-bit payload at byte 2 (integer, symbol number, container number), the type kept.
inline void value_set_payload(ExprValue* v, uint32_t x) { le::put32(v->b + 2, x); }
// Kind 0: whether bytes 8-15 hold the NUL, and whether the text is "".
inline bool value_inline_terminated(const ExprValue* v) { return std::memchr(v->b + 8, 0, 8) != nullptr; }
inline bool value_inline_blank(const ExprValue* v) { return v->b[8] == 0; }
// A text whose characters are taken as they stand (no character map applies to them).
inline void value_mark_text_unmapped(ExprValue* v) { v->b[3] = 1; }
inline void value_set_text_block(ExprValue* v, int16_t block) { le::put16(v->b + 8, static_cast<uint16_t>(block)); }
inline void value_set_text_record_slot(ExprValue* v, uint16_t slot) { le::put16(v->b + 10, slot); }
inline void value_set_list_number(ExprValue* v, int32_t n) { value_set_payload(v, static_cast<uint32_t>(n)); }
inline void value_set_list_identity(ExprValue* v, uint32_t serial, int32_t stamp) {
  le::put32(v->b + 6, serial);
  le::put32(v->b + 10, static_cast<uint32_t>(stamp));
}

// ---- constructors and primitives -------------------------------------------------------------
inline int value_init(ExprValue* v) {
  std::memset(v, 0, sizeof *v);
  return 0;
}

namespace value_detail {
// Writes the record's 16 bytes in one store: bytes 0-7 from `lo`, 8-15 from `hi`, least
// significant byte first. One wide store lets the next whole-record read take the bytes straight
// from it instead of waiting for several narrow stores to land.
typedef uint64_t WordPair __attribute__((vector_size(16)));
inline void store16(ExprValue* v, uint64_t lo, uint64_t hi) {
  if constexpr (std::endian::native == std::endian::little) {
    WordPair w = {lo, hi};
    std::memcpy(v->b, &w, 16);
  } else {
    for (int i = 0; i < 8; ++i) {
      v->b[i] = static_cast<uint8_t>(lo >> (8 * i));
      v->b[8 + i] = static_cast<uint8_t>(hi >> (8 * i));
    }
  }
}
// Type at byte 1 and a 32-bit payload at bytes 2-5; everything else zero.
inline void store_typed(ExprValue* v, int type, uint32_t payload) {
  store16(v, (static_cast<uint64_t>(static_cast<uint8_t>(type)) << 8) | (static_cast<uint64_t>(payload) << 16), 0);
}
}  // namespace value_detail

int value_set_text(ExprValue* v, const char* text);
// As value_set_text for a text of known length (no NUL needed in `text`).
int value_set_text_n(ExprValue* v, const char* text, uint32_t len);
// A text value as a caller's buffer of `max` + 1 bytes would take it: ended at its first NUL and
// cut to at most `max` bytes. Other values are left as they are.
void value_text_cut(ExprValue* v, uint32_t max);
void value_set_text_handle(ExprValue* v, MemHandle h);
inline int value_set_int(int32_t i, ExprValue* v) {
  value_detail::store_typed(v, VT_INT, static_cast<uint32_t>(i));
  return 0;
}
inline void value_set_real(uint32_t lo, uint32_t hi, ExprValue* v) {
  value_detail::store16(v, (static_cast<uint64_t>(VT_REAL) << 8) | (static_cast<uint64_t>(lo) << 16) | (static_cast<uint64_t>(hi & 0xFFFF) << 48),
                        hi >> 16);
}
inline void value_set_double(double d, ExprValue* v) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  value_set_real(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), v);
}
inline void value_set_symbol(int32_t sym, ExprValue* v) { value_detail::store_typed(v, VT_SYMBOL, static_cast<uint32_t>(sym)); }
inline uint32_t value_set_typed(int type, uint32_t payload, ExprValue* v) {
  value_detail::store_typed(v, type, payload);
  return payload;
}
inline void value_set_varref(const VarRef& r, ExprValue* v) {
  value_detail::store16(v, (static_cast<uint64_t>(VT_VARREF) << 8) | (static_cast<uint64_t>(r.id) << 16) |
                               (static_cast<uint64_t>(r.dynamic) << 32) | (static_cast<uint64_t>(r.icon) << 48),
                        0);
}
// A text of kind 1 owning `h`, `size` bytes with the NUL.
inline void value_set_handle_text(ExprValue* v, MemHandle h, uint32_t size) {
  value_detail::store16(v, static_cast<uint64_t>(TS_HANDLE) << 16 | static_cast<uint64_t>(size) << 32, h.id);
}
// A text of kind 3 in user-records block `block`, `size` bytes with the NUL.
inline void value_set_userrec_text(ExprValue* v, int16_t block, uint32_t size) {
  value_detail::store16(v, static_cast<uint64_t>(TS_USERREC) << 16 | static_cast<uint64_t>(size) << 32,
                        static_cast<uint16_t>(block));
}
// An assigned "" as a store keeps it: a text, never the all-zero never-assigned record.
inline void value_set_assigned_blank(ExprValue* v) { value_detail::store16(v, static_cast<uint64_t>(1) << 32, 0); }
// A container reference of `type` to registry number `n` with its object's serial and stamp.
inline void value_set_container(ExprValue* v, int type, int32_t n, uint32_t serial, int32_t stamp) {
  value_detail::store_typed(v, type, static_cast<uint32_t>(n));
  value_set_list_identity(v, serial, stamp);
}
// A borrowed text (kind 4): the value refers to `text` of `len` characters and owns nothing.
void value_set_borrowed(ExprValue* v, const char* text, uint32_t len);

// The general copy and release (texts that own or borrow storage, containers).
[[nodiscard]] int value_copy_general(ExprValue* dst, const ExprValue* src);
void value_free_general(ExprValue* v);
// A value that owns nothing and refers to nothing outside its 16 bytes: numbers, symbols,
// references and inline texts. Copying it is copying the record.
inline bool value_is_plain(const ExprValue* v) {
  const uint8_t t = v->b[1];
  if (t == VT_TEXT) return v->b[2] == TS_INLINE && v->b[15] == 0;  // byte 15 zero: the NUL is inside
  return !value_is_container_type(t);
}
[[nodiscard]] inline int value_copy(ExprValue* dst, const ExprValue* src) {
  if (value_is_plain(src)) {
    std::memcpy(dst, src, sizeof *dst);
    return 0;
  }
  return value_copy_general(dst, src);
}
inline void value_free(ExprValue* v) {
  const uint8_t t = v->b[1];
  if ((t == VT_TEXT && v->b[2] == TS_HANDLE) || value_is_container_type(t)) value_free_general(v);
}
inline int value_is_empty(const ExprValue* v) { return v->b[1] == VT_TEXT && v->b[2] == TS_INLINE && v->b[8] == 0; }

// ---- text access -----------------------------------------------------------------------------
// The NUL-terminated characters of a text value by storage kind; every lock is paired with one
// unlock. Kinds 2 and 3 go through the hooks below (the variable store installs them).
const char* value_text_lock(const ExprValue* v);
void value_text_unlock(const ExprValue* v);
// Length in bytes (without the NUL) of a text value, without locking when it can be known.
uint32_t value_text_length(const ExprValue* v);

struct ValueTextHooks {
  const char* (*lock)(const ExprValue* v);  // kinds 2 and 3; null result: the empty text
  void (*unlock)(const ExprValue* v);
};
void value_set_text_hooks(const ValueTextHooks* hooks);

class TextLock {
 public:
  explicit TextLock(const ExprValue* v) : v_(v), p_(value_text_lock(v)) {}
  TextLock(const TextLock&) = delete;
  TextLock& operator=(const TextLock&) = delete;
  ~TextLock() { value_text_unlock(v_); }
  const char* get() const { return p_; }

 private:
  const ExprValue* v_;
  const char* p_;
};

// ---- conversions -----------------------------------------------------------------------------
int value_convert(ExprValue* v, int target);
int value_convert_scalar(ExprValue* v, int target, int default_format, uint32_t format);
int value_convert_container(ExprValue* v, int target, int default_format, uint32_t format);
int value_number_to_text(const ExprValue* v, ExprValue* out, int default_format, uint32_t format);
int value_truth(ExprValue* v);
int value_equal(const ExprValue* a, const ExprValue* b);
int value_text_compare(const ExprValue* a, const ExprValue* b);
int value_is_truth_word(const char* text, int which);

// Text to integer and real by the filter rules (no truth words); used by conversions.
int32_t text_to_int(const char* text);
double text_to_real(const char* text);
int32_t real_to_int(double d);
// Case-sensitive text order: bytes, then the locale order from the first byte of 0x80 or above.
int text_order(const char* a, const char* b);

// Error hook: conversions that run out of memory set the evaluation error to 11 (the interpreter
// installs the hook).
void value_report_out_of_memory();
void value_set_oom_hook(void (*hook)());
