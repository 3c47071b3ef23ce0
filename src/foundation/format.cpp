// The bounded formatter (see format.h for the syntax and the promises).
//
// Conversions: %% a percent sign; c C the low byte; d D signed decimal; u U unsigned decimal;
// x X upper-case hexadecimal ("0x" first with #); k K kilobytes rounded up ('K' after with #, no
// width); s S P a text (no width); p two numbers as HIGH:LOW in 8 hex digits each; v a plug-in
// value. Width pads numbers after their sign or prefix; the sign and prefix do not count.
#include "foundation/format.h"

#include <cstring>

namespace {

// Formats typed arguments into a buffer of fixed size. One pass over the format copies plain
// characters and sends each conversion to a helper, while a shared output record tracks the
// position, the room left and the count written. Once the room is used up, further characters are
// dropped but parsing goes on to the end. Plug-in values go to a registered writer, which must be
// set before formatting to replace the built-in fallback.
FormatValueWriter g_value_writer = nullptr;

constexpr char kNullText[] = "<null>";
constexpr char kInvalidText[] = "<invalid>";

bool is_width_digit(char c) { return static_cast<unsigned char>(c) < 0x80 && c >= '0' && c <= '9'; }

// Taking past the end yields null but still advances. A missing number therefore prints as 0 and a
// missing text as a marker, without reading outside the span.
struct ArgCursor {
  std::span<const FmtArg> args;
  size_t next = 0;  // 0-based index of the next argument

  const FmtArg* take() {
    const FmtArg* a = next < args.size() ? &args[next] : nullptr;
    ++next;
    return a;
  }
  uint32_t take_number() {
    const FmtArg* a = take();
    return a ? a->number() : 0;
  }
};

void put_text_arg(FormatOut& out, const FmtArg* a) {
  if (!a) {
    format_put_string(out, kNullText, sizeof kNullText);
    return;
  }
  if (a->kind() != FmtArg::Kind::Text) {
    format_put_string(out, kInvalidText, sizeof kInvalidText);
    return;
  }
  const char* s = format_check_string(a->text_ptr(), a->text_bound());
  // The bound describes the original text only. If the check substituted a marker, 0 is passed so
  // that the marker is printed up to its own terminator.
  format_put_string(out, s, s == a->text_ptr() ? a->text_bound() : 0);
}

void put_value_arg(FormatOut& out, const FmtArg* a) {
  if (!a || (a->kind() == FmtArg::Kind::Text && !a->text_ptr())) {
    format_put_string(out, kNullText, sizeof kNullText);
    return;
  }
  if (a->kind() != FmtArg::Kind::Value) {
    format_put_string(out, kInvalidText, sizeof kInvalidText);
    return;
  }
  const void* v = a->value_ptr();
  if (!v) {
    format_put_string(out, kNullText, sizeof kNullText);
    return;
  }
  if (g_value_writer) {
    // The writer stores directly at the output position and must itself stay within the room it is
    // given. The clamp below only keeps the bookkeeping in range.
    int n = g_value_writer(out.pos, out.room, v);
    if (n < 0) n = 0;
    if (n > out.room) n = out.room;
    out.pos += n;
    out.room -= n;
    out.written += n;
    return;
  }
  // With no writer set, the value must have at least 8 readable bytes. Words 5 and 255 print as
  // "<5, FF>"; the longest result has 23 characters and fits the buffer.
  uint32_t w[2];
  std::memcpy(w, v, sizeof w);
  const FmtArg inner[] = {FmtArg(static_cast<int32_t>(w[0])), FmtArg(w[1])};
  char tmp[32];
  format_core(tmp, sizeof tmp, "<%ld, %lx>", inner);
  format_put_string(out, tmp, sizeof tmp);
}

}  // namespace

void format_set_value_writer(FormatValueWriter writer) { g_value_writer = writer; }

void format_put_char(FormatOut& out, char c) {
  if (out.room <= 0) return;
  *out.pos++ = c;
  --out.room;
  ++out.written;
}

void format_put_string(FormatOut& out, const char* s, size_t bound) {
  if (!s) return;
  for (size_t i = 0; out.room > 0 && (bound == 0 || i < bound) && s[i]; ++i) format_put_char(out, s[i]);
}

const char* format_check_string(const char* s, size_t bound) {
  if (!s) return kNullText;
  if (bound != 0 && !std::memchr(s, 0, bound)) return kInvalidText;
  return s;
}

void format_number(FormatOut& out, uint32_t value, int radix, int width, bool zero, bool is_signed) {
  if (is_signed && static_cast<int32_t>(value) < 0) {
    format_put_char(out, '-');
    // Unsigned negation also handles the lowest value: 0x80000000 stays 2147483648. The sign is
    // already out, so -5 with zero padding and width 3 gives "-005".
    value = 0u - value;
  }
  char digits[16];
  int n = 0;
  do {
    const uint32_t d = value % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  for (int i = n; i < width; ++i) format_put_char(out, zero ? '0' : ' ');
  while (n > 0) format_put_char(out, digits[--n]);
}

void format_pointer(FormatOut& out, uint32_t low, uint32_t high) {
  format_number(out, high, 16, 8, true, false);
  format_put_char(out, ':');
  format_number(out, low, 16, 8, true, false);
}

int format_core(char* buffer, int size, const char* format, std::span<const FmtArg> args) {
  if (!buffer || size < 1) return 0;
  FormatOut out{buffer, size - 1, 0};
  const char* f = format ? format : kNullText;
  ArgCursor cur{args};

  bool positional = false;
  if (f[0] == '%' && f[1] == '$') {
    positional = true;
    f += 2;
  }

  while (*f) {
    // Every step returns to index 1, so in this mode a conversion without its own argument number
    // takes the second argument, whatever ran before it.
    if (positional) cur.next = 1;
    if (*f != '%') {
      format_put_char(out, *f++);
      continue;
    }
    const char* start = f++;  // at the character after '%'
    bool alt = false;
    bool zero = false;
    int width = 0;
    if (*f == '#') {
      alt = true;
      ++f;
    }
    if (*f == '0') {
      zero = true;
      ++f;
    }
    while (is_width_digit(*f)) {
      // The limit stops growth before the number can overflow, yet all digits are consumed: 12345
      // is kept as 1234.
      if (width < 1000) width = width * 10 + (*f - '0');
      ++f;
    }
    if (*f == '$') {
      ++f;
      // The digits read so far were an argument number, not a width. In "%2$05d" the 2 selects
      // index 1, then 05 is read as zero padding and width 5. Both 0 and 1 select the first
      // argument.
      cur.next = width <= 1 ? 0 : static_cast<size_t>(width - 1);
      width = 0;
      if (*f == '0') {
        zero = true;
        ++f;
      }
      while (is_width_digit(*f)) {
        if (width < 1000) width = width * 10 + (*f - '0');
        ++f;
      }
    }
    if (*f == 'l' || *f == 'L') ++f;

    switch (*f) {
      case '%':
        format_put_char(out, '%');
        break;
      case 'c':
      case 'C':
        format_put_char(out, static_cast<char>(cur.take_number() & 0xFF));
        break;
      case 'd':
      case 'D':
        format_number(out, cur.take_number(), 10, width, zero, true);
        break;
      case 'u':
      case 'U':
        format_number(out, cur.take_number(), 10, width, zero, false);
        break;
      case 'x':
      case 'X':
        if (alt) {
          format_put_char(out, '0');
          format_put_char(out, 'x');
        }
        format_number(out, cur.take_number(), 16, width, zero, false);
        break;
      case 'k':
      case 'K': {
        // The sum is made in 64 bits so that counts near the 32-bit limit do not wrap. 1025 bytes
        // give 2, and 0 gives 0.
        const uint64_t kb = (static_cast<uint64_t>(cur.take_number()) + 1023) / 1024;
        format_number(out, static_cast<uint32_t>(kb), 10, 0, false, false);
        if (alt) format_put_char(out, 'K');
        break;
      }
      case 's':
      case 'S':
      case 'P':
        put_text_arg(out, cur.take());
        break;
      case 'p': {
        const uint32_t low = cur.take_number();
        const uint32_t high = cur.take_number();
        format_pointer(out, low, high);
        break;
      }
      case 'v':
        put_value_arg(out, cur.take());
        break;
      default:
        // Not a conversion: the '%' is an ordinary character and copying goes on after it.
        format_put_char(out, '%');
        // "%05q" thus comes out unchanged. A lone '%' at the end also lands here, and restarting
        // after it leaves the loop at the terminator instead of stepping past it.
        f = start + 1;
        continue;
    }
    ++f;
  }
  *out.pos = '\0';
  // Counts the characters stored, without the terminator, so cut output reports the shortened
  // length.
  return out.written;
}
