// Headless backend: the input-script parser and a scripted run that clicks, answers a message
// box, captures the screen and closes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend/headless/headless.h"
#include "platform/gdi/icon.h"
#include "platform/win32/resource.h"
#include "platform/win32/gdi.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/window/input_internal.h"
#include "platform/window/wm_internal.h"
#include "platform/window/input.h"

namespace {

TEST(InputScript, GoodLines) {
  const char* text =
      "# comment\n"
      "\n"
      "at 300 key Return\n"
      "at 100 key down shift   # trailing comment\n"
      "at 100 key up Shift\n"
      "at 200 text hello # world\n"
      "at 200 text \"a \\\"b\\\" # c\"\n"
      "at 400 click 10 -20\n"
      "at 400 dblclick 1 2\n"
      "AT 500 Move 3 4\n"
      "at 600 down 5 6\n"
      "at 600 up 5 6\n"
      "at 700 capture shot one.png\n"
      "at 800 close\n"
      "answer 2\n"
      "answer 1\n"
      "file lib/my lib.q5e   # a comment\n"
      "file cancel\n"
      "file \"cancel\"\n"
      "tail 2500\n";
  InputScript s;
  std::vector<std::string> errors;
  parse_input_script(text, &s, &errors);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  struct Want {
    uint32_t at;
    ScriptOp op;
    // Counted from 1 over the whole text, comment and blank lines included, which is why the first
    // event line of the script is number 3.
    int line;
  };
  const Want want[] = {{100, ScriptOp::KeyDown, 4}, {100, ScriptOp::KeyUp, 5},   {200, ScriptOp::Text, 6},
                       {200, ScriptOp::Text, 7},    {300, ScriptOp::KeyPress, 3}, {400, ScriptOp::Click, 8},
                       {400, ScriptOp::DblClick, 9}, {500, ScriptOp::Move, 10},   {600, ScriptOp::Down, 11},
                       {600, ScriptOp::Up, 12},     {700, ScriptOp::Capture, 13}, {800, ScriptOp::Close, 14}};
  // Must stop the test on a mismatch, because the loop below indexes want by the parsed events.
  ASSERT_EQ(s.events.size(), std::size(want));
  for (size_t i = 0; i < s.events.size(); ++i) {
    EXPECT_EQ(s.events[i].at, want[i].at) << i;
    EXPECT_EQ(s.events[i].op, want[i].op) << i;
    EXPECT_EQ(s.events[i].line, want[i].line) << i;
  }
  EXPECT_EQ(s.events[0].vk, static_cast<UINT>(VK_SHIFT));
  EXPECT_EQ(s.events[4].vk, static_cast<UINT>(VK_RETURN));
  // Unquoted text ends at the '#', and the blanks before it are dropped.
  EXPECT_EQ(s.events[2].text, "hello");
  // Inside quotes a '#' is ordinary text and \" stands for a quote, so only the outer quotes
  // disappear.
  EXPECT_EQ(s.events[3].text, "a \"b\" # c");
  EXPECT_EQ(s.events[5].x, 10);
  EXPECT_EQ(s.events[5].y, -20);
  // The file name is the rest of the line, so it may hold blanks without being quoted.
  EXPECT_EQ(s.events[10].text, "shot one.png");
  EXPECT_EQ(s.answers, (std::vector<int>{2, 1}));
  // File answers: a path, a cancelled dialog, and a file that is really called "cancel".
  EXPECT_EQ(s.files, (std::vector<std::string>{"lib/my lib.q5e", "", "cancel"}));
  EXPECT_EQ(s.tail_ms, 2500u);
}

// A capture's "window" and "cursor" words follow the file name in either order; a file called
// "cursor.png" stays a file name.
TEST(InputScript, CaptureWindowAndCursorWords) {
  InputScript s;
  std::vector<std::string> errors;
  // The option words are taken off the end of the line in any case, and what remains is the name:
  // "a b.png cursor window" leaves "a b.png".
  parse_input_script("at 10 capture a b.png cursor window\nat 20 capture c.png window CURSOR\n"
                     "at 30 capture cursor.png\nat 40 capture d.png cursor\n", &s, &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(s.events.size(), 4u);
  const struct {
    const char* file;
    bool window, cursor;
  } want[] = {{"a b.png", true, true}, {"c.png", true, true}, {"cursor.png", false, false}, {"d.png", false, true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.events[i].text, want[i].file) << i;
    EXPECT_EQ(s.events[i].window, want[i].window) << i;
    EXPECT_EQ(s.events[i].cursor, want[i].cursor) << i;
  }
}

TEST(InputScript, PluginEventLines) {
  InputScript s;
  std::vector<std::string> errors;
  // The first two lines are good and the other five are each refused for one reason: no event
  // name, reply without a number, reply with two numbers, a blank after "C=", and a quote that is
  // never closed.
  parse_input_script("at 5 event \"Plux Timer\" Done Count=7 Label=\"two words\" -3 x \"4\" reply 11 # note\n"
                     "at 6 event Icon Tick\n"
                     "at 7 event \"Plux Timer\"\nat 8 event A B reply\nat 9 event A B reply 1 2\n"
                     "at 10 event A B C= 1\nat 11 event A B \"open\n",
                     &s, &errors);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(errors.size(), 5u);
  const ScriptPluginEvent& e = s.events[0].event;
  EXPECT_EQ(s.events[0].op, ScriptOp::PluginEvent);
  EXPECT_EQ(e.sender, "Plux Timer");
  EXPECT_EQ(e.name, "Done");
  ASSERT_EQ(e.args.size(), 5u);
  // An argument is a number only when its value is written bare and reads as one: -3 is, while "4"
  // in quotes stays a string. Arguments without "name=" keep an empty name, and the order of the
  // line is kept.
  const struct {
    const char* name;
    const char* value;
    bool number;
  } want[] = {{"Count", "7", true}, {"Label", "two words", false}, {"", "-3", true}, {"", "x", false}, {"", "4", false}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(e.args[i].name, want[i].name) << i;
    EXPECT_EQ(e.args[i].value, want[i].value) << i;
    EXPECT_EQ(e.args[i].number, want[i].number) << i;
  }
  // The word reply sets the flag and its number becomes refcon. Neither it nor the trailing
  // comment counts as an argument.
  EXPECT_TRUE(e.reply);
  EXPECT_EQ(e.refcon, 11);
  EXPECT_FALSE(s.events[1].event.reply);
  EXPECT_TRUE(s.events[1].event.args.empty());
}

TEST(InputScript, BadLinesAreReportedWithTheirNumberAndSkipped) {
  // Each entry must give exactly one error, since errors are matched to entries by index below. A
  // new entry may therefore hold only one faulty line.
  const char* lines[] = {
      "press 10 key A",        "at key A",           "at -5 key A",        "at 10 key",
      "at 10 key Nonesuch",    "at 10 key down",     "at 10 click 5",      "at 10 click x 5",
      "at 10 close now",       "at 10 capture",      "at 10 text",         "at 10 text \"open",
      "at 10 text \"a\" b",    "answer 0",           "answer two",         "at 10 fly 1 2",
      "at 99999999999 close",  "at 10",              "at 10 text \"\\q\"",  "file",
  };
  // The good line takes number 1, so entry i of the table sits on script line i + 2.
  std::string text = "at 1 close\n";
  for (const char* l : lines) text += std::string(l) + "\n";
  InputScript s;
  std::vector<std::string> errors;
  parse_input_script(text, &s, &errors);
  ASSERT_EQ(errors.size(), std::size(lines));
  for (size_t i = 0; i < errors.size(); ++i)
    EXPECT_EQ(errors[i].rfind("line " + std::to_string(i + 2) + ": ", 0), 0u) << errors[i];
  ASSERT_EQ(s.events.size(), 1u);  // the good line survives
}

// ---- a scripted run ------------------------------------------------------------------------

std::vector<std::string> g_events;

// Logs the input in the order it arrives, so the test can compare the whole run as one list. The
// message box runs inside the button handler, so its "no" is logged right after the click that
// opened it.
LRESULT main_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDOWN:
      g_events.push_back("down " + std::to_string(GET_X_LPARAM(lp)) + "," + std::to_string(GET_Y_LPARAM(lp)));
      // The keys typed after the box come to this window, which had the focus before it.
      if (MessageBoxA(h, "Save?", "Question", MB_YESNO | MB_ICONQUESTION) == IDNO) g_events.push_back("no");
      return 0;
    case WM_CHAR: g_events.push_back(std::string("char ") + static_cast<char>(wp)); return 0;
    // wp is a virtual-key code, and letter keys use the code of the capital: typing 'k' logs
    // keydown 75, while the small letter arrives separately through WM_CHAR.
    case WM_KEYDOWN: g_events.push_back("keydown " + std::to_string(wp)); return 0;
    case WM_KEYUP: g_events.push_back("keyup " + std::to_string(wp)); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r{0, 0, 40, 30};
      // A system colour index plus one may stand in for a brush in Win32. This fill supplies the
      // pixel that both captures are checked for.
      FillRect(dc, &r, HBRUSH(COLOR_HIGHLIGHT + 1));
      EndPaint(h, &ps);
      return 0;
    }
    // Breaks out instead of returning, because the default procedure must destroy the window. That
    // leads to WM_DESTROY and the quit code 9.
    case WM_CLOSE: g_events.push_back("close"); break;
    case WM_DESTROY: PostQuitMessage(9); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Reads only the header and the first row. The first three bytes of that row are the top left
// pixel when the image has 8-bit RGB or RGBA samples. Returns false if the file can't be opened or
// libpng reports an error.
bool png_size(const std::string& path, png_uint_32* w, png_uint_32* h, std::vector<uint8_t>* first_pixel) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  // libpng reports errors by jumping back here with a nonzero value. The block is then skipped, ok
  // stays false, and the cleanup below still runs.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    first_pixel->assign(row.begin(), row.begin() + 3);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

TEST(HeadlessRun, ScriptClicksAnswersCapturesAndCloses) {
  // Window classes, windows and the script are process-wide state shared by these tests, so each
  // run resets both sides before and after.
  wm_reset_for_tests();
  headless_reset();
  // The process id keeps test processes that run at the same time out of each other's files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("q5w_headless_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before it is loaded. There is no close line: the "close" expected below comes from the
    // backend once the script has run out. The bogus line must not make loading fail.
    std::ofstream(dir / "run.txt") << "at 100 click 12 7\n"
                                      "answer 2\n"
                                      "at 150 text Ok\xC3\xA9\n"
                                      "at 200 capture shot.png\n"
                                      "at 200 capture main.png window\n"
                                      "at 200 bogus line\n";
  }
  ASSERT_TRUE(headless_load_script_file((dir / "run.txt").string()));
  WNDCLASSA wc{};
  wc.lpfnWndProc = main_proc;
  wc.lpszClassName = "QBXMainClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // A borderless popup at 0,0 makes screen and client coordinates equal, so the scripted click at
  // 12 7 is logged as "down 12,7".
  HWND w = CreateWindowExA(0, "QBXMainClass", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  ASSERT_TRUE(w);
  // Needed before the loop starts: the capture with the word "window" is cut to this window.
  input_set_main_window(w);
  MSG m;
  int r;
  int guard = 0;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error, and both end the loop. The guard bounds a
  // run that never quits.
  while ((r = GetMessageA(&m, HWND(), 0, 0)) > 0 && ++guard < 100000) {
    // Makes the WM_CHAR messages out of the key presses. Without it "char O" and "char k" would be
    // missing from the log.
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  EXPECT_EQ(r, 0);
  // The value given to PostQuitMessage, which shows that the run ended through WM_DESTROY of the
  // main window.
  EXPECT_EQ(m.wParam, 9u);
  // The text types its keys (Shift around the capital) and gives the character the keyboard
  // has no key for as a character alone.
  EXPECT_EQ(g_events, (std::vector<std::string>{"down 12,7", "no", "keydown 16", "keydown 79", "char O", "keyup 79",
                                                "keyup 16", "keydown 75", "char k", "keyup 75", "char \xE9", "close"}));
  ASSERT_EQ(headless_message_boxes().size(), 1u);
  EXPECT_EQ(headless_message_boxes()[0].caption, "Question");
  EXPECT_EQ(headless_message_boxes()[0].text, "Save?");
  // The script's "answer 2" picks the second button by position. It is not a button id, as IDNO is
  // 7.
  EXPECT_EQ(headless_message_boxes()[0].answer, IDNO);
  png_uint_32 pw = 0, ph = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_size((dir / "shot.png").string(), &pw, &ph, &px));
  // Without the word "window" the capture covers the whole headless screen, not just the 320 by
  // 200 window.
  EXPECT_EQ(pw, 1024u);
  EXPECT_EQ(ph, 768u);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 128}));  // the window painted its corner
  // "window": only what the main window covers.
  ASSERT_TRUE(png_size((dir / "main.png").string(), &pw, &ph, &px));
  EXPECT_EQ(pw, 320u);
  EXPECT_EQ(ph, 200u);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 128}));
  std::filesystem::remove_all(dir);
  input_set_main_window(HWND());
  wm_reset_for_tests();
  headless_reset();
}

std::vector<std::string> g_ime_events;
// Logs composition, character and activation messages. WM_NCACTIVATE goes on to the default
// procedure after it is logged, while the other logged messages end here.
LRESULT ime_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_IME_STARTCOMPOSITION: g_ime_events.push_back("start"); return 0;
    case WM_IME_COMPOSITION:
      g_ime_events.push_back("composition " + std::to_string(wp) + " " + std::to_string(lp));
      return 0;
    case WM_IME_ENDCOMPOSITION: g_ime_events.push_back("end"); return 0;
    case WM_CHAR: g_ime_events.push_back(std::string("char ") + static_cast<char>(wp)); return 0;
    case WM_ACTIVATEAPP: g_ime_events.push_back(wp ? "app on" : "app off"); return 0;
    case WM_NCACTIVATE: g_ime_events.push_back(wp ? "nc on" : "nc off"); break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

TEST(HeadlessRun, ScriptedInputMethodTextAndActivation) {
  wm_reset_for_tests();
  headless_reset();
  InputScript parsed;
  std::vector<std::string> errors;
  // The fourth line is refused for its extra word, which leaves three events and one error.
  parse_input_script("at 5 ime \"ab\"\nat 10 deactivate\nat 20 activate\nat 30 activate now\n", &parsed, &errors);
  ASSERT_EQ(parsed.events.size(), 3u);
  EXPECT_EQ(parsed.events[0].op, ScriptOp::Ime);
  EXPECT_EQ(parsed.events[0].text, "ab");
  EXPECT_EQ(parsed.events[1].op, ScriptOp::Deactivate);
  EXPECT_EQ(parsed.events[2].op, ScriptOp::Activate);
  ASSERT_EQ(errors.size(), 1u) << "a word after activate";

  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("q5w_headless_ime_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "run.txt") << "at 100 ime \"ab\"\nat 200 deactivate\nat 300 activate\nat 400 close\n";
  ASSERT_TRUE(headless_load_script_file((dir / "run.txt").string()));
  WNDCLASSA wc{};
  wc.lpfnWndProc = ime_proc;
  wc.lpszClassName = "QBXMainClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "QBXMainClass", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, HWND(), HMENU(),
                           HINSTANCE(), nullptr);
  ASSERT_TRUE(w);
  // The window must be active and hold the focus before the script starts, so that the text
  // reaches it and the later deactivation has something to change.
  SetActiveWindow(w);
  SetFocus(w);
  input_set_main_window(w);
  // Drops the activation messages caused by the setup above, so that the log starts with the
  // script's own events.
  g_ime_events.clear();
  MSG m;
  int guard = 0;
  while (GetMessageA(&m, HWND(), 0, 0) > 0 && ++guard < 100000) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // The GCS_RESULTSTR flag, logged as 2048. The composition message carries only the first
  // character, 97 for 'a', and the whole text then follows as one WM_CHAR per character.
  const std::string gcs_result = std::to_string(0x800);
  // Has to stop the test when the log is short, because resize would otherwise pad it with empty
  // strings.
  ASSERT_GE(g_ime_events.size(), 9u);
  g_ime_events.resize(9);  // the window's end deactivates it again
  EXPECT_EQ(g_ime_events, (std::vector<std::string>{"start", "composition 97 " + gcs_result, "end", "char a",
                                                     "char b", "nc off", "app off", "app on", "nc on"}));
  std::filesystem::remove_all(dir);
  input_set_main_window(HWND());
  wm_reset_for_tests();
  headless_reset();
}

TEST(HeadlessRun, AnIdleProgramWithoutScriptIsClosedAndThenQuit) {
  wm_reset_for_tests();
  headless_reset();
  // A window that ignores WM_CLOSE: the run still ends with WM_QUIT.
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_CLOSE ? 0 : DefWindowProcA(h, m, wp, lp);
  };
  wc.lpszClassName = "Stubborn";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "Stubborn", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(), nullptr);
  SetTimer(w, 1, 1000, nullptr);  // a repeating timer does not keep it alive forever
  MSG m;
  int closes = 0;
  int r;
  // There is no guard here: the loop ends only because the backend delivers WM_QUIT after its
  // WM_CLOSE was ignored.
  while ((r = GetMessageA(&m, HWND(), 0, 0)) > 0) {
    // Counted as it leaves the queue, before the window ignores it, so the test sees that closing
    // was tried once and not repeated.
    closes += m.message == WM_CLOSE;
    DispatchMessageA(&m);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_GE(GetTickCount(), 10000u);  // the timers ran through the default tail
  wm_reset_for_tests();
  headless_reset();
}

}  // namespace

// Declared outside the unnamed namespace, since inside it the name would mean a separate function
// local to this file and would not link to the backend's.
Backend* sdl_backend_create();

namespace {
TEST(SdlBackend, StartsOnTheDummyDriverPresentsAndDeliversEvents) {
  // Must be set before the backend is created, because SDL chooses its video driver when it
  // starts. The dummy driver needs no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Backend* b = sdl_backend_create();
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->is_headless());
  b->present();
  b->poll_input(wm::input_sink());
  b->wait_input(1, wm::input_sink());
  // Cancel is the second button of an OK/Cancel box, so MB_DEFBUTTON2 makes it the default.
  EXPECT_EQ(b->message_box(HWND(), "text", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // The program's icon becomes the SDL window's; no icon, or a short one, leaves it as it is.
  IconPixels icon;
  ASSERT_TRUE(icon_pixels(LoadIconA(platform_program_instance(), MAKEINTRESOURCEA(2)), &icon));
  b->set_icon(&icon);
  b->set_icon(nullptr);
  // Ten pixels no longer match the icon's width and height. Nothing is asserted afterwards: the
  // call passes by returning normally.
  icon.argb.resize(10);
  b->set_icon(&icon);
  delete b;
}
}  // namespace

#include "platform/win32/memory.h"

namespace {
TEST(Clipboard, TextGoesToTheBackendWithHostLineEndsAndComesBackWithCrLf) {
  headless_reset();
  ASSERT_TRUE(OpenClipboard(HWND()));
  EXPECT_FALSE(OpenClipboard(HWND()));  // already open
  EXPECT_TRUE(EmptyClipboard());
  // The six bytes are 'a', CR, LF, 'b', 0xE9 and the literal's closing zero.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(h), "a\r\nb\xE9", 6);  // no terminator: the block's size bounds it
  GlobalUnlock(h);
  // On success the clipboard owns the block, so the test does not free it.
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_TRUE(CloseClipboard());
  std::string host;
  ASSERT_TRUE(backend().clipboard_get_text(&host));
  // Two conversions show here: CR LF has become LF, and the ANSI byte 0xE9 has become the UTF-8
  // pair C3 A9. Reading through GetClipboardData below undoes both.
  EXPECT_EQ(host, "a\nb\xC3\xA9");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(HWND()));
  // The handle still belongs to the clipboard: it is locked and unlocked for reading but not
  // freed, and it is used only while the clipboard is open.
  HGLOBAL got = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(got);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "a\r\nb\xE9");
  GlobalUnlock(got);
  EXPECT_FALSE(GetClipboardData(2));  // only text
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}
}  // namespace
