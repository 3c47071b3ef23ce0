// The fatal internal error, the diagnostic log and the texts of error codes (see errors.h).
#include "foundation/errors.h"

#include <cstring>

#include "foundation/strings.h"
#include "platform/win32/win32.h"
#include "foundation/services.h"

namespace {

// Turns error codes into texts, writes a diagnostic log and raises the fatal error. A code is
// looked up in a table of string numbers, and the loaded string then serves as the format for the
// code itself. A fatal error formats its text, offers it to the log, shows it and only then
// throws. The log reads its switch from the settings on each call that is not nested and closes
// the file after each entry, so no handle stays open between calls.
uint32_t g_log_guard = 0;

LogSources g_sources{};

struct CodeText {
  int32_t code;
  int string_id;
};

// Windows system error codes.
constexpr CodeText kSystemTexts[] = {
    {2, 7055},    {3, 7073},   {4, 7062},    {5, 7058},    {6, 7056},    {30, 7056},   {8, 7057},
    {14, 7057},   {1130, 7057}, {19, 7074},  {33, 7074},   {108, 7074},  {32, 7065},   {80, 7059},
    {112, 7063},  {160, 7061}, {193, 7054},  {1117, 7072}, {1118, 7088},
    // Further codes the file layer gives, with plain texts.
    {17, 7060},   {31, 7563},  {87, 7564},   {145, 7565},  {183, 7567},  {206, 7566},  {53, 7568},
    {21, 7569},   {1005, 7569}, {126, 7570}, {127, 7570},  {1921, 7571},
};

// The program's own codes.
constexpr CodeText kOwnTexts[] = {
    {0, 7053},    {4, 7062},    {5000, 7066}, {5001, 7067}, {5002, 7070}, {5003, 7071}, {5004, 7069},
    {5005, 7068}, {5007, 7068}, {5008, 7077}, {5009, 7075}, {5011, 7552}, {5012, 7553}, {5013, 7087},
    {6000, 7076}, {6002, 7094}, {7003, 7554}, {7004, 7555}, {8006, 7098}, {8008, 7089}, {8009, 7089},
    {8011, 7090}, {8012, 7091}, {8013, 7092}, {8016, 7095}, {8017, 7096}, {8018, 7097},
    // Further codes of the program, with plain texts.
    {5006, 7556}, {5014, 7557}, {8002, 7558}, {8003, 7559}, {8004, 7560}, {8005, 7561}, {8010, 7562},
};

// Returns the string number of the first match. 0 means that no row has the code, so 0 cannot
// serve as a real string number here.
template <size_t N>
int string_for(const CodeText (&table)[N], int32_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return e.string_id;
  return 0;
}

// Loads string `id`, formats it with the code as its only argument into `buffer` (100 bytes).
const char* code_text(char* buffer, int id, int32_t code) {
  char format[100];
  load_string(format, sizeof format, id, 0);
  format_to_buffer(buffer, 100, format, code);
  return buffer;
}

// While it lives, a critical device error makes the file call fail instead of raising a system
// box. The mode belongs to the whole process, so the old value must come back on scope exit.
class ErrorModeGuard {
 public:
  ErrorModeGuard() : old_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~ErrorModeGuard() { SetErrorMode(old_); }
  ErrorModeGuard(const ErrorModeGuard&) = delete;
  ErrorModeGuard& operator=(const ErrorModeGuard&) = delete;

 private:
  UINT old_;
};

void write_text(HANDLE file, const char* text) {
  DWORD done = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr);
}

// The log file's path: the Windows folder, a backslash when it does not end in one, the name.
void log_file_path(char* out, int size) {
  char folder[MAX_PATH + 1] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  folder[MAX_PATH] = '\0';
  const int len = static_cast<int>(std::strlen(folder));
  // Stepping back by character matters in double-byte code pages, where the second byte of a
  // character can equal the backslash. The length test comes first because an empty folder has no
  // last character.
  if (len == 0 || *str_prev_char(folder, folder + len, len) != '\\') str_append_n(folder, "\\", sizeof folder);
  char name[32];
  load_string(name, sizeof name, kStrLogFileName, 0);
  str_copy_n(out, folder, size);
  str_append_n(out, name, size);
}

void write_entry(HANDLE file, const char* kind, const char* text) {
  char line[512];
  char k[21];  // the kind, cut to 20 characters
  str_copy_n(k, kind, sizeof k);
  format_to_buffer(line, sizeof line, "+++ %s: ", k);
  write_text(file, line);
  write_text(file, text ? text : "");
  write_text(file, "\r\n");

  SYSTEMTIME t{};
  GetLocalTime(&t);
  char date[16];
  char time[16];
  format_to_buffer(date, sizeof date, "%02d/%02d/%02d", t.wMonth, t.wDay, t.wYear % 100);
  format_to_buffer(time, sizeof time, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
  format_to_buffer(line, sizeof line, "%s %s\r\n", date, time);
  write_text(file, line);

  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(HMODULE(), path, MAX_PATH);
  write_text(file, path);
  char version[256] = {};
  if (!g_sources.version_text || !g_sources.version_text(version, sizeof version)) version[0] = '\0';
  format_to_buffer(line, sizeof line, " %s\r\n", version);
  write_text(file, line);

  const DWORD v = GetVersion();
  // GetVersion keeps the major number in the lowest byte and the minor in the next: 0x0206 gives
  // 6.2.
  format_to_buffer(line, sizeof line, "%sWindows %d.%d\r\n", GetSystemMetrics(SM_DEBUG) ? "Debug " : "",
                   v & 0xFF, (v >> 8) & 0xFF);
  write_text(file, line);

  if (g_sources.piece_path && g_sources.piece_path(path, sizeof path)) {
    write_text(file, "Course: ");
    write_text(file, path);
    write_text(file, "\r\n");
  }
  if (g_sources.records_path && g_sources.records_path(path, sizeof path)) {
    write_text(file, "Records: ");
    write_text(file, path);
    write_text(file, "\r\n");
  }
  write_text(file, "\r\n");
}

}  // namespace

void log_set_sources(const LogSources& sources) { g_sources = sources; }

bool log_append(const char* kind, const char* text) {
  // A nested call, for example from a hook while an entry is being written, ends here and reports
  // true without writing. Each later return must clear the guard, or logging would stay silent for
  // the rest of the run.
  if (g_log_guard) return true;
  g_log_guard = 1;
  char value[80] = {};
  storage_services().ini_read_string(value, sizeof value, "Debug", "ShowErrors", "");
  CharUpperA(value);
  // Only the first character decides: "yes" becomes "YES" and passes, while "on" becomes "ON" and
  // counts as off.
  if (value[0] != 'Y' && value[0] != 'T' && value[0] != '1') {
    g_log_guard = 0;
    return false;
  }
  char path[MAX_PATH + 40];
  log_file_path(path, sizeof path);
  {
    ErrorModeGuard mode;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, HANDLE());
    if (file == INVALID_HANDLE_VALUE)
      file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, HANDLE());
    if (file != INVALID_HANDLE_VALUE) {
      // An opened file starts at offset 0, so without this move the entry would overwrite the
      // oldest ones.
      SetFilePointer(file, 0, nullptr, FILE_END);
      write_entry(file, kind, text);
      CloseHandle(file);
    }
  }
  g_log_guard = 0;
  // True means that the log is switched on, even if the file could not be opened.
  return true;
}

const char* own_error_text(int32_t code) {
  static char buffer[100];
  const int id = string_for(kOwnTexts, code);
  return code_text(buffer, id ? id : kStrUnknownError, code);
}

// System texts win: 4 stands in both tables and is answered from the first. Code 5000 is absent
// there, so it falls through to own_error_text, gets string 7066 and comes back in that function's
// buffer.
const char* error_text_for_code(int32_t code) {
  static char buffer[100];
  const int id = string_for(kSystemTexts, code);
  if (!id) return own_error_text(code);
  return code_text(buffer, id, code);
}

void internal_error_args(const char* format, std::span<const FmtArg> args) {
  FatalInternalError e{};
  format_core(e.text, sizeof e.text, format, args);
  log_append("Internal Error", e.text);
  MessageBoxA(HWND(), e.text, "Internal Error", MB_TASKMODAL | MB_ICONHAND | MB_OK);
  throw e;
}
