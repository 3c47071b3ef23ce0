// The backend interface: what the platform layer needs of the machine it runs on.
//
// Owns: the choice of backend and its lifetime. A backend presents the virtual screen
// (src/platform/gdi/screen.h), offers its input events to the sink the window manager passes
// when it asks for input (it includes nothing of the window manager), keeps the millisecond clock, shows message boxes, holds clipboard text and
// plays one stream of audio (AudioSource below).
//
// Two backends exist:
// - "sdl": each shown top-level window as a host window of its own (or, with Q5W_DESKTOP=WxH and
//   on SDL's dummy driver, one host window holding the whole screen), at a whole-number scale,
//   real keyboard and mouse, the host's monotonic clock, SDL message boxes (sdl/sdl_backend.cpp
//   has the rules). Without a display (SDL_VIDEODRIVER unset and neither DISPLAY nor
//   WAYLAND_DISPLAY set) it runs on SDL's dummy video driver.
// - "headless": for tests. A virtual clock, input from a script (docs/input-script.md), screen
//   captures to PNG, recorded message boxes answered from the script (headless/headless.h has
//   the exact rules and the test hooks).
//
// Start-up: the program's entry calls platform_start() before anything else and platform_stop()
// last. Q5W_BACKEND=headless selects the headless backend, anything else sdl. Q5W_SCREEN=WxH sets
// the virtual screen (default 1024x768); Q5W_WINVER sets the reported Windows version (system.h);
// Q5W_SCRIPT names the headless input script; Q5W_KEYBOARD=us-intl gives dead keys; Q5W_DATE sets
// the headless date (system.h). The sdl backend is linked in whenever it is built (Q5W_SDL).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

struct IconPixels;  // platform/gdi/icon.h

// A shown top-level window of the program, for a backend that gives each its own host window.
struct TopWindow {
  HWND hwnd;
  // The screen area the host window shows: the window without its frame and caption when it has a
  // caption (the host draws those), else the whole window.
  RECT area{};
  bool caption = false;  // host decorations, with `title` as the host window's title
  bool sizable = false;
  bool enabled = true;
  bool covers_screen = false;  // its client area covers the whole screen
  bool popup = false;          // a menu or a tool tip: never activated, no decorations
  std::string title;           // UTF-8
};

// What a backend hands its input to. The window manager passes its sink each time it asks the
// backend for input. Points are virtual-screen coordinates; button 0 left, 1 right, 2 middle.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void key(UINT vk, UINT scan, bool extended, bool down) = 0;
  // Text typed apart from the keys (backends whose text_apart() is true).
  virtual void key_text(std::string_view ansi) = 0;
  virtual void character(BYTE ch) = 0;
  // Text typed on the keyboard: its keys where the layout has them, else its characters.
  virtual void type_text(std::string_view ansi) {
    for (char c : ansi) character(static_cast<BYTE>(c));
  }
  // Text finished in an input method (the input-method messages, then its characters).
  virtual void ime_text(std::string_view ansi) = 0;
  virtual void mouse_move(int x, int y) = 0;
  virtual void mouse_button(int button, bool down, int x, int y) = 0;
  // The host window gained or lost the focus.
  virtual void app_activate(bool active) = 0;
  // The program's main window: the screen point of its client origin, its window rectangle on the
  // screen; false when there is none.
  virtual bool main_client_origin(POINT* out) = 0;
  virtual bool main_window_rect(RECT* out) = 0;
  // Asks the main window to close (WM_CLOSE, or SC_CLOSE as a system command); false when none.
  virtual bool close_main_window(bool as_command) = 0;
  // The shown top-level windows, top first (empty where the backend shows one screen).
  virtual void top_windows(std::vector<TopWindow>* out) { out->clear(); }
  // The host moved a window's shown area to the screen point (x, y) / resized it to w x h: the
  // window moves or resizes as SetWindowPos does it, with the messages that gives.
  virtual void host_moved(HWND hwnd, int x, int y) { (void)hwnd, (void)x, (void)y; }
  virtual void host_resized(HWND hwnd, int w, int h) { (void)hwnd, (void)w, (void)h; }
  // The user brought a host window to the front: the window is activated (an enabled one only).
  virtual void host_activate(HWND hwnd) { (void)hwnd; }
  // The host window's close box: SC_CLOSE as a system command to that window.
  virtual void host_close(HWND hwnd) { (void)hwnd; }
  // The program's active window and its mouse capture (0: none).
  virtual HWND active_window() { return HWND(); }
  virtual bool has_capture() { return false; }
  // Ends the message loop (WM_QUIT with 0).
  virtual void quit() = 0;
  // Wakes a message loop that waits (WM_NULL to the main window), after input that came by
  // another way than a message.
  virtual void wake() {}
};

// What the audio output plays: frames of 44100 Hz, 16-bit, interleaved stereo samples. render
// fills `frames` frames (silence where nothing plays). The sdl backend calls it from its audio
// thread, the headless one while its virtual clock moves; code that changes what render reads
// does so between audio_lock(true) and audio_lock(false).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void render(int16_t* out, uint32_t frames) = 0;
};
constexpr int kAudioRate = 44100;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual bool is_headless() const = 0;

  // The clock: milliseconds, wrapping at 2^32.
  virtual uint32_t clock_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
  // The program read the clock (timeGetTime, GetTickCount) / a PeekMessage found nothing. The
  // headless backend moves its virtual clock on from these so that loops polling either end.
  virtual void note_clock_read() {}
  virtual void note_empty_poll() {}

  // Delivers every input event that is due into the window manager. Called by the message queue on
  // every look at it and by GetAsyncKeyState, so key state stays current inside polling loops.
  virtual void poll_input(InputSink& sink) = 0;
  // Called when the queue has nothing to give and its caller would block. `due_in` is the time
  // until the next timer is due or the caller's time-out ends (kNoDeadline: none). Returns after
  // something may have arrived or the time has passed; the headless backend moves its virtual
  // clock instead of waiting and, when its script has run out and nothing is due, asks the
  // program to close.
  static constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;
  virtual void wait_input(uint32_t due_in, InputSink& sink) = 0;
  // Waits at most `ms` for input (a caller's time-out, as MsgWaitForMultipleObjects has): the
  // headless backend moves its clock by `ms` or to the next script event, whichever is first.
  virtual void wait_for(uint32_t ms, InputSink& sink) { wait_input(ms, sink); }
  // A function that makes a wait in progress, or the next one, return at once: the one thing that
  // may be called from another thread, and it stays callable after the backend has gone (it then
  // does nothing). Null when the waits need no waking (the headless backend's are virtual).
  using InterruptFn = void (*)();
  virtual InterruptFn interrupt_wait() const { return nullptr; }
  // True when typed text arrives apart from the keys (sink.key_text), not from the key-downs.
  virtual bool text_apart() const { return false; }

  // Shows what changed on the virtual screen (the dirty area of screen.h).
  virtual void present() = 0;

  // A modal message box; returns IDOK, IDCANCEL, IDYES, ... Runs its own loop if it needs one.
  virtual int message_box(HWND owner, const char* text, const char* caption, UINT type) = 0;
  virtual void beep(UINT type) = 0;

  // Clipboard text in UTF-8.
  virtual bool clipboard_set_text(std::string_view utf8) = 0;
  virtual bool clipboard_get_text(std::string* utf8) = 0;

  // The title of the main window (UTF-8); the sdl backend shows it as the SDL window's title.
  virtual void set_title(std::string_view utf8) { (void)utf8; }
  // The icon of the main window's class (null: none); the sdl backend shows it as the SDL
  // window's icon, the headless backend keeps it for tests (headless_window_icon).
  virtual void set_icon(const IconPixels* icon) { (void)icon; }
  // The cursor is shown while ShowCursor's count is >= 0.
  virtual void show_cursor(bool show) { (void)show; }
  // Moves the pointer (screen coordinates of the virtual screen).
  virtual void warp_cursor(int x, int y) { (void)x, (void)y; }

  // Audio output. audio_devices: the number of output devices (0: the machine has none; sounds
  // are then silent). audio_open starts pulling from `source` (false: no device); audio_close
  // stops it. One source at a time.
  virtual int audio_devices() { return 0; }
  virtual bool audio_open(AudioSource* source) { (void)source; return false; }
  virtual void audio_close() {}
  virtual void audio_lock(bool lock) { (void)lock; }

  // Scripted answers of the open-file dialogs (the headless backend's `file` lines): whether one
  // is waiting, and taking it: 1 and the host path of the chosen file, 0 for a cancelled dialog,
  // -1 when none is waiting (a person answers the dialog).
  virtual bool file_answer_waiting() const { return false; }
  virtual int take_file_answer(std::string* host_path) { (void)host_path; return -1; }

  // Scripted answers of the program's message dialog (the headless backend's `answer` lines, in
  // file order with the message boxes): the next answer, a label number from 1, or -1 when none
  // is waiting (a person answers the dialog).
  virtual int take_box_answer() { return -1; }
  // False once nothing can answer a dialog any more: the headless script has delivered its last
  // event. A person is always there on the other backends.
  virtual bool input_left() const { return true; }
  // The program's message dialog was answered: recorded as message_box records its boxes.
  virtual void note_box(const char* caption, const char* text, UINT type, int answer) {
    (void)caption, (void)text, (void)type, (void)answer;
  }
};

// Reads a size written "WxH" (64 to 8192 a side), as Q5W_SCREEN and Q5W_DESKTOP give it.
bool parse_screen_size(const char* text, int* w, int* h);
// Chooses and starts the backend (see above). Safe to call again: later calls return true at once.
bool platform_start();
// Starts the headless backend without a script whatever Q5W_BACKEND says (tests, tools and
// benchmarks that draw or read the clock but show nothing). Safe to call again.
void platform_start_headless();
// Stops the backend (the SDL window closes). Safe to call when not started.
void platform_stop();
// The running backend. Nothing starts one on first use: a program that reaches it before
// platform_start() or platform_start_headless() stops with a message (a start-up order fault).
Backend& backend();
bool platform_started();

// SIGTERM, SIGINT and SIGHUP close the program as its close box does (platform_start installs the
// handlers); a second one while that close runs ends the process at once (exit 128 + signal).
// Backends call this on every look at their input: a signal that came is delivered once as
// close_main_window(true), or quit() when there is no main window.
void backend_deliver_close_signal(InputSink& sink);
// The signal that asked for the close (0: none).
int backend_close_signal();

// Every message box is also reported here (both backends), for the program's trace. Null: none.
using MessageBoxObserver = void (*)(const char* caption, const char* text, UINT type, int answer);
void backend_set_message_box_observer(MessageBoxObserver observer);
void backend_notify_message_box(const char* caption, const char* text, UINT type, int answer);

// A headless script's plug-in event line, handed to the program's stand-in sender: the sender's
// display name, the event name, the arguments as written (a name, empty for none, and the value's
// text; `number` when the value is a whole number), and whether a reply is asked for with which
// reference. Null observer: the lines are reported and skipped.
struct ScriptPluginArg {
  std::string name, value;
  bool number = false;
};
struct ScriptPluginEvent {
  std::string sender, name;
  std::vector<ScriptPluginArg> args;
  bool reply = false;
  int32_t refcon = 0;
};
using PluginEventObserver = void (*)(const ScriptPluginEvent& event);
void backend_set_plugin_event_observer(PluginEventObserver observer);
// False when nobody receives the events.
bool backend_notify_plugin_event(const ScriptPluginEvent& event);

// The buttons of a message box of the given MB_ type, in order: their ids (IDOK, ...) and labels
// ("OK", "Cancel", "Yes", "No", "Abort", "Retry", "Ignore"). Returns the count (1 to 3).
int message_box_buttons(UINT type, int* ids, const char** labels);
