// Command-line habits shared by the player and its tools (see cli.h).
#include "shell/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine_init.h"
#include "foundation/errors.h"
#include "platform/file/host_path.h"
#include "platform/win32/text.h"
#include "presentation/present_init.h"
#include "script/script_init.h"
#include "storage/records/recfile.h"
#include "ui/buttons.h"

namespace {

// Gives command-line programs shared handling of messages, arguments, paths and environment
// settings. cli_init sets the name and usage text that later messages print; only the pointers are
// kept, so both strings must outlive those calls. The path checks return an empty string when they
// find no problem, otherwise the reason to show. CliArgs walks the arguments: next() moves on,
// is() tests the current one and value() fetches what belongs to it.
const char* g_name = "q5w";
const char* g_usage = "";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The folder part of a host path ("." for a bare name).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For a file directly under the root, the cut below would give an empty name.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void cli_init(const char* name, const char* usage) {
  g_name = name;
  g_usage = usage;
}

const char* cli_name() { return g_name; }

int cli_help() {
  std::fputs(g_usage, stdout);
  return 0;
}

int cli_version() {
  if (std::strcmp(g_name, "q5w") == 0)
    std::printf("q5w %d\n", int(version_number()));
  else
    std::printf("%s (q5w) %d\n", g_name, int(version_number()));
  return 0;
}

int cli_usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", g_name, message.c_str());
  std::fputs(g_usage, stderr);
  // Returned so that a caller can report the mistake and end with this status in one statement.
  return kCliUsage;
}

void cli_error(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", g_name, file.c_str(), reason.c_str());
}

void cli_message(const std::string& message) { std::fprintf(stderr, "%s: %s\n", g_name, message.c_str()); }

std::string cli_host_reason(int error_number) { return std::strerror(error_number); }

std::string cli_error_text(int32_t code) {
  const char* text = error_text_for_code(code);
  return text_to_utf8(text ? text : "");
}

std::string cli_program_file(const std::string& arg) {
  struct stat st{};
  // An argument that exists as a host path is used as it stands; only otherwise is it tried as a
  // Windows path. If that fails too, the original text comes back, so a later error names what the
  // user typed.
  if (arg.empty() || ::stat(arg.c_str(), &st) == 0) return arg;
  std::string host;
  if (host_path_resolve(windows_path_for_host_argument(arg).c_str(), &host) != 0 || host.empty()) return arg;
  return host;
}

std::string cli_input_problem(const std::string& path) {
  struct stat st{};
  if (path.empty()) return cli_host_reason(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return cli_host_reason(errno);
  if (S_ISDIR(st.st_mode)) return cli_host_reason(EISDIR);
  if (::access(path.c_str(), R_OK) != 0) return cli_host_reason(errno);
  return {};
}

std::string cli_output_problem(const std::string& path) {
  // A trailing slash can only name a folder, so it is refused whether or not the path exists.
  if (path.empty() || path.back() == '/') return cli_host_reason(EISDIR);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return cli_host_reason(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return cli_host_reason(errno);
    return {};
  }
  // A new file needs write permission on its folder rather than on itself: for a missing
  // out/a.txt, "out" is checked.
  const std::string folder = folder_of(path);
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return cli_host_reason(ENOTDIR);
  if (::access(folder.c_str(), W_OK) != 0) return cli_host_reason(errno);
  return {};
}

bool cli_number(const char* text, long lo, long hi, long* out) {
  // strtol would skip leading blanks, so they are refused here.
  if (!text || !*text || *text == ' ' || *text == '\t') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but doesn't clear it on success, so an old value would look like
  // a failure.
  errno = 0;
  // Base 0 also accepts prefixes: "0x10" is 16 and "010" is 8.
  const long v = std::strtol(text, &end, 0);
  // Text left over, as in "12k", is refused, and `out` is written only on success.
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool cli_environment_ok(bool with_backend) {
  // Checking goes on after a problem, so one run can report several bad settings.
  bool ok = true;
  if (const char* cp = std::getenv("Q5W_CODEPAGE"); cp && *cp && std::strcmp(cp, "1252") != 0 &&
                                                     std::strcmp(cp, "932") != 0) {
    cli_message(std::string("Q5W_CODEPAGE=") + cp + ": unsupported code page (1252 or 932)");
    ok = false;
  }
  if (!with_backend) return ok;
  const char* backend = std::getenv("Q5W_BACKEND");
  if (backend && *backend && std::strcmp(backend, "sdl") != 0 && std::strcmp(backend, "headless") != 0) {
    cli_message(std::string("Q5W_BACKEND=") + backend + ": unknown backend (sdl or headless)");
    ok = false;
  }
  if (backend && std::strcmp(backend, "headless") == 0)
    if (const char* script = std::getenv("Q5W_SCRIPT"); script && *script)
      if (const std::string why = cli_input_problem(script); !why.empty()) {
        cli_message(std::string("Q5W_SCRIPT=") + script + ": " + why);
        ok = false;
      }
  return ok;
}

int cli_finish(int status) {
  // Output is buffered, so a full disk may show up only at this flush; ferror also catches writes
  // that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int e = errno;
    // errno may be 0 when the failure was an earlier one, so EIO stands in for it.
    cli_error("standard output", cli_host_reason(e ? e : EIO));
    return kCliFailed;
  }
  return status;
}

bool CliArgs::next() {
  if (++i_ >= argc_) return false;
  arg_ = argv_[i_];
  option_ = false;
  if (ended_) return true;
  // The "--" itself is skipped; from here on ended_ makes the remaining arguments plain, even
  // those starting with a dash.
  if (arg_ == "--") {
    ended_ = true;
    return next();
  }
  // A letter must follow a single dash, so "-" and "-5" count as plain arguments while "-o" and
  // "--out" are options.
  option_ = arg_.size() >= 2 && arg_[0] == '-' && (is_letter(arg_[1]) || (arg_[1] == '-' && arg_.size() > 2));
  return true;
}

bool CliArgs::is(const char* name) const {
  if (!option_) return false;
  const size_t n = std::strlen(name);
  if (arg_.compare(0, n, name) != 0) return false;
  // Only long options may carry "=": "--out=x" matches "--out", but "-o=x" does not match "-o".
  return arg_.size() == n || (n > 2 && name[1] == '-' && arg_[n] == '=');
}

bool CliArgs::value(std::string* out) {
  // Splits at the first "=", so "--out=a=b" gives "a=b".
  const size_t eq = arg_.find('=');
  if (arg_.size() > 2 && arg_[1] == '-' && eq != std::string::npos) {
    *out = arg_.substr(eq + 1);
    return true;
  }
  if (i_ + 1 >= argc_) {
    cli_usage_error("option " + arg_ + " needs a value");
    return false;
  }
  *out = argv_[++i_];
  return true;
}

bool cli_converters_install() {
  // The engine and script converters are installed only after both of these succeed.
  if (!present_converters_register() || !button_swap_install()) return false;
  engine_converters_install();
  script_converters_install();
  return true;
}
