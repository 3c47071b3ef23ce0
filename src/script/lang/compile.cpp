// The compile entry: tokenize, parse and emit, build the block, map an error back to the source.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "foundation/locale.h"
#include "script/lang/expr.h"
#include "script/lang/scan_internal.h"

namespace {

// In double-byte mode: outside comments and quoted texts every full-width letter, digit or
// symbol becomes its single-byte form; comments and quoted texts are copied unchanged.
std::string normalize_wide(const char* src) {
  std::string out;
  bool quote = false, comment = false;
  for (const char* p = src; *p;) {
    int w = char_width(p);
    if (comment || quote) {
      // A backslash takes the whole next character with it, so an escaped quote does not end the
      // quoted text.
      if (quote && w == 1 && *p == '\\' && p[1]) {
        int w2 = char_width(p + 1);
        out.append(p, 1 + w2);
        p += 1 + w2;
        continue;
      }
      if (w == 1 && *p == (comment ? '\r' : '"')) comment = quote = false;
      out.append(p, w);
      p += w;
      continue;
    }
    char c = *p;
    if (w == 2) {
      uint16_t code = char_code_at(p, kFoldLetters | kFoldDigits | kFoldSymbols);
      // A code of 0x100 or more has no single-byte form, so the character is kept as its two
      // bytes.
      if (code >= 0x100) {
        out.append(p, 2);
        p += 2;
        continue;
      }
      c = static_cast<char>(code);
    }
    if (c == '"') quote = true;
    // Looks at the output, where earlier characters are already folded. The second of two dashes
    // starts the comment, which then lasts until a carriage return.
    if (c == '-' && !out.empty() && out.back() == '-') comment = true;
    out.push_back(c);
    p += w;
  }
  return out;
}

}  // namespace

// Returns 0 with the block in *out, or an error code with *out empty and the offending stretch of
// source in *err_pos and *err_len.
int expr_compile(int32_t context, const char* source, MemHandle* out, uint32_t* out_size, int mode, char decimal_char,
                 char list_char, int reserved, int32_t* err_pos, int32_t* err_len) {
  (void)reserved;
  *out = MemHandle{};
  *out_size = 0;
  *err_pos = 0;
  *err_len = 0;
  if (!source) source = "";
  const bool dbcs = str_dbcs_mode();
  std::string normalized;
  // source points into normalized from here on. Folding changes byte counts but not character
  // counts, which is why positions are reported in characters in this mode.
  if (dbcs) {
    normalized = normalize_wide(source);
    source = normalized.c_str();
  }
  char dec = decimal_char ? decimal_char : locale_decimal_char();
  char sep = list_char ? list_char : locale_list_char();
  std::vector<uint8_t> tokens;
  int32_t srclen = static_cast<int32_t>(std::strlen(source));
  auto clamp = [&] {
    if (*err_pos > srclen) *err_pos = srclen;
    if (*err_pos < 0) *err_pos = 0;
    // Relies on *err_pos being clamped already: with srclen 10, position 12 and length 3 become 10
    // and 0.
    if (*err_len > srclen - *err_pos) *err_len = srclen - *err_pos;
    if (*err_len < 0) *err_len = 0;
    if (dbcs) {  // bytes to characters
      // The end is converted before *err_pos is overwritten, because it needs the byte position.
      int32_t end = str_byte_index_to_char(source, srclen, *err_pos + *err_len);
      *err_pos = str_byte_index_to_char(source, srclen, *err_pos);
      *err_len = end - *err_pos;
    }
  };
  int err = expr_tokenize(context, source, mode, dec, sep, &tokens, err_pos, err_len);
  if (err) {
    clamp();
    return err;
  }
  std::vector<uint8_t> block;
  uint32_t err_token = 0;
  err = expr_parse(tokens, mode, context, &block, &err_token);
  if (err) {
    // For these two codes err_token is not used and the whole source is marked.
    if (err == 1 || err == 11) {
      *err_pos = 0;
      *err_len = static_cast<int32_t>(std::strlen(source));
    } else {
      *err_pos = static_cast<int32_t>(err_token);
      // The parser reports an offset in the token stream, so it goes in through *err_pos and comes
      // back as a source position.
      expr_stream_error_position(context, source, tokens.data(), static_cast<uint32_t>(tokens.size()), err_pos, err_len);
    }
    clamp();
    return err;
  }
  MemHandle h = mem_handle_from_bytes(block.data(), static_cast<uint32_t>(block.size()));
  if (!h) {
    *err_len = dbcs ? str_char_count(source) : srclen;
    return 11;
  }
  *out = h;
  *out_size = static_cast<uint32_t>(block.size());
  return 0;
}
