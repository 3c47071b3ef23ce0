// The compile entry: tokenize, parse and emit, build the block, map an error back to the source.
#include <cstring>
#include <vector>

#include "presentation/locale.h"
#include "script/expr.h"
#include "script/scan_internal.h"

// Turns source text into a compiled block in three steps: the tokenizer fills a token stream, the
// parser turns that into block bytes, and the bytes go into a memory handle. The first step that
// fails ends the run with its error code. The outputs are reset at the start, and the handle and
// size are set only on success, when the result is 0.
int expr_compile(int32_t context, const char* source, MemHandle* out, uint32_t* out_size, int mode, char decimal_char,
                 char list_char, int reserved, int32_t* err_pos, int32_t* err_len) {
  (void)reserved;
  *out = MemHandle{};
  *out_size = 0;
  *err_pos = 0;
  *err_len = 0;
  if (!source) source = "";
  char dec = decimal_char ? decimal_char : locale_decimal_char();
  char sep = list_char ? list_char : locale_list_char();
  std::vector<uint8_t> tokens;
  int32_t srclen = static_cast<int32_t>(std::strlen(source));
  // Keeps the reported range inside the source. The position is fixed first because the length
  // limit depends on it: with 10 characters, position 12 and length 3 become 10 and 0.
  auto clamp = [&] {
    if (*err_pos > srclen) *err_pos = srclen;
    if (*err_pos < 0) *err_pos = 0;
    if (*err_len > srclen - *err_pos) *err_len = srclen - *err_pos;
    if (*err_len < 0) *err_len = 0;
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
    // These two codes mark the whole source as the error range; other parser errors are narrowed
    // to a place in it.
    if (err == 1 || err == 11) {
      *err_pos = 0;
      *err_len = static_cast<int32_t>(std::strlen(source));
    } else {
      *err_pos = static_cast<int32_t>(err_token);
      // The parser reports a place in the token stream, so it has to be translated back to a place
      // in the source text.
      expr_stream_error_position(context, source, tokens.data(), static_cast<uint32_t>(tokens.size()), err_pos, err_len);
    }
    clamp();
    return err;
  }
  MemHandle h = mem_handle_from_bytes(block.data(), static_cast<uint32_t>(block.size()));
  if (!h) {
    *err_len = static_cast<int32_t>(std::strlen(source));
    return 11;
  }
  *out = h;
  *out_size = static_cast<uint32_t>(block.size());
  return 0;
}
