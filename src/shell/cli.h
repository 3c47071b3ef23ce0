// Command-line habits shared by the player and its tools.
//
// Owns: the name a program reports under, its usage text, and the rules every one of them keeps:
// - `-h`/`--help` print the usage on standard output and end with status 0; `--version` prints
//   "NAME (q5w) VERSION" ("q5w VERSION" for the player; VERSION is the program version of the
//   version resource) and ends with 0;
// - errors go to standard error as "NAME: FILE: reason" (FILE as the user typed it) or
//   "NAME: message"; status 1 for a failed run, 2 for a bad command line or a bad environment
//   value (the message, then the usage);
// - `cli_finish` flushes standard output: a failed write (a full disk, a closed pipe) is reported
//   and turns the status into 1;
// - an option is '-' and a letter or "--" and a word; it takes its value as the next argument,
//   a long option also after '=' (`--var=x`); `--` ends the options; "-" alone and "-3" are
//   operands; a repeated option takes the last value.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kCliFailed = 1;
inline constexpr int kCliUsage = 2;

// The program's name in messages and its usage text (several lines, each ending in '\n').
void cli_init(const char* name, const char* usage);
const char* cli_name();

// Usage on standard output, status 0.
int cli_help();
// The version line on standard output, status 0.
int cli_version();
// "NAME: message", then the usage, on standard error; status 2.
int cli_usage_error(const std::string& message);
// "NAME: FILE: reason" on standard error.
void cli_error(const std::string& file, const std::string& reason);
// "NAME: message" on standard error.
void cli_message(const std::string& message);

// The host's text for an errno value ("No such file or directory").
std::string cli_host_reason(int error_number);
// The program's own text for one of its error codes, in UTF-8 ("file is damaged or not an ...").
std::string cli_error_text(int32_t code);

// The host file that a file name typed on the command line names for the program's own file
// layer (which finds names without regard to case and takes Windows paths): the name itself
// when it exists as typed or cannot be resolved.
std::string cli_program_file(const std::string& arg);

// A file the program is to read: empty when it is a readable regular file (or something else
// that can be read, such as a device), else the reason it cannot be read (missing, a folder,
// unreadable).
std::string cli_input_problem(const std::string& path);
// A file the program is to create or replace: empty when its folder exists and the file can
// be written there, else the reason.
std::string cli_output_problem(const std::string& path);

// A whole decimal number in [lo, hi] ("0x" hexadecimal too); false for anything else.
bool cli_number(const char* text, long lo, long hi, long* out);

// The environment values the platform reads at start: Q5W_CODEPAGE always, Q5W_BACKEND and
// (for the headless backend) Q5W_SCRIPT when `with_backend`. False after a message for each bad
// value.
bool cli_environment_ok(bool with_backend);

// Flushes standard output; `status`, or 1 when standard output could not be written.
int cli_finish(int status);

// Installs the byte-order converters of every layer (pictures, styles and texts; buttons; motion
// paths and event items; code blocks and watch blocks), as the player's start-up does, so that a
// tool reads a piece stored in the other byte order whole. false when a table is full.
bool cli_converters_install();

// Walks argv: options and operands, as above.
class CliArgs {
 public:
  CliArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // Steps to the next argument; false at the end.
  bool next();
  // The current argument is an option (and not an operand).
  bool is_option() const { return option_; }
  // The current argument is option `name` ("-o", "--var"): exactly, or "--var=VALUE".
  bool is(const char* name) const;
  // The value of the current option: after '=' or the next argument. False (after a usage
  // message) when there is none.
  bool value(std::string* out);
  const std::string& arg() const { return arg_; }

 private:
  int argc_;
  char** argv_;
  int i_ = 0;
  bool ended_ = false, option_ = false;
  std::string arg_;
};
