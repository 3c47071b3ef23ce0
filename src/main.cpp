// The program entry: answers -h/--help and --version, refuses bad environment values, starts
// the platform, hands the command line (built from argv as Windows would quote it) to the
// shell's entry routine, stops the platform and returns the exit code.
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/cli.h"
#include "shell/main2_w.h"

namespace {

constexpr const char* kUsage =
    "usage: q5w [PIECE]\n"
    "Plays a packaged piece. A piece that cannot be opened is reported in a message box, and\n"
    "without one the open-file dialog asks for a piece; cancelling it ends the run (exit status\n"
    "1 when the PIECE named did not open).\n"
    "Q5W_BACKEND=headless runs without a window, driven by the input script Q5W_SCRIPT;\n"
    "Q5W_SCREEN=WxH sets the screen size; Q5W_CODEPAGE=932 selects double-byte text.\n";

// One argument as the Windows command-line parser reads it back: plain when it has no blank or
// quote, otherwise in quotes with backslashes doubled before a quote and at the end.
void append_quoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
}

}  // namespace

int main(int argc, char** argv) {
  cli_init("q5w", kUsage);
  if (argc == 2) {
    const std::string a = argv[1];
    if (a == "-h" || a == "--help") return cli_finish(cli_help());
    if (a == "--version") return cli_finish(cli_version());
  }
  if (!cli_environment_ok(true)) return kCliUsage;
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    append_quoted(command_line, argv[i]);
  }
  if (!platform_start()) return kCliFailed;
  const int code = WinMain(platform_program_instance(), HINSTANCE{}, command_line.data(), SW_SHOWNORMAL);
  platform_stop();
  return code;
}
