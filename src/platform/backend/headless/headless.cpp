// The headless backend (see headless.h).
#include "platform/backend/headless/headless.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "platform/gdi/gdi_hooks.h"
#include "platform/gdi/screen.h"
#include "platform/win32/system.h"
#include "platform/win32/text.h"

namespace {

// Runs the platform layer without a screen, a sound device or real time, so a scripted run can be
// repeated. Time moves when the program sleeps, waits, polls an empty queue, reads the clock very
// often or a hook moves it, and each move also pulls audio. The message queue's polls and waits
// compare the clock with the next script event and hand due events to the sink; once the script
// has run out, the waits lead the program to its end. The free functions at the bottom reach the
// running backend through g_headless and do nothing, or give empty results, when there is none.
constexpr uint32_t kReadsBeforeDrift = 1000;
// How late a capture may get in poll_input before it is taken anyway. Until then it is left to
// wait_input, which runs when the queue is empty, so pending painting can finish first.
constexpr uint32_t kCaptureGraceMs = 100;
// Counts waits, not milliseconds, because the virtual clock may stand still while a program keeps
// waiting.
constexpr int kRoundsBeforeQuit = 200;
constexpr int kRoundsBeforeExit = 1000;

class Headless;
// Set by the constructor and cleared by the destructor of Headless; not an owner.
Headless* g_headless = nullptr;

// The virtual audio device: it takes 44.1 frames a millisecond from its source as the virtual
// clock moves, and writes them to the capture file (a 16-bit stereo WAV) when one is named. The
// capture begins at clock 0 with silence until a source is open, so a sample's place in the file
// is the virtual time it was heard at. The header is kept current after every write, so the file
// is whole even when the process ends abruptly.
class VirtualAudio {
 public:
  VirtualAudio() {
    const char* none = std::getenv("Q5W_AUDIO");
    // Only the exact value "none" removes the device; open then fails and no capture is written
    // either.
    present_ = !(none && std::strcmp(none, "none") == 0);
    const char* path = std::getenv("Q5W_AUDIO_CAPTURE");
    if (path && *path && present_) {
      capture_ = std::fopen(path, "wb");
      if (!capture_) std::fprintf(stderr, "q5w: cannot write the audio capture %s\n", path);
      else write_header();
    }
  }
  ~VirtualAudio() {
    if (capture_) std::fclose(capture_);
  }
  bool present() const { return present_; }
  bool open(AudioSource* s) {
    if (!present_) return false;
    source_ = s;
    return true;
  }
  void close() { source_ = nullptr; }
  // The clock moved on by `ms`.
  void advance(uint32_t ms) {
    // With nobody to hear or record, rendering is skipped, but done_ still keeps pace with the
    // clock. A source opened later therefore starts at the present time and is not asked for all
    // the frames missed before it.
    if (!present_ || (!source_ && !capture_)) {
      ms_ += ms;
      done_ = ms_ * kAudioRate / 1000;
      return;
    }
    ms_ += ms;
    // The due frame is worked out from the total time, not from this step, so rounding never adds
    // up: 1 ms gives 44 frames, 9 ms give 396 and 10 ms give 441, which makes the tenth step 45
    // frames long.
    uint64_t due = ms_ * kAudioRate / 1000;
    while (done_ < due) {
      // At most one buffer at a time: a step of 100 ms from clock 0 is 4410 frames, rendered as
      // 4096 and then 314.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - done_, kChunk));
      // Sources add into the buffer, so it must be silent before each render; without a source
      // this silence is what gets captured.
      std::fill(buf_, buf_ + n * 2, int16_t(0));
      if (source_) source_->render(buf_, n);
      if (capture_) {
        std::fwrite(buf_, 4, n, capture_);
        bytes_ += uint64_t(n) * 4;
      }
      done_ += n;
    }
    if (capture_) write_header();
  }
  // For a clock set back. Only the time counters restart: the source stays open, and bytes_ goes
  // on counting what the capture file already holds.
  void restart() {
    ms_ = 0;
    done_ = 0;
  }

 private:
  static constexpr uint32_t kChunk = 4096;
  void write_header() {
    // The size fields have 32 bits. The cap keeps 36 + data from overflowing in a very long
    // capture; the samples themselves are still written.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(bytes_, 0xFFFFFFF0u - 36));
    uint8_t h[44];
    // WAV numbers are little-endian whatever the host is: 44100 (0xAC44) is stored as 44 AC 00 00.
    auto p32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto p16 = [&](int at, uint32_t v) {
      h[at] = static_cast<uint8_t>(v);
      h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    p32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    p32(16, 16);
    p16(20, 1);
    p16(22, 2);
    p32(24, kAudioRate);
    p32(28, kAudioRate * 4);
    p16(32, 4);
    p16(34, 16);
    std::memcpy(h + 36, "data", 4);
    p32(40, data);
    std::fseek(capture_, 0, SEEK_SET);
    std::fwrite(h, 1, 44, capture_);
    // Back to the end, or the next samples would overwrite those after the header. The flush then
    // hands header and samples to the system together.
    std::fseek(capture_, 0, SEEK_END);
    std::fflush(capture_);
  }
  bool present_ = true;
  AudioSource* source_ = nullptr;
  FILE* capture_ = nullptr;
  uint64_t ms_ = 0, done_ = 0, bytes_ = 0;
  int16_t buf_[kChunk * 2];
};

// Holds the virtual clock, the script with its read position next_, and the records that tests
// look at. Two queues of scripted answers, answers_ and files_, stand apart from the timed events
// and are used up whenever a dialog asks.
class Headless : public Backend {
 public:
  Headless() { g_headless = this; }
  ~Headless() override {
    // A newer backend may have registered itself in the meantime; its entry must survive the end
    // of this one.
    if (g_headless == this) g_headless = nullptr;
  }
  const char* name() const override { return "headless"; }
  bool is_headless() const override { return true; }

  uint32_t clock_ms() override { return clock_; }
  void set_clock(uint32_t ms) {
    // Moving forward renders the skipped time as advance does. Moving back cannot take samples
    // back, so the audio counting restarts.
    if (ms >= clock_) audio_.advance(ms - clock_);
    else audio_.restart();
    clock_ = ms;
    reads_ = 0;
  }
  void advance(uint32_t ms) {
    clock_ += ms;
    reads_ = 0;
    audio_.advance(ms);
  }
  void sleep_ms(uint32_t ms) override { advance(ms); }
  // Lets a loop that only reads the clock come to an end: the first 1000 reads after a clock move
  // are free, then each read adds 1 ms. It steps clock_ directly because advance would clear
  // reads_, and every further millisecond would cost another 1000 reads.
  void note_clock_read() override {
    if (reads_ < kReadsBeforeDrift) ++reads_;
    else {
      ++clock_;
      audio_.advance(1);
    }
  }

  // The inherited audio_lock, which does nothing, is enough here: render runs inside the call that
  // moves the clock, not on a thread of its own.
  int audio_devices() override { return audio_.present() ? 1 : 0; }
  bool audio_open(AudioSource* source) override { return audio_.open(source); }
  void audio_close() override { audio_.close(); }
  void note_empty_poll() override { advance(1); }

  void poll_input(InputSink& sink) override {
    if (polling_) return;  // a window procedure called back in while input was delivered
    backend_deliver_close_signal(sink);
    polling_ = true;
    while (next_ < script_.events.size()) {
      const ScriptEvent& ev = script_.events[next_];
      // The signed difference keeps the order right across the wrap at 2^32: an event at
      // 0xFFFFFFFE seen at clock 5 is 7 ms late, not far in the future.
      int32_t late = static_cast<int32_t>(clock_ - ev.at);
      if (late < 0) break;
      // Leaving the loop also holds back the events after the capture, so the picture cannot show
      // their effects.
      if (ev.op == ScriptOp::Capture && static_cast<uint32_t>(late) < kCaptureGraceMs) break;  // wait for idle
      // Moved on before delivery, since the sink may run program code that waits and comes back to
      // next_; the same event must not be delivered twice.
      ++next_;
      deliver(ev, sink);
    }
    polling_ = false;
  }

  // Has three stages: jump to the next event or deadline while the script lasts, let timers run on
  // for the script's tail, then end the program by a close request, a quit and at last an exit.
  // Each call takes one step and returns, so the caller can look at its queue again.
  void wait_input(uint32_t due_in, InputSink& sink) override {
    poll_input(sink);
    if (next_ < script_.events.size()) {
      const ScriptEvent& ev = script_.events[next_];
      int32_t until = static_cast<int32_t>(ev.at - clock_);
      if (until <= 0) {
        // The queue is idle now, which is what a capture waits for. Another event can still be due
        // here when this is a nested wait inside a delivery; it is left for the outer poll.
        if (ev.op == ScriptOp::Capture) {
          ++next_;
          deliver(ev, sink);
        }
        return;
      }
      // kNoDeadline is the largest value, so without a deadline the clock jumps straight to the
      // event.
      advance(std::min(static_cast<uint32_t>(until), due_in));
      poll_input(sink);
      return;
    }
    if (!ran_out_) {
      ran_out_ = true;
      ran_out_at_ = clock_;
    }
    if (!close_sent_) {
      // Timers may still fire within tail_ms of the script's end. With a tail of 500, an end at
      // 1000 and the clock at 1300, a timer due in 150 is waited for (450), while one due in 250
      // (550) brings the close.
      if (due_in != kNoDeadline && clock_ + due_in - ran_out_at_ <= script_.tail_ms) {
        advance(due_in);
        return;
      }
      close_sent_ = true;
      sink.close_main_window(false);
      return;
    }
    if (!quit_sent_) {
      // The program gets these waits to finish its closing, such as answering a dialog or running
      // timers, before the message loop is ended for it.
      if (++rounds_ >= kRoundsBeforeQuit) {
        quit_sent_ = true;
        rounds_ = 0;
        sink.quit();
        return;
      }
      if (due_in != kNoDeadline) advance(due_in);
      return;
    }
    if (++rounds_ >= kRoundsBeforeExit) {
      std::fprintf(stderr, "q5w: the headless run does not end after WM_CLOSE and WM_QUIT; exiting\n");
      // _exit runs no destructors and flushes no streams, so the message is flushed by hand.
      std::fflush(stderr);
      _exit(3);
    }
    if (due_in != kNoDeadline) advance(due_in);
  }

  // Unlike wait_input, a wait with a time-out does not begin the closing stages when the script
  // has run out.
  void wait_for(uint32_t ms, InputSink& sink) override {
    poll_input(sink);
    uint32_t step = ms;
    if (next_ < script_.events.size()) {
      int32_t until = static_cast<int32_t>(script_.events[next_].at - clock_);
      step = std::min<uint32_t>(step, until <= 0 ? 0 : static_cast<uint32_t>(until));
    }
    // At least 1 ms passes even for a time-out of 0 or an event already due, so a loop around this
    // call cannot stand still. With ms = 50 and an event 30 ms away the step is 30.
    advance(std::max<uint32_t>(step, 1));
    poll_input(sink);
  }

  void present() override {}

  int message_box(HWND, const char* text, const char* caption, UINT type) override {
    int ids[3];
    int n = message_box_buttons(type, ids, nullptr);
    // The first button stands when the script has no answer left or gives a number the box lacks.
    // Answers count from 1, so 2 picks ids[1].
    int answer = ids[0];
    if (!answers_.empty()) {
      int k = answers_.front();
      answers_.pop_front();
      if (k >= 1 && k <= n) answer = ids[k - 1];
      else std::fprintf(stderr, "q5w: input script: answer %d but the box has %d button(s); first button taken\n", k, n);
    }
    boxes_.push_back(MessageBoxRecord{caption, text, type, answer});
    return answer;
  }
  void beep(UINT) override { ++beeps_; }

  // Draws from the same queue as message_box, so the script's answers must be in the order in
  // which both kinds of box appear. The number is not checked against the dialog's labels here.
  int take_box_answer() override {
    if (answers_.empty()) return -1;
    const int k = answers_.front();
    answers_.pop_front();
    return k;
  }
  bool input_left() const override { return next_ < script_.events.size(); }
  void note_box(const char* caption, const char* text, UINT type, int answer) override {
    boxes_.push_back(MessageBoxRecord{caption ? caption : "", text ? text : "", type, answer});
  }

  bool file_answer_waiting() const override { return !files_.empty(); }
  int take_file_answer(std::string* host_path) override {
    if (files_.empty()) return -1;
    std::string path = files_.front();
    files_.pop_front();
    // An empty entry is a scripted cancel. It is still taken from the queue, so the next dialog
    // gets the next entry.
    if (path.empty()) return 0;
    if (path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
    if (host_path) *host_path = path;
    return 1;
  }

  bool clipboard_set_text(std::string_view utf8) override {
    clipboard_ = std::string(utf8);
    return true;
  }
  bool clipboard_get_text(std::string* utf8) override {
    *utf8 = clipboard_;
    return true;
  }

  void set_icon(const IconPixels* icon) override {
    // Kept apart from the pixels so that icon() can return null for a cleared icon.
    icon_set_ = icon != nullptr;
    icon_ = icon ? *icon : IconPixels{};
  }
  const IconPixels* icon() const { return icon_set_ ? &icon_ : nullptr; }

  void reset() {
    // Goes through set_clock so that the read count and the audio time start again too. The window
    // icon and an open audio source are left as they are.
    set_clock(0);
    script_ = InputScript{};
    folder_.clear();
    next_ = 0;
    answers_.clear();
    files_.clear();
    boxes_.clear();
    beeps_ = 0;
    ran_out_ = close_sent_ = quit_sent_ = false;
    rounds_ = 0;
    clipboard_.clear();
  }

  // Leaves the clock alone: event times are compared with the clock as it stands, so events
  // earlier than the present time are due at the next poll.
  void set_script(const InputScript& s, const std::string& folder) {
    script_ = s;
    // Captures are named relative to the script's folder, wherever the player's current folder
    // moves in the meantime (opening a piece makes the piece's folder current).
    folder_ = folder;
    if (!folder_.empty() && folder_[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) folder_ = std::string(cwd) + "/" + folder_;
    }
    next_ = 0;
    answers_.assign(s.answers.begin(), s.answers.end());
    files_.assign(s.files.begin(), s.files.end());
    ran_out_ = close_sent_ = quit_sent_ = false;
    rounds_ = 0;
  }

  const std::vector<MessageBoxRecord>& boxes() const { return boxes_; }
  int beeps() const { return beeps_; }
  bool script_done() const { return next_ >= script_.events.size(); }

 private:
  IconPixels icon_;
  bool icon_set_ = false;

  void report(const ScriptEvent& ev, const char* what) {
    std::fprintf(stderr, "q5w: input script line %d: %s\n", ev.line, what);
  }

  // Script points are relative to the main window's client area. The origin is asked for at
  // delivery, so a moved window is followed: with the origin at (100, 50), the point (10, 20)
  // becomes (110, 70).
  bool main_point(const ScriptEvent& ev, InputSink& sink, POINT* pt) {
    POINT origin;
    if (!sink.main_client_origin(&origin)) {
      report(ev, "no window to send the pointer event to; skipped");
      return false;
    }
    *pt = POINT{origin.x + ev.x, origin.y + ev.y};
    return true;
  }

  void deliver(const ScriptEvent& ev, InputSink& sink) {
    POINT pt;
    switch (ev.op) {
      case ScriptOp::KeyPress:
        sink.key(ev.vk, ev.scan, ev.extended, true);
        sink.key(ev.vk, ev.scan, ev.extended, false);
        break;
      case ScriptOp::KeyDown: sink.key(ev.vk, ev.scan, ev.extended, true); break;
      case ScriptOp::KeyUp: sink.key(ev.vk, ev.scan, ev.extended, false); break;
      case ScriptOp::Text: sink.type_text(text_from_utf8(ev.text)); break;
      case ScriptOp::Ime: sink.ime_text(text_from_utf8(ev.text)); break;
      case ScriptOp::Activate: sink.app_activate(true); break;
      case ScriptOp::Deactivate: sink.app_activate(false); break;
      case ScriptOp::Move:
        if (main_point(ev, sink, &pt)) sink.mouse_move(pt.x, pt.y);
        break;
      case ScriptOp::Down:
        if (main_point(ev, sink, &pt)) sink.mouse_button(0, true, pt.x, pt.y);
        break;
      case ScriptOp::Up:
        if (main_point(ev, sink, &pt)) sink.mouse_button(0, false, pt.x, pt.y);
        break;
      case ScriptOp::Click:
      case ScriptOp::DblClick:
        // The point is worked out once, so both clicks of a double click land on the same spot
        // even if the first one moves the window.
        if (!main_point(ev, sink, &pt)) break;
        for (int i = 0; i < (ev.op == ScriptOp::Click ? 1 : 2); ++i) {
          sink.mouse_button(0, true, pt.x, pt.y);
          sink.mouse_button(0, false, pt.x, pt.y);
        }
        break;
      case ScriptOp::Close:
        if (!sink.close_main_window(false)) report(ev, "no window to close");
        break;
      case ScriptOp::PluginEvent:
        if (!backend_notify_plugin_event(ev.event)) report(ev, "nobody receives plug-in events; skipped");
        sink.wake();
        break;
      case ScriptOp::Capture: {
        std::string path = ev.text;
        if (!path.empty() && path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
        RECT main{};
        // A window capture fails, and is reported below, when there is no main window or its
        // rectangle lies wholly off the screen.
        const bool ok = ev.window ? sink.main_window_rect(&main) && headless_capture_area_png(main, path, ev.cursor)
                                  : headless_capture_png(path, ev.cursor);
        if (!ok) report(ev, ("cannot write the capture " + path).c_str());
        break;
      }
    }
  }

  uint32_t clock_ = 0;
  uint32_t reads_ = 0;
  VirtualAudio audio_;
  InputScript script_;
  std::string folder_;
  size_t next_ = 0;
  std::deque<int> answers_;
  std::deque<std::string> files_;
  std::vector<MessageBoxRecord> boxes_;
  int beeps_ = 0;
  bool polling_ = false;
  bool ran_out_ = false;
  uint32_t ran_out_at_ = 0;
  bool close_sent_ = false;
  bool quit_sent_ = false;
  int rounds_ = 0;
  std::string clipboard_;
};

// Lasts as long as the program, because headless_message_boxes returns a reference even when no
// backend runs.
const std::vector<MessageBoxRecord> kNoBoxes;

}  // namespace

// The caller owns the result; the constructor has already made it the backend that the functions
// below act on.
Backend* headless_backend_create() { return new Headless(); }

void headless_reset() {
  if (g_headless) g_headless->reset();
}

void headless_set_script(const InputScript& script, const std::string& folder) {
  if (g_headless) g_headless->set_script(script, folder);
}

bool headless_load_script_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "q5w: cannot read the input script %s\n", path.c_str());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  InputScript s;
  std::vector<std::string> errors;
  parse_input_script(ss.str(), &s, &errors);
  // Faulty lines are reported and do not fail the load; what could be parsed is still played.
  for (const std::string& e : errors) std::fprintf(stderr, "q5w: input script %s: %s (skipped)\n", path.c_str(), e.c_str());
  size_t slash = path.find_last_of('/');
  // Files named in the script are found beside it: "tests/a.txt" gives the folder "tests", and a
  // bare file name gives ".", which set_script turns into an absolute path.
  headless_set_script(s, slash == std::string::npos ? "." : path.substr(0, slash));
  return true;
}

const std::vector<MessageBoxRecord>& headless_message_boxes() { return g_headless ? g_headless->boxes() : kNoBoxes; }
const IconPixels* headless_window_icon() { return g_headless ? g_headless->icon() : nullptr; }
int headless_beep_count() { return g_headless ? g_headless->beeps() : 0; }
bool headless_script_done() { return !g_headless || g_headless->script_done(); }

namespace {
bool capture_area_png(const std::string& path, RECT area, bool with_overlays) {
  ScreenSurface& s = screen_surface();
  if (!s.pixels || s.width <= 0 || s.height <= 0) return false;
  // Clipped to the screen, so a window partly outside gives a smaller picture: left -20 and right
  // 300 make it 300 wide. Nothing left is a failure, and no file is created.
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  area.right = std::min<LONG>(area.right, s.width);
  area.bottom = std::min<LONG>(area.bottom, s.height);
  if (area.left >= area.right || area.top >= area.bottom) return false;
  const int width = area.right - area.left, height = area.bottom - area.top;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  if (!with_overlays) gdi_overlays_suspend(true);
  // Built before setjmp: a libpng error jumps back there, and a vector made after it would be
  // jumped over without being freed.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool ok = true;
  // libpng reports errors by jumping here with a nonzero value. Both paths meet below, so the
  // overlays come back and the file is closed after a failure too.
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      // The stride counts pixels, not bytes, and may differ from the width.
      const uint32_t* p = s.pixels + static_cast<size_t>(y + area.top) * s.stride + area.left;
      for (int x = 0; x < width; ++x) {
        // Red is in bits 16 to 23, and the top byte is dropped: 0x00112233 is written as 11 22 33.
        row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p[x] >> 16);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p[x] >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  if (!with_overlays) gdi_overlays_suspend(false);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at the close, so a full disk can first show here.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}
}  // namespace

bool headless_capture_png(const std::string& path, bool with_overlays) {
  const ScreenSurface& s = screen_surface();
  return capture_area_png(path, RECT{0, 0, s.width, s.height}, with_overlays);
}

bool headless_capture_area_png(const RECT& area, const std::string& path, bool with_overlays) {
  return capture_area_png(path, area, with_overlays);
}

void clock_set_virtual(DWORD ms) {
  if (g_headless) g_headless->set_clock(ms);
}

void clock_advance_virtual(DWORD ms) {
  if (g_headless) g_headless->advance(ms);
}
