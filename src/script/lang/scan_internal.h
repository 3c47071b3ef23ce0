// Between the scanner and the parser of one compile (not for other callers).
#pragma once

#include <cstdint>
#include <vector>

// Source to token stream; 0 or an error code with its source offset and length.
int expr_tokenize(int32_t context, const char* src, int mode, char dec, char sep, std::vector<uint8_t>* out,
                  int32_t* err_pos, int32_t* err_len);
// Token stream to a complete code block; 0 or an error code with the offending token's offset.
int expr_parse(const std::vector<uint8_t>& tokens, int mode, int32_t context, std::vector<uint8_t>* block,
               uint32_t* err_token);
// Maps a token-stream offset to the offending text's character position and length.
void expr_stream_error_position(int32_t context, const char* source, const uint8_t* stream, uint32_t stream_len,
                                int32_t* pos, int32_t* len);
