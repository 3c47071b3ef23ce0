// The video devices on the video driver of our own (tests/video/fakevideo.c, whose command log
// shows what reached the devices): the built-in null and unavailable entries, loading the
// configured drivers from the [Video] settings, the questions asked when no device answers, the
// preferences dialog's device list, free ports and applying a choice, the video functions, and
// the control window's buttons and close box, the preferences dialog's lists, Help and OK, and
// the overlay following the display object that shows the video.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/open_piece.h"
#include "foundation/services.h"
#include "media/video.h"
#include "platform/backend/headless/headless.h"
#include "platform/win32/dialog.h"
#include "ui/dialogs.h"
#include "platform/file/host_path.h"
#include "script/functions/sysfn.h"
#include "script/functions/sysvar.h"
#include "script/lang/value.h"
#include "script/script_init.h"
#include "script/vars/track.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/inifile.h"

namespace {

struct Shown {
  int number, sub;
  std::string text;
};
std::vector<Shown> g_shown;
std::vector<int> g_answers;

int fake_show_message(int number, int sub, const char* text) {
  g_shown.push_back({number, sub, text ? text : ""});
  if (g_answers.empty()) return 2;
  const int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/q5w-video-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    host_ = tmpl;
    setenv("Q5W_WINDOWS_DIR", (host_ + "/windows").c_str(), 1);
    mkdir((host_ + "/prog").c_str(), 0777);
    host_program_path_override(host_ + "/prog/q5w");
    for (const char* f : {"fakevid.vdr", "noentry.vdr"}) {
      const std::string cmd = std::string("cp '") + Q5W_BINARY_DIR + "/video-drivers/" + f + "' '" + host_ + "/prog/'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    ASSERT_TRUE(fsp_manager_exists() || fsp_manager_create());
    ASSERT_TRUE(fs_file_table());
    ini_reset_state();
    saved_ = shell_services();
    ShellServices s = saved_;
    s.show_message = fake_show_message;
    services_install(s);
    g_shown.clear();
    g_answers.clear();
    video_state_init();
    // The driver's own log (the same module the player loads, so the same state).
    lib_ = dlopen((host_ + "/prog/fakevid.vdr").c_str(), RTLD_NOW);
    ASSERT_NE(lib_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(dlsym(lib_, "fakevideo_log"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(lib_, "fakevideo_reset"));
    reset_();
  }
  void TearDown() override {
    video_close();
    video_state_init();
    video_set_port_probe(nullptr);
    services_install(saved_);
    if (lib_) dlclose(lib_);
    ini_reset_state();
    host_program_path_override("");
    fs_file_table_term();
    const std::string cmd = "rm -rf '" + host_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void settings(const std::string& player, const std::string& overlay, const std::string& player_file,
                const std::string& overlay_file) {
    ini_reset_state();
    std::ofstream(host_ + "/prog/Q5W.INI") << "[Video]\nPort=COM2\nPlayer=" << player << "\nOverlay=" << overlay
                                           << "\nPlayerDriver32=" << player_file
                                           << "\nOverlayDriver32=" << overlay_file << "\n";
    ASSERT_TRUE(ini_open());
    video_state_init();
    video_settings_read();
  }
  std::string log() { return log_(); }

  std::string host_;
  ShellServices saved_;
  void* lib_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*reset_)() = nullptr;
};

TEST(VideoEntries, TheBuiltInEntriesAnswerForAMissingDevice) {
  struct Case {
    VdoEntry e;
    int32_t command;
    int16_t answer;
    int32_t stored;  // through the argument; -1: nothing stored
  } cases[] = {
      {video_null_entry, 1, 0, -1},         {video_null_entry, 13, 0, 1},        {video_null_entry, 14, 0, 0},
      {video_null_entry, 16, 0, 65535},     {video_null_entry, 4, 0, -1},        {video_unavailable_entry, 1, -3, -1},
      {video_unavailable_entry, 13, 0, 1},  {video_unavailable_entry, 14, 0, 0}, {video_unavailable_entry, 16, 0, 65535},
      {video_unavailable_entry, 8, 0, -1},
  };
  for (const Case& c : cases) {
    uint8_t data[10] = {};
    int32_t out = -1;
    const intptr_t arg = c.command == 1 ? reinterpret_cast<intptr_t>("COM1") : reinterpret_cast<intptr_t>(&out);
    EXPECT_EQ(c.e(data, c.command, arg), c.answer) << c.command;
    if (c.command != 1) EXPECT_EQ(out, c.stored) << c.command;
    // The unavailable entry marks its device data when asked to open the port.
    const uint16_t mark = uint16_t(data[4] | data[5] << 8);
    EXPECT_EQ(mark, c.e == video_unavailable_entry && c.command == 1 ? 1 : 0) << c.command;
  }
  // Without a loaded device, commands answer 4 (player) and 5 (overlay).
  video_state_init();
  EXPECT_EQ(video_player_command(8, 0), 4);
  EXPECT_EQ(video_overlay_command(26, 0), 5);
}

TEST_F(Video, TheConfiguredDriversLoadOrLeaveTheUnavailableEntry) {
  struct Case {
    const char *player, *overlay, *player_file, *overlay_file;
    int error;
    int player_kind, overlay_kind;  // 1 null, 2 unavailable, 3 the driver's
    const char* log;
  } cases[] = {
      {"Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr", 0, 3, 3, "1(COM2) 25(0) 27"},
      {"fake player", "FAKE OVERLAY", "fakevid.vdr", "fakevid.vdr", 0, 3, 3, "1(COM2) 25(0) 27"},
      {"nOnE", "None", "", "", 0, 1, 1, ""},
      {"Fake Player", "Fake Overlay", "noentry.vdr", "fakevid.vdr", 4, 2, 2, ""},
      {"Fake Player", "Fake Overlay", "fakevid.vdr", "noentry.vdr", 5, 2, 2, ""},
      {"Fake Player", "Fake Overlay", "nosuch.vdr", "fakevid.vdr", 4, 2, 2, ""},
      {"No Such Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr", 4, 2, 2, ""},
  };
  for (const Case& c : cases) {
    settings(c.player, c.overlay, c.player_file, c.overlay_file);
    reset_();
    EXPECT_EQ(video_drivers_ensure(), c.error) << c.player << " " << c.player_file << " " << c.overlay_file;
    const VideoStateView v = video_state_view();
    EXPECT_EQ(v.player_kind, c.player_kind) << c.player_file;
    EXPECT_EQ(v.overlay_kind, c.overlay_kind) << c.overlay_file;
    if (c.error == 0) EXPECT_EQ(v.player_device, 1);
    EXPECT_EQ(log().rfind(c.log, 0), 0u) << log();
    video_close();
  }
}

TEST_F(Video, ADeviceThatDoesNotAnswerOrIsNotSetAsksTheUser) {
  // A player that does not answer: message 18 naming the player; "Continue Without Video" puts
  // both devices on the unavailable entry, and later questions stay silent.
  settings("Dead Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  g_answers = {2};
  EXPECT_EQ(video_open_drivers(1), 2);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].number, 18);
  EXPECT_EQ(g_shown[0].sub, 1);
  EXPECT_EQ(video_state_view().player_kind, 2);
  EXPECT_EQ(video_open_drivers(1), 1);
  EXPECT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(video_done(), 1);
  EXPECT_EQ(video_responding(), 0);

  // No device configured: message 208; without asking, nothing is shown.
  settings("", "", "", "");
  g_shown.clear();
  EXPECT_EQ(video_open_drivers(0), 1);
  EXPECT_TRUE(g_shown.empty());
  g_answers = {2};
  EXPECT_EQ(video_open_drivers(1), 2);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].number, 208);

  // "None" is no real device: the question is asked too. The null entry for both devices is
  // done and not responding.
  settings("None", "none", "", "");
  g_shown.clear();
  g_answers = {2};
  EXPECT_EQ(video_open_drivers(1), 2);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].number, 208);
  video_install_null();
  EXPECT_EQ(video_done(), 1);
  EXPECT_EQ(video_responding(), 0);
}

TEST_F(Video, ThePreferencesListDevicesAndPortsAndApplyAChoice) {
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  const std::vector<VideoDeviceRecord> d = video_list_devices();
  std::string listed;
  for (const VideoDeviceRecord& r : d)
    listed += std::to_string(r.kind) + ":" + r.name + ":" + r.file + ":" + std::to_string(r.number) +
              (r.hidden ? ":hidden" : "") + "|";
  EXPECT_EQ(listed,
            "1:None::0|2:None::0|1:Hidden Player:fakevid.vdr:3:hidden|1:Dead Player:fakevid.vdr:2|"
            "1:Fake Player:fakevid.vdr:1|2:Fake Overlay:fakevid.vdr:1|");

  // COM1 opens; COM2 (the configured port) is busy and still counts; COM3 is busy and does not;
  // COM4 does not exist.
  video_set_port_probe([](const char* name) {
    const std::string n = name;
    return n == "COM1" ? 0 : n == "COM2" ? 5 : n == "COM3" ? 183 : 2;
  });
  char ports[4][8] = {};
  ASSERT_EQ(video_free_ports(ports), 2);
  EXPECT_STREQ(ports[0], "Com1");
  EXPECT_STREQ(ports[1], "Com2");

  // A choice that works is taken and written to the settings; one that does not shows why.
  reset_();
  ASSERT_EQ(video_apply_choice(d[4], d[5], "COM1"), 0);
  EXPECT_EQ(log(), "1(COM1) 25(0) 27");
  EXPECT_EQ(video_state_view().player_kind, 3);
  const std::string ini = slurp(host_ + "/prog/Q5W.INI");
  EXPECT_NE(ini.find("Port=COM1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PlayerDriver32=fakevid.vdr"), std::string::npos) << ini;

  ASSERT_EQ(video_apply_choice(d[3], d[5], "COM1"), 2);  // the dead player
  ASSERT_FALSE(g_shown.empty());
  EXPECT_EQ(g_shown.back().number, 19);
  EXPECT_EQ(g_shown.back().text, "Dead Player");
  EXPECT_EQ(video_state_view().player_kind, 2);

  VideoDeviceRecord missing = d[4];
  std::snprintf(missing.file, sizeof missing.file, "noentry.vdr");
  ASSERT_EQ(video_apply_choice(missing, d[5], "COM1"), 3);
  EXPECT_EQ(g_shown.back().sub, 3);
  EXPECT_NE(g_shown.back().text.find("noentry.vdr"), std::string::npos) << g_shown.back().text;
}

TEST_F(Video, TheVideoFunctionsDriveThePlayer) {
  script_init();
  sysfn_table_build();
  sysvar_table_build();
  video_install();
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  EngineRegisters regs{0, 0x1234};
  EngineServices saved = engine_services();
  EngineServices e = saved;
  e.registers = &regs;
  services_install(e);
  auto call = [](const char* name, std::vector<ExprValue> args) {
    ExprValue r;
    value_init(&r);
    sysfn_call_by_id(0, sysfn_lookup(name), int(args.size()), args.data(), &r);
    for (ExprValue& a : args) value_free(&a);
    return r;
  };
  auto i = [](int32_t n) {
    ExprValue v;
    value_init(&v);
    value_set_int(n, &v);
    return v;
  };
  auto t = [](const char* s) {
    ExprValue v;
    value_init(&v);
    value_set_text(&v, s);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    const char* log;  // what reached the player (after the port was opened)
  } cases[] = {
      {"VideoSpeed", {-3}, "9(3) 4(1,1,1)"},  // backwards to the start frame at normal speed
      {"VideoSpeed", {7}, ""},                 // beyond 5: nothing
      {"VideoSpeed", {0}, "8(0)"},
      {"VideoSpeed", {5}, "9(5) 4(300,0,0)"},
      {"VideoSeek", {0}, "5(1)"},
      {"VideoStep", {1}, "7(0)"},
      {"VideoSound", {3, 1}, "12(3)"},
      {"VideoDisplay", {1}, "10(1)"},
      {"VideoChromaKey", {65535, 0, 0}, "28(0000ff)"},  // pure red
  };
  for (const Case& c : cases) {
    (void)video_open_drivers(0);
    reset_();
    std::vector<ExprValue> args;
    for (int32_t a : c.args) args.push_back(i(a));
    ExprValue r = call(c.name, args);
    value_free(&r);
    EXPECT_EQ(log(), c.log) << c.name << " " << c.args[0];
  }
  ExprValue r = call("VideoSend", {t("hello"), i(5)});
  value_convert(&r, VT_TEXT);
  EXPECT_STREQ(value_text_lock(&r), "hello=5");
  value_text_unlock(&r);
  value_free(&r);
  EXPECT_EQ(video_responding(), 1);
  services_install(saved);
}

TEST_F(Video, TheControlWindowsButtonsDriveThePlayerUntilItsCloseBoxStopsTheVideo) {
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  PieceDescription d;
  d.root = icon(6, "Main", {icon(11, "Clip")});
  OpenPiece piece(d, "video_test_", nullptr);
  ASSERT_TRUE(piece.ok());
  const int32_t clip = int32_t(node_id(1, 7));
  ASSERT_EQ(video_open_drivers(0), 0);
  ASSERT_EQ(video_icon_start(clip, 0), 0);
  HWND w = video_window_create(clip);
  ASSERT_TRUE(w);
  EXPECT_EQ(video_window_create(clip), w) << "only one exists";
  EXPECT_EQ(video_done(), 0) << "not done while the control window is open";
  // The icon has no frame expressions: the range is the whole disc, 0 to 300.
  struct Case {
    int button;
    const char* log;
  } cases[] = {
      {1, "9(5) 4(1,0,1)"}, {2, "9(3) 4(1,0,1)"}, {3, "9(1) 4(1,0,1)"}, {4, "7(0)"}, {5, "8(0)"},
      {6, "6(0)"},          {7, "9(1) 4(300,0,0)"}, {8, "9(3) 4(300,1,0)"}, {9, "9(5) 4(300,0,0)"},
  };
  for (const Case& c : cases) {
    reset_();  // the player still at frame 1
    HWND b = GetDlgItem(w, c.button);
    ASSERT_TRUE(b) << c.button;
    SendMessageA(w, WM_COMMAND, WPARAM(0x10000), LPARAM(b.id));
    EXPECT_EQ(log(), c.log) << "button " << c.button;
  }
  // At the end of the range, stepping forward does nothing.
  reset_();
  video_player_command(5, 300);
  SendMessageA(w, WM_COMMAND, WPARAM(0x10000), LPARAM(GetDlgItem(w, 6).id));
  EXPECT_EQ(log(), "5(300)");
  // The close box stops the video: the picture off, the overlay detached, no current icon.
  reset_();
  SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(video_window());
  EXPECT_EQ(video_state_view().icon, 0);
  EXPECT_EQ(log(), "29(0,0,0,0) 8(0) 10(0)");
  EXPECT_EQ(video_done(), 1);
}

TEST_F(Video, ThePreferencesDialogListsTheChoicesExplainsThemAndTakesOne) {
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  // COM1 opens; COM2, the configured port, is busy and still counts; the others do not exist.
  video_set_port_probe([](const char* name) {
    const std::string n = name;
    return n == "COM1" ? 0 : n == "COM2" ? 5 : 2;
  });
  HWND d = video_preferences_dialog_open();
  ASSERT_TRUE(d);
  // Each list as the user sees it, the selected entry in brackets.
  auto shown = [&](int list) {
    const HWND l = GetDlgItem(d, list);
    std::string out;
    const int n = int(SendMessageA(l, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char t[64] = {};
      SendMessageA(l, LB_GETTEXT, WPARAM(i), LPARAM(reinterpret_cast<intptr_t>(t)));
      const bool chosen = dialog_list_selection(d, list) == i + 1;
      out += std::string(out.empty() ? "" : "|") + (chosen ? "[" : "") + t + (chosen ? "]" : "");
    }
    return out;
  };
  EXPECT_EQ(shown(11), "None|Dead Player|[Fake Player]");  // the hidden player is not listed
  EXPECT_EQ(shown(9), "None|[Fake Overlay]");
  EXPECT_EQ(shown(13), "Com1|[Com2]");

  // Help says what the lists are for and changes nothing.
  const size_t boxes = headless_message_boxes().size();
  SendMessageA(d, WM_COMMAND, 3, 0);
  ASSERT_EQ(headless_message_boxes().size(), boxes + 1);
  EXPECT_EQ(headless_message_boxes().back().caption, "Preferences");
  EXPECT_NE(headless_message_boxes().back().text.find("the communication port the player is connected to"),
            std::string::npos);
  EXPECT_EQ(shown(11), "None|Dead Player|[Fake Player]");

  // OK with the player and port changed: the drivers are opened on them and the choice kept.
  dialog_list_select(d, 13, 1);
  reset_();
  SendMessageA(d, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(log(), "1(COM1) 25(0) 27");
  EXPECT_STREQ(video_state_view().port, "COM1");
  EXPECT_NE(slurp(host_ + "/prog/Q5W.INI").find("Port=COM1"), std::string::npos);
  video_preferences_dialog_end(d);
}

TEST_F(Video, TheOverlayFollowsTheObjectThatShowsTheVideoAndTheControlWindowShowsWhatIsPending) {
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  // The clip is shown in display icon 9's object (kind 0).
  PieceIcon clip = icon(11, "Clip");
  clip.props.push_back({32, {0, 0, 9, 0, 0, 0, 0, 0, 0, 0}});
  PieceDescription d;
  d.root = icon(6, "Main", {clip});
  OpenPiece piece(d, "video_test_", nullptr);
  ASSERT_TRUE(piece.ok());
  video_install();
  static int32_t where[4] = {10, 20, 170, 140};
  static int flushed = 0;
  flushed = 0;
  const PresentationServices saved = presentation_services();
  PresentationServices p = saved;
  p.icon_object_rect = [](int32_t icon, int kind, int32_t out[4]) {
    if (icon != int32_t(node_id(1, 9)) || kind != 0) return false;
    std::memcpy(out, where, sizeof where);
    return true;
  };
  p.flush_transition = [](int) { ++flushed; };
  services_install(p);
  const int32_t id = int32_t(node_id(1, 7));
  ASSERT_EQ(video_open_drivers(0), 0);
  reset_();
  ASSERT_EQ(video_icon_start(id, 0), 0);
  EXPECT_NE(log().find("29(10,20,170,140)"), std::string::npos) << log();
  // The object moves: the overlay is placed over it again; another object's move changes nothing.
  where[0] = 110, where[1] = 120, where[2] = 270, where[3] = 240;
  reset_();
  media_services().display_object_moved(int32_t(node_id(1, 9)));
  EXPECT_EQ(log(), "29(110,120,270,240)");
  reset_();
  media_services().display_object_moved(int32_t(node_id(1, 10)));
  EXPECT_EQ(log(), "");
  // The control window opening shows the pending transition first.
  EXPECT_EQ(flushed, 0);
  ASSERT_TRUE(video_window_create(id));
  EXPECT_EQ(flushed, 1);
  video_window_destroy();
  services_install(saved);
}

TEST_F(Video, ASpeedChangeWakesWhatDependsOnTheVideosRate) {
  settings("Fake Player", "Fake Overlay", "fakevid.vdr", "fakevid.vdr");
  PieceDescription d;
  d.root = icon(6, "Main", {icon(11, "Clip"), icon(8, "Shows the rate")});
  OpenPiece piece(d, "video_test_", nullptr);
  ASSERT_TRUE(piece.ok());
  const int32_t clip = int32_t(node_id(1, 7)), reader = int32_t(node_id(1, 8));
  // The reader's expression 1001 depends on the clip's rate (tracking event 24); each evaluation
  // gives a new value, so every wake-up runs its action.
  static int evaluations = 0, actions = 0;
  static int32_t rate_of = 0;
  evaluations = actions = 0;
  rate_of = clip;
  const EngineServices saved = engine_services();
  EngineServices e = saved;
  e.dependency_property = [](int32_t, int property, MemHandle* out) {
    *out = MemHandle{};
    if (property != 3001) return 1;
    uint8_t p[22] = {};
    const uint32_t mask = 1u << 24;
    std::memcpy(p + 8, &mask, 4);
    const uint16_t kind = 24;
    std::memcpy(p + 12, &kind, 2);
    std::memcpy(p + 14, &rate_of, 4);
    *out = mem_handle_from_bytes(p, sizeof p);
    return 1;
  };
  e.icon_expr_eval = [](int32_t, int, ExprValue* out) {
    value_init(out);
    value_set_int(++evaluations, out);
    return 0;
  };
  e.watch_actions[0] = [](int32_t, int, ExprValue*, int32_t) { ++actions; };
  services_install(e);
  ASSERT_EQ(track_watch_property(2, reader, 1001, 0, 0), 1);
  track_settle();
  const int before = actions;
  ASSERT_EQ(video_open_drivers(0), 0);
  ASSERT_EQ(video_icon_start(clip, 0), 0);  // the icon's speed goes to the player
  track_settle();
  EXPECT_EQ(actions, before + 1);
  video_window_button(9);  // speed 5
  track_settle();
  EXPECT_EQ(actions, before + 2);
  video_window_button(5);  // a pause changes no speed
  track_settle();
  EXPECT_EQ(actions, before + 2);
  track_unwatch_icon(reader, 2);
  services_install(saved);
}

}  // namespace
