// The program entry: answers -h/--help and --version, refuses bad environment values, starts
// the platform, hands the command line (built from argv as Windows would quote it) to the
// shell's entry routine, stops the platform and returns the exit code.
#include <string>

#include "platform/backend/backend.h"
#include "platform/file/host_path.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "shell/cli.h"
#include "shell/main2_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"

namespace {

constexpr const char* kUsage =
    "usage: q5w [PIECE]\n"
    "Plays a packaged piece. Without one (or until one can be played) the main window stays up\n"
    "until it is closed. Q5W_BACKEND=headless runs without a window, driven by the input script\n"
    "Q5W_SCRIPT; Q5W_SCREEN=WxH sets the screen size; Q5W_CODEPAGE=932 selects double-byte text.\n";

// A piece named on the command line that cannot be opened, checked before start-up: the reason
// (empty when it opens as a piece). As the opener does, a name whose file is missing is tried
// with the extension "q5r" in place of its own. The file is only opened and closed again.
std::string startup_piece_problem(const std::string& arg) {
  std::string path = arg;
  std::string why = cli_input_problem(cli_program_file(path));
  const size_t dot = path.find_last_of('.'), slash = path.find_last_of("/\\");
  if (!why.empty() && dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string other = path.substr(0, dot + 1) + "q5r";
    if (cli_input_problem(cli_program_file(other)).empty()) path = other, why.clear();
  }
  if (!why.empty()) return why;
  if (!fsp_manager_create()) return cli_error_text(kErrOutOfMemory);
  record_tables_alloc();
  FileSpec* spec = nullptr;
  int32_t r = fsp_new_from_path(windows_path_for_host_argument(path).c_str(), &spec);
  if (r == 0) {
    RecordOpenRequest req;
    req.spec = spec;
    req.slot = 1;
    req.kind = kKindPiece;
    r = rec_file_open(req);
    if (r == 0) (void)rec_file_close(1);
    fsp_dispose(spec);
  }
  rec_files_close_all();
  record_tables_free();
  fsp_manager_destroy();
  return r == 0 ? std::string() : cli_error_text(r);
}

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
  // Until the engine's opener reports a piece that does not open in a message box, the player
  // says why on standard error and does not start.
  if (argc == 2 && argv[1][0] != '-')
    if (const std::string why = startup_piece_problem(argv[1]); !why.empty()) {
      cli_error(argv[1], why);
      return kCliFailed;
    }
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
