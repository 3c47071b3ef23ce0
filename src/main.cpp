// The program entry: starts the platform, hands the command line (built from argv as Windows
// would quote it) to the shell's entry routine, stops the platform and returns the exit code.
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/main2_w.h"

namespace {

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
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    append_quoted(command_line, argv[i]);
  }
  if (!platform_start()) return 1;
  const int code = WinMain(platform_program_instance(), HINSTANCE{}, command_line.data(), SW_SHOWNORMAL);
  platform_stop();
  return code;
}
