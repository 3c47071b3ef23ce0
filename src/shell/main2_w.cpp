// The program's skeleton (see main2_w.h): entry, chains, loop, close request, key pre-translation.
//
// The chains below name every step in its place. A row with a null function belongs to a subsystem
// that is not built yet; when that subsystem arrives, its row gets the function and nothing else
// moves.
#include "shell/main2_w.h"

#include <algorithm>
#include <filesystem>

#include "ui/button_classes.h"
#include "ui/buttons.h"
#include "ui/childwin.h"
#include "ui/cursors.h"
#include "ui/dialogs.h"
#include "ui/filedialog.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/scrollbar.h"
#include "ui/ui_init.h"

#include "engine/engine_init.h"
#include "shell/cli.h"
#include "engine/engine_services.h"
#include "engine/flow/piece.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/memhandle.h"
#include "foundation/message.h"
#include "foundation/netprof.h"
#include "foundation/strings.h"
#include "foundation/timedtask.h"
#include "platform/win32/fpu.h"
#include "plugins/plugins_init.h"
#include "plugins/net.h"
#include "services/internet.h"
#include "services/viewer.h"
#include "media/ffmovie_driver.h"
#include "services/sprite.h"
#include "media/sound.h"
#include "media/video.h"
#include "media/movie_drivers.h"
#include "presentation/movie/movieicon.h"
#include "shell/display_exec.h"
#include "shell/dll_object.h"
#include "foundation/locale.h"
#include "foundation/services.h"
#include "presentation/text/charmap.h"
#include "presentation/present_init.h"
#include "shell/mainwin_place.h"
#include "shell/extfn_libs.h"
#include "script/functions/extfn.h"
#include "presentation/print/print.h"
#include "presentation/uiparts.h"
#include "presentation/image/bmcache.h"
#include "presentation/image/palette.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/findchange.h"
#include "shell/display_exec.h"
#include "shell/dll_object.h"
#include "presentation/text/fontmap.h"
#include "presentation/text/fonts.h"
#include "presentation/text/stemmer.h"
#include "presentation/text/styles.h"
#include "script/script_init.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "storage/files/inifile.h"
#include "shell/locate.h"
#include "shell/mainwin.h"
#include "shell/olestart.h"
#include "shell/wizard.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/nodes/world.h"
#include "storage/files/fspops.h"
#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "storage/records/recfile.h"
#include "platform/win32/text.h"

namespace {

HINSTANCE g_instance{};
HWND g_main_window{};
uint32_t g_close_requested = 0;
uint32_t g_shutdown_done = 0;
// A piece was asked for (packaged in the program or named on the command line).
bool g_open_attempted = false;

// Key pre-translation: bit 0 a dead key was seen, bit 1 a key other than Shift or Ctrl was
// pressed after it; and the dead key's character.
uint32_t g_key_state = 0;
WPARAM g_dead_key = 0;
// Characters that the translation of a key-down the engine already took has queued: the key's
// record carries its character, so these are not handed over a second time.
int g_chars_of_keydowns = 0;
bool g_lead_posted = false;  // the last character record was a double-byte lead byte
// An input method finished its text (WM_IME_COMPOSITION with a result string): the characters
// that follow are its result, whatever their values, until a key is pressed or released.
bool g_ime_result = false;

constexpr uint32_t kDeadSeen = 1;
constexpr uint32_t kKeyAfterDead = 2;

constexpr int kCommandLineFailLine = 241;
constexpr int kShowCommandFailLine = 279;

// ---- the program's chains -------------------------------------------------------------------------
// The services tables of every subsystem this program has built (foundation/services.h).
bool services_tables_install() {
  StorageServices storage;
  storage.ini_read_string = ini_read_string;
  services_install(storage);
  script_services_install();
  PresentationServices presentation;
  charmap_services_fill(&presentation);
  display_services_fill(&presentation);
  text_services_fill(&presentation);
  findchg_services_fill(&presentation);
  ui_parts_services_fill(&presentation);
  print_services_fill(&presentation);
  presentation.window_object_request = display_window_request;
  services_install(presentation);
  dll_objects_install();
  engine_services_install();
  ShellServices shell;
  shell.yield_messages = yield_messages;
  shell.target_link_call = wizard_target_call;
  shell.target_linked = wizard_target_linked;
  shell.close_requested = close_request_get;
  shell.quit_post_close = quit_post_close;
  shell.show_message = [](int number, int sub, const char* text) { return show_message(number, sub, text ? text : ""); };
  shell.main_window = [] { return handle_value(main_window()); };
  shell.scrollbar_old_style = scrollbar_set_old_style;
  shell.locate_file = locate_file_ask;
  shell.presentation_window_place = presentation_window_place_service;
  shell.window_taskbar = window_taskbar_service;
  shell.cover_window = [](uint32_t w) { return handle_value(cover_window_create(HWND(w))); };
  shell.extfn_entry = extfn_library_entry;
  shell.extfn_resource = extfn_library_resource;
  shell.extfn_entry_in = extfn_library_entry_in;
  shell.extfn_unload_all = extfn_unload_all;
  shell.ole_start = ole_start;
  services_install(shell);
  return true;
}

constexpr ChainStep kEarly[] = {
    {"services tables", [](const ChainArgs&) { return services_tables_install(); }, true},
    {"mem_budget_init", [](const ChainArgs&) { mem_budget_init(); return true; }, true},
    {"str_locale_init", [](const ChainArgs&) { str_locale_init(0, 7); return true; }, true},
    {"symbol dictionary", [](const ChainArgs&) { return symdict_create() == 0; }, true},
    {"locale_read_intl", [](const ChainArgs&) { locale_init(); return true; }, true},
    {"file-spec manager", [](const ChainArgs&) { return fsp_manager_create(); }, true},
    {"open-file table", [](const ChainArgs&) { return fs_file_table(); }, true},
};

constexpr ChainStep kCommandLine[] = {
    {"child_windows_init", [](const ChainArgs&) { return child_windows_init(); }, true},
    {"timed_tasks_init", [](const ChainArgs&) { return timed_tasks_init(); }, true},
    {"target_parse_options", [](const ChainArgs& a) { return target_parse_options(a.command_line); }, true},
    {"ini_open", [](const ChainArgs&) { return ini_open(); }, true},
    {"video_state_init", [](const ChainArgs&) { video_state_init(); return true; }, true},
    {"system-variable table", [](const ChainArgs&) { return sysvar_table_build() != 0; }, true},
    {"system-function table", [](const ChainArgs&) { return sysfn_table_build() != 0; }, true},
    {"world table", [](const ChainArgs&) { return world_init() != 0; }, true},
    {"text_styles_init", [](const ChainArgs&) { return styles_init() != 0; }, true},
    {"stemmer_init", [](const ChainArgs&) { (void)stemmer_init(); return true; }, true},
    {"container registry", [](const ChainArgs&) { return list_registry_init() != 0; }, true},
    {"palette_capture_system", [](const ChainArgs&) { return palette_capture_system(); }, true},
};

constexpr ChainStep kShowCommand[] = {
    {"net_init", [](const ChainArgs&) { return plux::net_init() == 1; }, false},
    {"font_table_init", [](const ChainArgs&) { return fontmap_create() != 0; }, true},
    {"charmap_init", [](const ChainArgs&) { return charmap_init() != 0; }, true},
    {"ui_fonts_init", [](const ChainArgs&) { return ui_font_cache() != 0; }, true},
    {"main_window_register", [](const ChainArgs& a) { return main_window_register(a.show_command); }, true},
    {"system menu", [](const ChainArgs&) { return system_menu_setup(main_window()); }, true},
    {"ex_broadcast_start", [](const ChainArgs&) { return engine_start(); }, false},
    {"bitmap_cache_init", [](const ChainArgs&) { return bitmap_cache_init(40); }, true},
    {"bitmap button class", [](const ChainArgs&) { return register_bmpbutt_class(program_instance()); }, true},
    {"built-in cursors", [](const ChainArgs&) { return cursors_init(); }, true},
    {"button type table", [](const ChainArgs&) { return button_init() && (ui_install_world_services(), true); }, true},
    {"pig_tables_init", [](const ChainArgs&) { display_executor_install(); movie_executor_install(); return pig_tables_init(); }, false},
    {"record_tables_alloc", [](const ChainArgs&) { record_tables_alloc(); return true; }, false},
    {"offscreen_init", nullptr, true},
    {"clock_init", [](const ChainArgs&) { return clock_init(); }, false},
    {"library-link table", nullptr, true},
    {"open-library table", nullptr, true},
    {"dialog window classes", [](const ChainArgs&) { return register_dialog_classes(); }, true},
    {"progress-bar window class", [](const ChainArgs&) { return thermometer_register(program_instance()); }, false},
    {"external-function-library reset", [](const ChainArgs&) { extfn_messages_reset(); return true; }, false},
    {"quicktime_start_if_enabled", [](const ChainArgs&) { quicktime_start_if_enabled(); ffmovie_driver_register(); return true; }, false},
    {"vux_session_start", [](const ChainArgs&) {
       viewer_register();
       sprite_register();
       internet_service_register();
       return plugins_start();
     }, true},
    // No OLE runtime exists on this platform: OLE never starts (no piece is open yet; each piece
    // that holds OLE objects looks for the support library as it opens), and an OLE object of a
    // display shows the picture stored with it (presentation/display/oleobj).
    {"ole_start", [](const ChainArgs&) { (void)ole_start(); return true; }, false},
    // The video module's rows of the media variables hand the other icons to the sound's.
    {"sound_init", [](const ChainArgs&) {
       sound_executor_install();
       const bool ok = sound_init();
       video_executor_install();
       external_movies_services_install();
       movie_icons_init();
       return ok;
     }, true},
    {"netprof_init", [](const ChainArgs&) { netprof_init(nullptr); return true; }, false},
};

// The first row runs before the shutdown-done flag is set, the others after it.
constexpr ChainStep kShutdown[] = {
    {"net_term", [](const ChainArgs&) { plux::net_term(); return true; }, false},
    {"quicktime_stop", [](const ChainArgs&) { quicktime_stop(); return true; }, false},
    {"ini_close", [](const ChainArgs&) { ini_close(); return true; }, false},
    {"menu_bar_term", nullptr, false},
    {"ui_fonts_term", [](const ChainArgs&) { ui_font_cache_free(); return true; }, false},
    {"sound_term", [](const ChainArgs&) { sound_term(); return true; }, false},
    {"video_close", [](const ChainArgs&) { video_close(); return true; }, false},
    {"cursor table", [](const ChainArgs&) { cursors_shutdown(); return true; }, false},
    {"button_term", [](const ChainArgs&) { button_term(); return true; }, false},
    {"timed_tasks_free", [](const ChainArgs&) { timed_tasks_free(); return true; }, false},
    {"jump_stack_term", nullptr, false},
    {"rec_files_close_all", [](const ChainArgs&) { rec_files_close_all(); return true; }, false},
    {"system menu", [](const ChainArgs&) { system_menu_shutdown(); return true; }, false},
    {"palette_release_system", [](const ChainArgs&) { palette_release_system(); return true; }, false},
    {"bitmap_cache_term", [](const ChainArgs&) { bitmap_cache_term(); return true; }, false},
    {"printing_term", [](const ChainArgs&) { printer_term(); return true; }, false},
    {"display_objects_term", nullptr, false},
    {"pig_tables_term", nullptr, false},
    {"movie_drivers_term", [](const ChainArgs&) { movie_icons_term(); external_movies_term(); return true; }, false},
    {"clock", [](const ChainArgs&) { clock_term(); return true; }, false},
    {"ole_end", [](const ChainArgs&) { return true; }, false},  // OLE never started: nothing to end
    {"open-file table", [](const ChainArgs&) { fs_file_table_term(); return true; }, false},
    {"stemmer_term", [](const ChainArgs&) { stemmer_free(); return true; }, false},
    {"text_styles_term", [](const ChainArgs&) { styles_term(); return true; }, false},
    {"library_links_term", nullptr, false},
    {"world_term", [](const ChainArgs&) { world_term(); return true; }, false},
    {"vux_session_stop", [](const ChainArgs&) {
       sprite_forget_all();
       plugins_stop();
       return true;
     }, false},
    {"file-spec manager", [](const ChainArgs&) { fsp_manager_destroy(); return true; }, false},
    {"window placement restore", [](const ChainArgs&) { piece_metrics_restore(); return true; }, false},
    {"charmap_term", [](const ChainArgs&) { charmap_term(); return true; }, false},
    {"font_table_term", [](const ChainArgs&) { fontmap_destroy(); return true; }, false},
    {"container registry", [](const ChainArgs&) { list_registry_free(); return true; }, false},
    {"symbol dictionary", [](const ChainArgs&) { symdict_term(); return true; }, false},
};

const ChainSet kDefaultChains{kEarly, kCommandLine, kShowCommand, kShutdown};
const ChainSet* g_chains = &kDefaultChains;
int g_done[4] = {};

int& done_count(ChainId id) { return g_done[static_cast<int>(id)]; }

// Runs the steps in order; false at the first required step that fails.
bool run_chain(ChainId id, std::span<const ChainStep> steps, const ChainArgs& args) {
  int& done = done_count(id);
  done = 0;
  for (const ChainStep& s : steps) {
    if (!s.run) continue;
    const bool ok = s.run(args);
    if (ok) ++done;
    if (!ok && s.required) return false;
  }
  return true;
}

bool is_shift_or_ctrl(WPARAM vk) { return vk == VK_SHIFT || vk == VK_CONTROL; }
bool is_repeat(LPARAM lp) { return (static_cast<uint32_t>(lp) & (1u << 30)) != 0; }

// The engine takes keys only while a piece is shown, the engine runs and the key is for the
// presentation window.
bool keys_go_to_engine(const MSG& msg) {
  const HWND pw = presentation_window();
  return pw && !engine_suspended() && msg.hwnd == pw;
}

}  // namespace

// ---- state --------------------------------------------------------------------------------------
HINSTANCE program_instance() { return g_instance; }
HWND main_window() { return g_main_window; }
void main_window_set(HWND hwnd) { g_main_window = hwnd; }

void close_request_set() { g_close_requested = 1; }
bool close_request_get() { return g_close_requested != 0; }

void quit_post_close() {
  if (g_main_window)
    PostMessageA(g_main_window, WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

// ---- chains -------------------------------------------------------------------------------------
ChainSet chains_default() { return kDefaultChains; }
void chains_override(const ChainSet* chains) { g_chains = chains ? chains : &kDefaultChains; }

std::span<const ChainStep> chain_steps(ChainId id) {
  switch (id) {
    case ChainId::Early:
      return g_chains->early;
    case ChainId::CommandLine:
      return g_chains->command_line;
    case ChainId::ShowCommand:
      return g_chains->show_command;
    case ChainId::Shutdown:
      return g_chains->shutdown;
  }
  return {};
}

std::vector<std::string> chain_not_built(ChainId id) {
  std::vector<std::string> names;
  for (const ChainStep& s : chain_steps(id))
    if (!s.run) names.emplace_back(s.name);
  return names;
}

int chain_steps_done(ChainId id) { return done_count(id); }

bool init_early() { return run_chain(ChainId::Early, chain_steps(ChainId::Early), ChainArgs{"", 0}); }

bool init_with_command_line(const char* command_line) {
  return run_chain(ChainId::CommandLine, chain_steps(ChainId::CommandLine), ChainArgs{command_line, 0});
}

bool init_with_show_command(int show_command) {
  return run_chain(ChainId::ShowCommand, chain_steps(ChainId::ShowCommand), ChainArgs{"", show_command});
}

void quit_shutdown() {
  if (g_shutdown_done) return;
  const std::span<const ChainStep> steps = chain_steps(ChainId::Shutdown);
  int& done = done_count(ChainId::Shutdown);
  done = 0;
  const ChainArgs args{"", 0};
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].run && steps[i].run(args)) ++done;
    if (i == 0) g_shutdown_done = 1;
  }
  g_shutdown_done = 1;
}

// ---- the first piece ----------------------------------------------------------------------------
void open_startup_piece(const char* command_line) {
  // 1. A piece packaged in the program file runs, and the command line is not looked at.
  FileSpec* self = nullptr;
  if (fs_module_path(&self) == 0 && self) {
    const bool packaged = exe_packaged_offset(nullptr, self) != 0;
    if (packaged) g_open_attempted = true;
    const int32_t e = packaged ? open_piece(self, nullptr, 0) : -1;
    fsp_dispose(self);
    if (e == 0) return;
    if (packaged) quit_post_close();
  } else if (self) {
    fsp_dispose(self);
  }
  // 2. The piece named on the command line ("q5r" when the name as given does not open).
  // The wizard link's options are not part of the name.
  std::string name = cmdline_without_link_options(command_line);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t start = 0;
  while (start < name.size() && (name[start] == ' ' || name[start] == '\t')) ++start;
  name = name.substr(start);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (!name.empty()) {
    g_open_attempted = true;
    FileSpec* spec = nullptr;
    // A name relative to the current folder is made whole first, since its folder becomes the
    // current folder.
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(cli_program_file(name), ec);
    const std::string host = ec ? name : whole.lexically_normal().string();
    if (fsp_new_from_path(windows_path_for_host_argument(host).c_str(), &spec) == 0 && spec) {
      char folder[kFspPathMax + 1] = {};
      if (fsp_get_folder(spec, folder, sizeof folder) == 0 && folder[0]) SetCurrentDirectoryA(folder);
      char ext[4] = {};
      if (fsp_get_extension(spec, ext) == 0 && ext[0] && !fsp_exists(spec)) {
        char code[4];
        fsp_set_extension(spec, type_code_from_text(code, "q5r"));
      }
      const int32_t e = open_piece(spec, nullptr, 0);
      fsp_dispose(spec);
      if (e == 0) return;
      // Besides the message box, the reason goes to standard error, naming the file as given.
      if (e != kErrCancelled) {
        const std::string why = cli_input_problem(cli_program_file(name));
        cli_error(name, why.empty() ? cli_error_text(e) : why);
      }
    }
  }
  // 3. The open-file dialog (template 1000, packaged files, the courses folder) until a piece
  //    opens; cancelling it closes the program.
  for (;;) {
    FileSpec* chosen = nullptr;
    FileDialogDesc d;
    d.title_index = 1;
    d.filter_index = 1;
    d.folder_kind = 1;
    d.result = &chosen;
    if (!file_dialog(&d) || !chosen) break;
    const int32_t e = open_piece(chosen, nullptr, 0);
    fsp_dispose(chosen);
    if (e == 0) return;
  }
  quit_post_close();
}

int startup_exit_code(int loop_code) { return g_open_attempted && !piece_ever_opened() ? 1 : loop_code; }

// ---- the loop -----------------------------------------------------------------------------------
bool key_pretranslate(const MSG& msg, bool& translate) {
  const UINT m = msg.message;
  if (m == WM_KEYDOWN && is_shift_or_ctrl(msg.wParam) && is_repeat(msg.lParam)) return false;
  if (m == WM_IME_COMPOSITION && (msg.lParam & 0x800 /* GCS_RESULTSTR */)) g_ime_result = true;
  if (m < WM_KEYDOWN || m > WM_SYSDEADCHAR) return true;
  if (m != WM_CHAR && m != WM_SYSCHAR) g_ime_result = false;

  switch (m) {
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      g_key_state = kDeadSeen | kKeyAfterDead;
      g_dead_key = msg.wParam;
      return true;

    case WM_KEYUP:
    case WM_SYSKEYUP:
      if ((g_key_state & kDeadSeen) && !is_shift_or_ctrl(msg.wParam)) return false;
      // The key going up, for the engine's key variables (ShiftDown and the rest).
      if (keys_go_to_engine(msg)) (void)key_event_filter(KeyEvent{0, int32_t(msg.wParam & 0xFFFF) | 0x10000, 0, 0});
      return true;

    case WM_CHAR:
    case WM_SYSCHAR:
      if (g_key_state & kDeadSeen) {
        if (msg.wParam == g_dead_key)
          g_key_state &= ~kKeyAfterDead;
        else
          g_key_state = 0;
        if (keys_go_to_engine(msg)) {
          const auto ch = static_cast<int32_t>(msg.wParam & 0xFFFF);
          key_event_post(KeyEvent{1, ch, is_repeat(msg.lParam) ? 1 : 0, ch});
        }
      } else if (g_chars_of_keydowns > 0) {
        --g_chars_of_keydowns;
        // The character the key typed, for the focused object (a sprite hears it as a key).
        if (keys_go_to_engine(msg)) {
          const auto ch = static_cast<int32_t>(msg.wParam & 0xFFFF);
          key_event_post(KeyEvent{kKeyKindTypedChar, ch, is_repeat(msg.lParam) ? 1 : 0, ch});
        }
      } else if (keys_go_to_engine(msg)) {
        // A character that no key-down typed and the keyboard cannot type (an input method's
        // result, a double-byte character one byte at a time with its trail byte whatever its
        // value) becomes a character record of its own.
        const auto b = static_cast<BYTE>(msg.wParam & 0xFF);
        const bool trail = g_lead_posted;
        g_lead_posted = false;
        if (trail || b >= 0x80 || g_ime_result) {
          key_event_post(KeyEvent{2, b, is_repeat(msg.lParam) ? 1 : 0, b});
          g_lead_posted = !trail && IsDBCSLeadByte(b);
        }
      }
      return true;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (g_key_state & kDeadSeen) {
        if (is_shift_or_ctrl(msg.wParam))
          g_key_state &= ~kKeyAfterDead;
        else
          g_key_state |= kKeyAfterDead;
        return true;
      }
      TranslateMessage(&msg);
      translate = false;
      MSG queued;
      if (PeekMessageA(&queued, msg.hwnd, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE) ||
          PeekMessageA(&queued, msg.hwnd, WM_SYSDEADCHAR, WM_SYSDEADCHAR, PM_NOREMOVE)) {
        g_key_state = kDeadSeen | kKeyAfterDead;
        return true;
      }
      if (keys_go_to_engine(msg)) {
        MSG typed;
        if (PeekMessageA(&typed, msg.hwnd, WM_CHAR, WM_CHAR, PM_NOREMOVE) ||
            PeekMessageA(&typed, msg.hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_NOREMOVE))
          ++g_chars_of_keydowns;
        // The key record: the virtual key with its modifiers; the engine's own keys and Ctrl+Q
        // are dispatched as they are.
        int32_t code = int32_t(msg.wParam & 0xFFFF) | 0x10000;
        if (GetKeyState(VK_SHIFT) < 0) code |= 0x20000;
        if (GetKeyState(VK_CONTROL) < 0) code |= 0x40000;
        if (m == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0) code |= 0x80000;
        if (key_event_filter(KeyEvent{1, code, is_repeat(msg.lParam) ? 1 : 0, 0})) return true;
      }
      // A modeless dialog of the dialog framework takes its keys (Tab stays the owner's when the
      // owner claims it); the character the translation queued for the key goes with it.
      if (HWND d = dialog_active_tool()) {
        if (msg.wParam == VK_TAB && dialog_owner_wants_tab(d)) return true;
        if (IsDialogMessageA(d, const_cast<MSG*>(&msg))) {
          MSG queued_char;
          if (PeekMessageA(&queued_char, msg.hwnd, WM_CHAR, WM_CHAR, PM_REMOVE) ||
              PeekMessageA(&queued_char, msg.hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE))
            g_chars_of_keydowns = std::max(0, g_chars_of_keydowns - (keys_go_to_engine(msg) ? 1 : 0));
          return false;
        }
      }
      return true;
    }

    default:
      return true;
  }
}

void key_pretranslate_reset() {
  g_key_state = 0;
  g_dead_key = 0;
  g_chars_of_keydowns = 0;
  g_lead_posted = false;
  g_ime_result = false;
}

void dispatch_message(const MSG& msg) {
  // User input restarts the idle time-out (while the piece has TimeOutLimit and TimeOutGoTo, the
  // engine runs and a presentation window exists).
  const UINT m = msg.message;
  if (m == WM_MOUSEACTIVATE || (m >= 0xA0 && m <= 0xA9) || (m >= WM_KEYDOWN && m <= WM_SYSDEADCHAR) ||
      m == 0x010F /* WM_IME_COMPOSITION */ || (m >= 0x200 && m <= 0x209))
    engine_timeout_input();
  bool translate = true;
  if (key_pretranslate(msg, translate)) {
    if (translate) TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  engine_timeout_after_dispatch();
}

int yield_messages() {
  // A close the main window was asked for, or the end of the program (its quit message is left
  // for the main loop), ends every wait inside a calculation.
  if (close_request_get()) return 2;
  MSG msg;
  if (!PeekMessageA(&msg, HWND{}, 0, 0, PM_NOREMOVE)) return 0;
  if (msg.message == WM_QUIT) return 2;
  if (msg.message == WM_SYSCOMMAND) {
    const WPARAM cmd = msg.wParam & 0xFFF0;
    if (cmd == SC_MAXIMIZE) return 1;
    if (cmd == SC_CLOSE) return 2;
  }
  if (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE)) dispatch_message(msg);
  return close_request_get() ? 2 : 1;
}

// ---- the entry ----------------------------------------------------------------------------------
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command) {
  (void)previous;
  g_close_requested = 0;
  g_shutdown_done = 0;
  g_open_attempted = false;
  key_pretranslate_reset();
  g_instance = instance;
  const char* cmd = command_line ? command_line : "";

  try {
    if (!init_early()) return 0;
  } catch (const FatalInternalError&) {
    return 0;  // no recovery point yet: as a failed early chain
  }

  // The top-level recovery point: a fatal internal error anywhere below comes back here.
  try {
    if (!init_with_command_line(cmd)) internal_error("%s, %d", "main2_w", kCommandLineFailLine);
    if (!init_with_show_command(show_command)) internal_error("%s, %d", "main2_w", kShowCommandFailLine);
    // The authoring window of a wizard link is told that the player starts.
    (void)wizard_notify_target(g_main_window, 1);
    open_startup_piece(cmd);

    MSG msg{};
    while (GetMessageA(&msg, HWND{}, 0, 0) > 0) {
      _controlfp(_MCW_EM, _MCW_EM);
      dispatch_message(msg);
      media_services().sound_idle();  // the playing sound's preroll, between its timed polls
      ex_idle_wait(kIdleEventMaskAll);
      fs_instance_poll();
      if (close_request_get() && g_main_window) {
        (void)wizard_notify_target(g_main_window, 0);
        presentation_close(g_main_window);
      }
    }
    quit_shutdown();
    return startup_exit_code(static_cast<int>(msg.wParam));
  } catch (const FatalInternalError&) {
    quit_shutdown();
    return 0;
  }
}
