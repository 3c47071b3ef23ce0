// Message tables: the text in which a scripting plug-in declares its name and handlers, and in
// which an event sender describes its events.
//
// Owns: the lexical rules (words, punctuation runs, "--" comments, blanks and line ends) and the
// grammar of a table (a "plux NAME" header, then one entry per line: an optional "*" (global) or
// "+" (plug-in level) prefix, the handler's name, its arguments as "type name" or a bare name,
// commas optional, an optional comment), and the prototype text shown to authors.
// Promises: the reader never looks past `size` bytes or a NUL; words are cut to 255 characters,
// comments and prototypes to 4096 bytes; at most 32 arguments are kept (a handler with 32 or
// more gets the count 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plux {

enum class HandlerKind : int { kGlobal = 0, kInstance = 1, kPlux = 2, kEvent = 3 };

struct HandlerArg {
  std::string name;
  int type = 5;  // 0 integer, 1 float, 2 string, 3 symbol, 4 object, 5 any, 6 "*", 7 boolean, 8 rect, 9 point, 10 list
};

struct HandlerDesc {
  HandlerKind kind = HandlerKind::kInstance;
  int ordinal = 0;
  std::string name;
  std::string prototype;
  int arg_count = 0;
  std::vector<HandlerArg> args;
};

struct MessageTable {
  std::string plux_name;
  std::vector<HandlerDesc> handlers;
};

// A failure of a table: the sub-message of message 248 and its texts.
struct TableError {
  int sub = 0;
  std::string a, b;
};

// The type code of a type word (without regard to case); -1 when it is none.
int msgtable_type_code(const std::string& word);
// A scripting plug-in's table: false with the error when the header or an entry fails.
bool msgtable_parse(const char* text, uint32_t size, MessageTable* out, TableError* error);
// An event sender's table (no header, every entry an event); what could be read.
std::vector<HandlerDesc> msgtable_parse_events(const char* text, uint32_t size, const std::string& sender);

}  // namespace plux
