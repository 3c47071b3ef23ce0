// The bounded formatter: the one printf-like formatter of the program's messages, error texts and
// log lines.
//
// Owns: `format_to_buffer`, `format_core` and their helpers, and `FmtArg`, the typed argument.
// Promises:
//  - output never exceeds size - 1 characters plus a terminating zero; size below 1 writes nothing;
//    the result counts the characters written before the terminator; truncation is silent;
//  - syntax: `%` [`#`] [`0`] [digits] [`$` [`0`] [digits]] [`l`|`L`] conversion, where digits
//    before `$` name the argument (1-based; 0 and 1 both mean the first); a format starting with
//    "%$" is positional: before each character the next argument is argument 2 again;
//  - conversions %% c d u x k s S P p v (and their upper-case forms where listed in format.cpp);
//    an unknown conversion writes its '%' as an ordinary character and goes on after it;
//  - a string argument that is null prints "<null>"; one that is not terminated within the bound
//    it was given (a character array's size) prints "<invalid>"; a bare pointer is read only as
//    far as the output has room, never further;
//  - arguments are typed (no va_list): a conversion that finds an argument of the wrong kind, or
//    no argument at all, prints 0 for a number and "<invalid>" ("<null>" when missing) for a text.
//  - the formatter keeps no state between calls, so a conversion may call it again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class FmtArg {
 public:
  enum class Kind : uint8_t { None, Number, Text, Value };

  constexpr FmtArg() = default;
  // Numbers (every argument is 32 bits: wider values keep their low 32 bits), enums, texts
  // (character arrays carry their size as the bound), null.
  template <class T>
  constexpr FmtArg(const T& v) {  // NOLINT: implicit by design, used in argument lists
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
      kind_ = Kind::Text;
    } else if constexpr (std::is_array_v<D>) {
      static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<D>>, char>,
                    "only char arrays format as text");
      kind_ = Kind::Text;
      text_ = v;
      bound_ = std::extent_v<D>;
    } else if constexpr (std::is_pointer_v<D>) {
      static_assert(std::is_same_v<std::remove_cv_t<std::remove_pointer_t<D>>, char>,
                    "pass a plug-in value with FmtArg::value()");
      kind_ = Kind::Text;
      text_ = v;
    } else if constexpr (std::is_enum_v<D>) {
      kind_ = Kind::Number;
      num_ = static_cast<uint32_t>(v);
    } else {
      static_assert(std::is_integral_v<D>, "unsupported formatter argument");
      kind_ = Kind::Number;
      num_ = static_cast<uint32_t>(v);
    }
  }
  // A text of at most `bound` bytes, which must hold its terminator.
  static constexpr FmtArg text(const char* p, size_t bound) {
    FmtArg a;
    a.kind_ = Kind::Text;
    a.text_ = p;
    a.bound_ = bound;
    return a;
  }
  // The address of an 8-byte plug-in value, for %v.
  static constexpr FmtArg value(const void* p) {
    FmtArg a;
    a.kind_ = Kind::Value;
    a.value_ = p;
    return a;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr uint32_t number() const { return kind_ == Kind::Number ? num_ : 0; }
  constexpr const char* text_ptr() const { return text_; }
  constexpr size_t text_bound() const { return bound_; }  // 0: not known
  constexpr const void* value_ptr() const { return value_; }

 private:
  Kind kind_ = Kind::None;
  uint32_t num_ = 0;
  const char* text_ = nullptr;
  size_t bound_ = 0;
  const void* value_ = nullptr;
};

// Formats into `buffer` of `size` bytes; returns the characters written (terminator excluded).
int format_core(char* buffer, int size, const char* format, std::span<const FmtArg> args);

template <class... A>
int format_to_buffer(char* buffer, int size, const char* format, const A&... args) {
  const std::array<FmtArg, sizeof...(A)> v{FmtArg(args)...};
  return format_core(buffer, size, format, std::span<const FmtArg>(v.data(), v.size()));
}

// The writer of plug-in values for %v: formats the 8-byte value at `value` into `out` (at most
// `room` characters, no terminator) and returns the characters written. The plug-in host installs
// it when it starts; until then a value prints as "<%ld, %lx>" of its two 32-bit words.
using FormatValueWriter = int (*)(char* out, int room, const void* value);
void format_set_value_writer(FormatValueWriter writer);

// ---- helpers (also used by callers that build text piece by piece) ------------------------------
// An output area: characters go to `pos` while `room` (characters before the terminator) lasts.
struct FormatOut {
  char* pos;
  int room;
  int written;
};
void format_put_char(FormatOut& out, char c);
void format_put_string(FormatOut& out, const char* s, size_t bound);
// Writes `value` in radix 10 or 16 (upper-case digits), padded to `width` with '0' (zero flag) or
// spaces after any sign; `is_signed` treats the value as a signed 32-bit number.
void format_number(FormatOut& out, uint32_t value, int radix, int width, bool zero, bool is_signed);
// The %p form: `high` as 8 hex digits, ':', then `low` as 8 hex digits.
void format_pointer(FormatOut& out, uint32_t low, uint32_t high);
// The text to print for a string argument: the text itself, "<null>" or "<invalid>".
const char* format_check_string(const char* s, size_t bound);
