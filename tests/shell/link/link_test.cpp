// The wizard link between two programs: this test program is the wizard, and starts itself again
// as the authoring program (Q5W_LINK_PEER set, only LinkPeer.AuthoringSide run) whose window the
// wizard reaches by its handle. The authoring side tells on its standard output what it got.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "build/mempiece.h"
#include "platform/backend/backend.h"
#include "platform/core/user_folder.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "platform/window/remote.h"
#include "script/functions/sysfn.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/lang/value.h"
#include "script/vars/uservar.h"
#include "shell/main2_w.h"
#include "shell/mainwin.h"
#include "shell/wizard.h"
#include "../../script/support/value_text.h"
#include "../script_calls.h"

extern char** environ;

namespace {

// Every program of this test keeps its sockets in a folder of its own.
class LinkFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("Q5W_LINK_PEER")) return;  // the wizard's folder is inherited
    char dir[] = "/tmp/q5w-link-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    setenv("XDG_RUNTIME_DIR", dir, 1);
    base_ = dir;
  }
  void TearDown() override {
    if (base_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::string base_;
};
const ::testing::Environment* const g_folder_env = ::testing::AddGlobalTestEnvironment(new LinkFolder);

std::string folder() { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/q5w"; }
std::string socket_file(uint32_t handle) { return folder() + "/w" + std::to_string(handle) + ".sock"; }
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void script_teardown() {
  memvars_reset();
  list_registry_free();
  symdict_term();
}

bool g_socket_at_create = true;
LRESULT creating_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) g_socket_at_create = exists(socket_file(handle_value(h)));
  return DefWindowProcA(h, m, wp, lp);
}
// A window of the player's class, reachable from other programs; `proc` takes over once made.
HWND make_player_window(WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = creating_proc;
  wc.hInstance = platform_program_instance();
  wc.lpszClassName = kMainClassName;
  RegisterClassA(&wc);
  EXPECT_TRUE(window_class_reachable(kMainClassName));
  const HWND w = CreateWindowExA(0, kMainClassName, "", WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, HWND{}, HMENU{},
                                 platform_program_instance(), nullptr);
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  return w;
}

// ---- the authoring program -----------------------------------------------------------------
HWND g_linked{};
bool g_closed = false;
LRESULT authoring_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kMsgWizardNotify) {
    std::printf("notice %u %d\n", unsigned(wp), int(lp));
    std::fflush(stdout);
    if (lp == 1) g_linked = HWND(uint32_t(wp));  // the wizard it started
    else g_closed = true;
    return 1;
  }
  if (m == WM_COPYDATA) {
    const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (cd && cd->dwData == kCopyDataCall) {
      const LRESULT r = wizard_take_call(h, HWND(uint32_t(wp)), g_linked, cd->lpData, cd->cbData);
      std::printf("call %d\n", int(r));
      std::fflush(stdout);
      return r;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}

TEST(LinkPeer, AuthoringSide) {
  if (!std::getenv("Q5W_LINK_PEER")) GTEST_SKIP() << "the other program of WizardAcrossPrograms";
  const bool host = std::strcmp(std::getenv("Q5W_LINK_PEER"), "host") == 0;
  if (host) {
    // The host backend (SDL without a display): its waits sleep until something wakes them.
    platform_stop();
    unsetenv("Q5W_BACKEND");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(platform_start());
  }
  script_calls_begin();
  const HWND w = make_player_window(authoring_proc);
  ASSERT_TRUE(w);
  std::printf("window %u\n", handle_value(w));
  std::fflush(stdout);
  // A program that does not respond: it never looks at its queue again.
  if (std::strcmp(std::getenv("Q5W_LINK_PEER"), "hung") == 0)
    for (;;) pause();
  // Answers until the wizard closes; the window's socket goes when the program ends. On the host
  // backend it only waits for messages, as a player at rest does: what comes from the wizard must
  // wake that wait.
  while (host && !g_closed) {
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (!g_closed) WaitMessage();
  }
  while (!g_closed) {
    MSG m;
    while (PeekMessageA(&m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    usleep(1000);
  }
  script_teardown();
}

// ---- the wizard ----------------------------------------------------------------------------
// The authoring program, started; its output is read line by line.
struct Peer {
  pid_t pid = -1;
  int out = -1;
  std::string pending;
  bool start(const char* mode = "1") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back(std::string("Q5W_LINK_PEER=") + mode);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=LinkPeer.AuthoringSide";
    char* argv[] = {self.data(), filter.data(), nullptr};
    const int r = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out = fds[0];
    return r == 0;
  }
  // The next line that starts with `prefix` (the rest of it), "" when the output ends first or
  // nothing comes for a long while (the peer hangs).
  std::string line(const std::string& prefix) {
    for (;;) {
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return "";
      char buf[512];
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return "";
      pending.append(buf, size_t(n));
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    return status;
  }
};

class WizardAcrossPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    script_calls_begin();
    saved_main_ = main_window();
    wizard_ = make_player_window(main_window_proc);
    ASSERT_TRUE(wizard_);
    main_window_set(wizard_);
  }
  void TearDown() override {
    wizard_link_reset();
    main_window_set(saved_main_);
    const uint32_t own = handle_value(wizard_);
    DestroyWindow(wizard_);
    EXPECT_FALSE(exists(socket_file(own))) << "a destroyed window's socket goes";
    script_teardown();
  }
  void link(uint32_t target) { target_parse_options(("-TARGETWINDOW " + std::to_string(target)).c_str()); }
  // CallTarget of `function` with values from source texts: the status and the result's text.
  std::pair<int, std::string> call(const char* function, std::vector<const char*> args) {
    std::vector<ExprValue> values;
    for (const char* a : args) {
      ExprValue v;
      EXPECT_EQ(expr_eval_text(kMemPieceContext | 1, a, 1, &v, nullptr, nullptr, 1), 0) << a;
      values.push_back(v);
    }
    ExprValue results[3];
    for (ExprValue& r : results) value_init(&r);
    const int status = wizard_target_call(sysfn_lookup(function), int(values.size()), values.data(), results);
    const std::string text = value_text_form(&results[0]);
    for (ExprValue& r : results) value_free(&r);
    for (ExprValue& v : values) value_free(&v);
    return {status, text};
  }
  HWND wizard_{}, saved_main_{};
};

TEST_F(WizardAcrossPrograms, CallsReachTheAuthoringProgramAndTheirResultsComeBack) {
  const uint32_t own = handle_value(wizard_);
  EXPECT_GT(own, 0x7FFFu) << "a reachable window carries its program's tag";
  EXPECT_FALSE(g_socket_at_create) << "nothing is reachable before the window exists";
  EXPECT_TRUE(exists(socket_file(own)));
  Peer peer;
  ASSERT_TRUE(peer.start());
  const std::string handle = peer.line("window ");
  ASSERT_NE(handle, "");
  const uint32_t target = uint32_t(std::stoul(handle));
  EXPECT_NE(target >> 15, own >> 15) << "each program has a tag of its own";
  EXPECT_TRUE(exists(socket_file(target)));
  // The other program's window is seen by its handle, with its class.
  const HWND t(target);
  EXPECT_TRUE(IsWindow(t));
  char cls[64] = {};
  EXPECT_EQ(GetClassNameA(t, cls, sizeof cls), int(std::strlen(kMainClassName)));
  EXPECT_STREQ(cls, kMainClassName);
  link(target);
  EXPECT_TRUE(wizard_target_linked());
  // The start notice, calls whose results come back as the target's reply, the close notice.
  EXPECT_EQ(wizard_notify_target(wizard_, 1), 1);
  EXPECT_EQ(peer.line("notice "), std::to_string(own) + " 1");
  const struct {
    const char* function;
    std::vector<const char*> args;
    int status;
    std::string result;
    std::string answer;  // the authoring side's answer to the call
  } calls[] = {
      {"CharCount", {"\"a text longer than eight\""}, 0, "24", "0"},
      {"List", {"[1, \"two\", #three, [4.5]]"}, 0, "[1, \"two\", #three, [4.5]]", "0"},
      {"CharCount", {}, 29, "", "29"},  // refused there before the function runs
  };
  for (const auto& c : calls) {
    const auto [status, result] = call(c.function, c.args);
    EXPECT_EQ(status, c.status) << c.function;
    if (c.status == 0) EXPECT_EQ(result, c.result) << c.function;
    EXPECT_EQ(peer.line("call "), c.answer) << c.function;
  }
  // Data above what a message may carry is not sent at all (the authoring side hears nothing of
  // it: its next line is the close notice).
  uint8_t small[16] = {};
  COPYDATASTRUCT big{kCopyDataCall, DWORD(wm::kRemoteMaxData + 1), small};
  DWORD_PTR answer = 99;
  EXPECT_EQ(SendMessageTimeoutA(t, WM_COPYDATA, WPARAM(own), reinterpret_cast<LPARAM>(&big), SMTO_ABORTIFHUNG, 10000,
                                &answer),
            0);
  EXPECT_EQ(answer, 99u);
  EXPECT_EQ(wizard_notify_target(wizard_, 0), 1);
  EXPECT_EQ(peer.line("notice "), std::to_string(own) + " 0");
  // The authoring program ends: its socket is gone and the wizard finds no target (48).
  const int status = peer.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(exists(socket_file(target)));
  EXPECT_FALSE(IsWindow(t));
  EXPECT_EQ(call("CharCount", {"\"abc\""}).first, 48);
  EXPECT_EQ(wizard_notify_target(wizard_, 1), 0) << "nothing is sent to a window that is gone";
}

// A program at rest on the host backend waits without looking at its sockets in slices: the
// wizard's notices and calls wake it.
TEST_F(WizardAcrossPrograms, AProgramWaitingOnTheHostBackendIsWokenByTheWizard) {
  const uint32_t own = handle_value(wizard_);
  Peer peer;
  ASSERT_TRUE(peer.start("host"));
  const std::string handle = peer.line("window ");
  ASSERT_NE(handle, "");
  const uint32_t target = uint32_t(std::stoul(handle));
  EXPECT_TRUE(IsWindow(HWND(target)));
  link(target);
  ASSERT_TRUE(wizard_target_linked());
  EXPECT_EQ(wizard_notify_target(wizard_, 1), 1);
  EXPECT_EQ(peer.line("notice "), std::to_string(own) + " 1");
  for (int i = 0; i < 5; ++i) {
    const auto [status, result] = call("CharCount", {"\"woken\""});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, "5");
    EXPECT_EQ(peer.line("call "), "0");
  }
  EXPECT_EQ(wizard_notify_target(wizard_, 0), 1);
  EXPECT_EQ(peer.line("notice "), std::to_string(own) + " 0");
  const int status = peer.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(exists(socket_file(target)));
}

TEST_F(WizardAcrossPrograms, AKilledProgramsSocketIsRemovedAndItsWindowIsGone) {
  Peer peer;
  ASSERT_TRUE(peer.start());
  const std::string handle = peer.line("window ");
  ASSERT_NE(handle, "");
  const uint32_t target = uint32_t(std::stoul(handle));
  kill(peer.pid, SIGKILL);
  peer.wait();
  ASSERT_TRUE(exists(socket_file(target))) << "left behind by the killed program";
  const std::string lock = folder() + "/t" + std::to_string(target >> 15) + ".lock";
  EXPECT_TRUE(exists(lock));
  link(target);
  EXPECT_FALSE(wizard_target_linked());
  EXPECT_EQ(call("CharCount", {"\"abc\""}).first, 48);
  EXPECT_FALSE(exists(socket_file(target))) << "a stale socket is removed";
  EXPECT_FALSE(exists(lock));
}

TEST_F(WizardAcrossPrograms, AProgramThatDoesNotRespondIsGivenUp) {
  Peer peer;
  ASSERT_TRUE(peer.start("hung"));
  const std::string handle = peer.line("window ");
  ASSERT_NE(handle, "");
  link(uint32_t(std::stoul(handle)));
  // It never takes the connection: the wizard gives up instead of waiting for ever.
  EXPECT_EQ(call("CharCount", {"\"abc\""}).first, 48);
  kill(peer.pid, SIGKILL);
  peer.wait();
}

// Requests written by hand to the wizard's own socket, as a faulty or hostile program of the same
// user could write them: each gets the answer shown, or none.
TEST_F(WizardAcrossPrograms, RequestsAreReadWithinTheirBoundsAndOnlyMessagesOfNumbersTravel) {
  using namespace wm;
  const uint32_t own = handle_value(wizard_);
  static int closes = 0;
  closes = 0;
  const auto proc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CLOSE) return ++closes, 0;
    if (m == WM_COPYDATA) return LRESULT(reinterpret_cast<const COPYDATASTRUCT*>(lp)->cbData + 2000);
    if (m == 0x4CC) return LRESULT(wp + 1000);
    return DefWindowProcA(h, m, wp, lp);
  };
  SetWindowLongPtrA(wizard_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
  struct Case {
    const char* what;
    RemoteRequest q;
    bool answered;
    uint32_t status;
    int64_t result;
  };
  const auto req = [&](uint32_t kind, uint32_t handle, uint32_t msg, uint64_t wp) {
    RemoteRequest q;
    q.kind = kind, q.handle = handle, q.msg = msg, q.wparam = wp;
    return q;
  };
  RemoteRequest huge = req(kRemoteSend, own, WM_COPYDATA, 0);
  huge.size = kRemoteMaxData + 1;
  RemoteRequest copy_from_own = req(kRemoteSend, own, WM_COPYDATA, own);
  RemoteRequest copy_from_other = req(kRemoteSend, own, WM_COPYDATA, own + 1);
  RemoteRequest copy_from_gone = req(kRemoteSend, own, WM_COPYDATA, 0x7FFF8001u);
  RemoteRequest foreign = req(kRemoteQuery, own, 0, 0);
  foreign.magic = 0x12345678;
  const Case cases[] = {
      {"a query", req(kRemoteQuery, own, 0, 0), true, 1, 0},
      {"a private message of numbers", req(kRemoteSend, own, 0x4CC, 7), true, 1, 1007},
      {"a message that does not travel", req(kRemoteSend, own, WM_CLOSE, 0), true, 0, 0},
      {"another window's handle", req(kRemoteQuery, own + 1, 0, 0), true, 0, 0},
      // WM_COPYDATA names its sender: only a window of the connected program is believed.
      {"data from a window of the sender", copy_from_own, true, 1, 2000},
      {"data naming a window not of the sender", copy_from_other, true, 0, 0},
      {"data naming a window of no program", copy_from_gone, true, 0, 0},
      {"data above the bound", huge, false, 0, 0},
      {"a foreign magic", foreign, false, 0, 0},
      {"an unknown kind", req(7, own, 0, 0), false, 0, 0},
  };
  for (const Case& c : cases) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_file(own).c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c.what;
    ASSERT_EQ(write(fd, &c.q, sizeof c.q), ssize_t(sizeof c.q));
    MSG m;
    PeekMessageA(&m, HWND{}, 0, 0, PM_NOREMOVE);  // the queue serves what waits
    uint32_t hello = 0;
    ASSERT_EQ(read(fd, &hello, sizeof hello), ssize_t(sizeof hello)) << c.what;
    EXPECT_EQ(hello, kRemoteMagic) << "the connection was taken";
    RemoteAnswer got;
    const ssize_t n = read(fd, &got, sizeof got);
    close(fd);
    ASSERT_EQ(n, c.answered ? ssize_t(sizeof got) : 0) << c.what;
    if (!c.answered) continue;
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.result, c.result) << c.what;
    EXPECT_STREQ(got.class_name, c.q.kind == kRemoteQuery && c.status ? kMainClassName : "") << c.what;
  }
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(IsWindow(wizard_));
}

TEST(WizardPeers, OnlyPeersOfTheUserAndAPrivateFolderAreTrusted) {
  // The kernel's credentials of a connected peer: this user's, never another's.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(socket_peer_is_user(sv[0], getuid()));
  EXPECT_FALSE(socket_peer_is_user(sv[0], getuid() + 1));
  close(sv[0]);
  close(sv[1]);
  const int pipe_end = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(socket_peer_is_user(pipe_end, getuid())) << "not a socket";
  close(pipe_end);
  // The folder: only a real folder of this user that nobody else may enter.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  char base[] = "/tmp/q5w-folder-XXXXXX";
  ASSERT_TRUE(mkdtemp(base));
  const std::string b = base;
  setenv("XDG_RUNTIME_DIR", base, 1);
  EXPECT_EQ(user_runtime_folder(), b + "/q5w") << "made when missing";
  struct stat st;
  ASSERT_EQ(stat((b + "/q5w").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod((b + "/q5w").c_str(), 0755);
  EXPECT_EQ(user_runtime_folder(), "") << "open to others";
  rmdir((b + "/q5w").c_str());
  mkdir((b + "/elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink((b + "/elsewhere").c_str(), (b + "/q5w").c_str()), 0);
  EXPECT_EQ(user_runtime_folder(), "") << "a symbolic link";
  unlink((b + "/q5w").c_str());
  rmdir((b + "/elsewhere").c_str());
  rmdir(base);
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
