// The private messages of code inside the program, sent to the main window as such code sends
// them: expressions compiled and evaluated (a code handle it was not given is refused), variables
// read and written in each kind, the palette asked for, the sound stopped, the library display
// objects refused without loading anything, and nothing taken while no piece is shown; display
// objects of a library the piece's external functions loaded: made, asked, changed, named by the
// window requests, erased and destroyed, and every way of refusing one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../engine/open_piece.h"
#include "build/extfnbuild.h"
#include "engine/engine_services.h"
#include "foundation/services.h"
#include "platform/win32/memory.h"
#include "platform/win32/resource.h"
#include "platform/win32/window.h"
#include "q5w/winmsg.h"
#include "script/script_init.h"
#include "shell/mainwin.h"
#include "shell/dll_object.h"
#include "shell/extfn_libs.h"
#include "shell/private_msg.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/iconobj.h"
#include "storage/files/fsp.h"
#include "storage/nodes/world.h"
#include "storage/records/recmgr.h"

namespace {

class PrivateMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
      record_tables_alloc();
      world_init();
      script_init();
      WNDCLASSA wc{};
      wc.lpfnWndProc = main_window_proc;
      wc.hInstance = platform_program_instance();
      wc.lpszClassName = "PrivMsgTestClass";
      registered = RegisterClassA(&wc) != 0;
    }
    main_ = CreateWindowExA(0, "PrivMsgTestClass", "", WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, HWND{}, HMENU{},
                            platform_program_instance(), nullptr);
    ASSERT_TRUE(main_);
    presentation_window_set(main_);
  }
  void TearDown() override {
    private_messages_forget();
    presentation_window_set(HWND{});
    DestroyWindow(main_);
  }
  LRESULT send(UINT message, void* record, WPARAM wp = 0) {
    return SendMessageA(main_, message, wp, reinterpret_cast<LPARAM>(record));
  }
  static std::string text_of(uintptr_t handle) {
    HGLOBAL h{uint32_t(handle)};
    const char* p = static_cast<const char*>(GlobalLock(h));
    std::string s = p ? p : "(no text)";
    GlobalUnlock(h);
    GlobalFree(h);
    return s;
  }
  static double real_of(const Q5wTransfer& t) {
    const uint64_t bits = uint64_t(uint32_t(t.first)) | uint64_t(uint32_t(t.second)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  HWND main_{};
};

TEST_F(PrivateMessages, ExpressionsCompileAndEvaluateInEachKind) {
  struct Case {
    const char* text;
    int kind;
    int error;
    const char* want;  // the value as text
  } cases[] = {
      {"2 + 3", 1, 0, "5"},       {"2 + 3", 0, 0, "5"},     {"1 / 4", 2, 0, "0.25"}, {"\"ab\" ^ \"cd\"", 3, 0, "abcd"},
      {"7 * 6", 3, 0, "42"},      {"2 +", 1, -1, ""},
  };
  for (const Case& c : cases) {
    Q5wExprRecord r{};
    r.text = c.text;
    r.value.kind = c.kind;
    const LRESULT e = send(0x6009, &r);
    if (c.error < 0) {
      EXPECT_NE(e, 0) << c.text;
      EXPECT_GT(r.error_offset + r.error_length, 0) << c.text;
      continue;
    }
    ASSERT_EQ(e, c.error) << c.text;
    EXPECT_EQ(r.code, 0u) << "0x6009 frees its code";
    std::string got;
    if (r.value.kind == 0) got = text_of(r.value.first);
    else if (r.value.kind == 1) got = std::to_string(int32_t(r.value.first));
    else if (r.value.kind == 2) got = real_of(r.value) == 0.25 ? "0.25" : "?";
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Compiled once, evaluated twice; a handle 0x6007 did not give is never run.
  Q5wExprRecord r{};
  r.text = "10 - 4";
  r.value.kind = 1;
  ASSERT_EQ(send(0x6007, &r), 0);
  ASSERT_NE(r.code, 0u);
  EXPECT_GT(r.word, 0);
  EXPECT_EQ(send(0x6008, &r), 0);
  EXPECT_EQ(int32_t(r.value.first), 6);
  EXPECT_EQ(send(0x6008, &r), 0);
  Q5wExprRecord forged = r;
  forged.code = r.code + 1000;
  EXPECT_EQ(send(0x6008, &forged), 20);
  forged.code = 0;
  EXPECT_EQ(send(0x6008, &forged), 20);
}

TEST_F(PrivateMessages, VariablesAreReadAndWritten) {
  PieceDescription desc;
  desc.root = icon(6, "Main", {icon(6, "Inner")});
  PieceVariable count;
  count.name = "Count";
  desc.variables.push_back(count);
  PieceVariable items;
  items.name = "Items";
  items.initial.kind = PieceValue::kExpression;
  items.initial.text = "[1, 2]";
  desc.variables.push_back(items);
  OpenPiece piece(desc, "privmsg_", nullptr);
  ASSERT_TRUE(piece.ok());
  // A declared variable written as an integer and read as a text.
  Q5wVarRecord c{};
  c.name = "count";
  c.value.kind = 1;
  c.value.first = 41;
  ASSERT_EQ(send(0x600C, &c), 0);
  c.value.kind = 0;
  ASSERT_EQ(send(0x600B, &c), 0);
  EXPECT_EQ(text_of(c.value.first), "41");
  // A system variable that cannot be assigned.
  Q5wVarRecord sys{};
  sys.name = "IconID";
  sys.value.kind = 1;
  EXPECT_EQ(send(0x600C, &sys), 12);

  // A run-time variable made by the first write that asks for it, then read back in each kind.
  Q5wVarRecord w{};
  w.name = "FromOutside";
  w.value.kind = 0;
  w.value.first = reinterpret_cast<uintptr_t>("hello");
  EXPECT_EQ(send(0x600C, &w), 22) << "no such variable and no creation asked";
  w.flags = 1;
  ASSERT_EQ(send(0x600C, &w), 0);
  Q5wVarRecord r{};
  r.name = "FromOutside";
  r.value.kind = 3;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(r.value.kind, 0);
  EXPECT_EQ(text_of(r.value.first), "hello");

  w.value.kind = 2;
  const double d = 2.5;
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  w.value.first = uint32_t(bits);
  w.value.second = uint32_t(bits >> 32);
  ASSERT_EQ(send(0x600C, &w), 0);
  r.value.kind = 3;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(r.value.kind, 2);
  EXPECT_EQ(real_of(r.value), 2.5);
  r.value.kind = 1;
  ASSERT_EQ(send(0x600B, &r), 0);
  EXPECT_EQ(int32_t(r.value.first), 2) << "converted to an integer";

  w.value.kind = 7;
  EXPECT_EQ(send(0x600C, &w), 20);
  r.value.kind = 9;
  EXPECT_EQ(send(0x600B, &r), 20);
  EXPECT_EQ(r.value.first, 0u);
  // Unknown names, with creation asked but an icon named: no variable is made.
  Q5wVarRecord u{};
  u.name = "NotThere";
  u.icon = 999;
  u.flags = 1;
  u.value.kind = 1;
  EXPECT_EQ(send(0x600B, &u), 23) << "an icon that does not exist";
  u.icon = 0;
  u.icon_title = "Inner";
  EXPECT_EQ(send(0x600C, &u), 22) << "creation is not asked of an icon's variable";
  u.icon_title = nullptr;
  EXPECT_EQ(send(0x600B, &u), 22) << "nothing was made";
  // A list has no kind of the transfer record: error 20 and both words 0.
  Q5wVarRecord list{};
  list.name = "Items";
  list.value.kind = 3;
  list.value.first = list.value.second = 77;
  EXPECT_EQ(send(0x600B, &list), 20);
  EXPECT_EQ(list.value.first, 0u);
  EXPECT_EQ(list.value.second, 0u);
}

TEST_F(PrivateMessages, LibraryObjectsAreRefusedAndNothingIsTakenWithoutAPiece) {
  // A create record naming a library: nothing is loaded, no object is made; a record shorter
  // than a create record is not read beyond its size.
  struct {
    int32_t size;
    const char* path;
  } create{44, "/tmp/nosuch-library.so"};
  EXPECT_EQ(send(0x6000, &create), -2);
  Q5wCreateRecord whole{};
  whole.size = sizeof whole;
  whole.library = "/tmp/nosuch-library.so";
  whole.function = "entry";
  EXPECT_EQ(send(0x6000, &whole), 0);
  EXPECT_EQ(send(0x600A, nullptr, 0), -1);
  EXPECT_EQ(send(0x600D, nullptr), 0);  // no sound plays: nothing to stop
  Q5wExprRecord r{};
  EXPECT_EQ(send(0x6008, &r), 20);
  // Without a piece shown the messages are the window's own (answered 0).
  presentation_window_set(HWND{});
  r.text = "1";
  r.value.kind = 1;
  EXPECT_EQ(send(0x6009, &r), 0);
  EXPECT_EQ(r.value.first, 0u);
  EXPECT_EQ(send(0x600A, nullptr), 0);
}

// A piece that declares the library of our own (tests/plux/extfn.c) and calls it from the
// expressions that 0x6009 evaluates, as a calculation of the piece would.
class LibraryObjects : public PrivateMessages {
 protected:
  void SetUp() override {
    PrivateMessages::SetUp();
    dll_objects_install();
    ShellServices shell = shell_services();
    shell.extfn_entry = extfn_library_entry;
    shell.extfn_resource = extfn_library_resource;
    shell.extfn_entry_in = extfn_library_entry_in;
    services_install(shell);
    PresentationServices p = presentation_services();
    p.window_object_request = display_window_request;
    services_install(p);
    desc_.root = icon(6, "Main");
    const std::string lib = std::string(Q5W_BINARY_DIR) + "/bin/extfn.u32";
    std::vector<PieceExternalFunction> fns = {
        {1, "MakeBox", "ext_make_box", "LALLLL", lib},
        {2, "MakeOther", "ext_make_other", "LASS", lib},
        {3, "EraseBox", "ext_erase_box", "LAL", lib},
        {4, "BoxRequest", "ext_box_request", "LALLLL", lib},
        {5, "BoxLog", "ext_box_log", "SV", lib},
        {6, "Elsewhere", "ext_add", "LLL", "nosuch.u32"},
    };
    ASSERT_EQ(piece_add_external_functions(&desc_, fns), "");
  }
  void TearDown() override {
    dmlist_broadcast(dmlist_global(), 0, DMSG_DESTROY, nullptr);
    dmlist_free(dmlist_global());
    dmlist_create(dmlist_global());
    EXPECT_EQ(dll_object_bindings(), 0) << "every object gave its library back";
    extfn_unload_all();
    PrivateMessages::TearDown();
  }
  // An expression's value as text, evaluated through the window procedure.
  std::string eval(const std::string& text) {
    Q5wExprRecord r{};
    r.text = text.c_str();
    r.value.kind = 0;
    const LRESULT e = send(0x6009, &r);
    if (e) return "error " + std::to_string(e);
    return text_of(r.value.first);
  }
  PieceDescription desc_;
};

TEST_F(LibraryObjects, AnObjectIsMadeAskedNamedAndErased) {
  OpenPiece piece(desc_, "dllobj_", nullptr);
  ASSERT_TRUE(piece.ok());
  const int id = std::stoi(eval("MakeBox(20, 30, 40, 255)"));
  ASSERT_GT(id, 0);
  EXPECT_EQ(eval("BoxLog()"), "0") << "the function learns of its creation";
  // It lives in the calling icon's function picture, in the front layer, with the bounds asked.
  const int32_t context = int32_t(1 << 16 | 1);
  RECT bounds{};
  ASSERT_TRUE(icon_obj_bounds(context, kFunctionPictureKind, &bounds));
  EXPECT_EQ(bounds.left, 20);
  EXPECT_EQ(bounds.bottom, 70);
  uint8_t* picture = icon_obj_lock(context, kFunctionPictureKind);
  ASSERT_TRUE(picture);
  EXPECT_EQ(dm_flags(picture) & kDmLayerMask, kDmFront);
  dmlist_unlock(dmlist_global());

  // A request through 0x6002: the first argument reaches the function cut to 16 bits.
  EXPECT_EQ(eval("BoxRequest(" + std::to_string(id) + ", 99, 65539, 10)"), "23");
  // A changed rectangle is taken by the object itself, never passed to the function.
  EXPECT_EQ(eval("BoxRequest(" + std::to_string(id) + ", 28672, 2, 0)"), "0");
  EXPECT_EQ(eval("BoxLog()"), "99");
  EXPECT_EQ(eval("BoxRequest(999999, 99, 1, 1)"), "0") << "no such object";

  // The window requests reach the object by its name, case ignored.
  MemHandle got{};
  const auto& request = presentation_services().window_object_request;
  EXPECT_EQ(request(55, "box", "name", "", &got), 1);
  ASSERT_TRUE(got);
  EXPECT_STREQ(mem_addr_as<char>(got), "Box");
  mem_free_handle(got);
  EXPECT_EQ(request(54, "BOX", "colour", "65280", nullptr), 1);
  EXPECT_EQ(request(55, "Other", "name", "", &got), 0);
  EXPECT_FALSE(got);
  EXPECT_EQ(eval("BoxLog()"), "11 10") << "each request reaches the object once";

  // Erased by 0x6001 (the object stays until the display list lets it go); then no window
  // request finds it.
  EXPECT_EQ(eval("EraseBox(" + std::to_string(id) + ")"), "0");
  ASSERT_TRUE(icon_obj_lock(context, kFunctionPictureKind));
  const uint8_t* m = dmlist_find(dmlist_global(), uint32_t(id));
  EXPECT_TRUE(m && (dm_flags(m) & kDmErased));
  dmlist_unlock(dmlist_global());
  EXPECT_EQ(request(56, "Box", "", "", nullptr), 0);
  EXPECT_EQ(dll_object_bindings(), 1);
  // Whether the function picture is erased with its icon: 0x600A, for an icon that has one.
  EXPECT_EQ(send(0x600A, reinterpret_cast<void*>(intptr_t(1)), 0), 0);
  EXPECT_EQ(send(0x600A, reinterpret_cast<void*>(intptr_t(2)), 1), -1);
}

TEST_F(LibraryObjects, ObjectsAreRefusedWithoutLoadingAnything) {
  OpenPiece piece(desc_, "dllobj_", nullptr);
  ASSERT_TRUE(piece.ok());
  ASSERT_GT(std::stoi(eval("MakeBox(0, 0, 10, 0)")), 0);  // loads the declared library
  const int loaded = extfn_loaded_count();
  struct Case {
    const char* library;
    const char* function;
    const char* want;
  } cases[] = {
      {"extfn.u32", "ext_box_proc", ""},       // made
      {"/elsewhere/EXTFN.U32", "ext_box_proc", ""},  // the file name counts, case ignored
      {"extfn.u32", "ext_absent", "-1"},       // no such function
      {"extfn.u32", "", "-1"},                 // no function named
      {"", "ext_box_proc", "0"},               // no library named
      {"nosuch.u32", "ext_box_proc", "0"},     // declared but never loaded
      {"libc.so.6", "abort", "0"},             // not declared by the piece: never loaded
  };
  for (const Case& c : cases) {
    const std::string got = eval(std::string("MakeOther(\"") + c.library + "\", \"" + c.function + "\")");
    if (*c.want) EXPECT_EQ(got, c.want) << c.library << " " << c.function;
    else EXPECT_GT(std::stoi(got), 0) << c.library << " " << c.function;
  }
  EXPECT_EQ(extfn_loaded_count(), loaded) << "no message loads a library";

  // Records the object cannot take.
  Q5wCreateRecord r{};
  r.size = sizeof r;
  r.library = "extfn.u32";
  r.function = "ext_box_proc";
  char data[1025] = {};
  r.data = data;
  r.data_length = 1025;
  EXPECT_EQ(send(0x6000, &r), -3);
  r.data_length = -1;
  EXPECT_EQ(send(0x6000, &r), -2);
  r.data_length = 4;
  r.data = nullptr;
  EXPECT_EQ(send(0x6000, &r), -2);
  EXPECT_EQ(send(0x6000, nullptr), -2);
}

TEST_F(LibraryObjects, TheNameTakesItsRoom) {
  OpenPiece piece(desc_, "dllobj_", nullptr);
  ASSERT_TRUE(piece.ok());
  eval("MakeBox(0, 0, 10, 0)");
  const std::string long_name(300, 'n');
  struct Case {
    int32_t size;
    std::string name;
    uint16_t room;
    std::string kept;
  } cases[] = {
      {int32_t(sizeof(Q5wCreateRecord)), "Fives", 6, "Fives"},
      {int32_t(sizeof(Q5wCreateRecord)), "Four", 6, "Four"},
      {int32_t(offsetof(Q5wCreateRecord, name)), "Ignored", 2, ""},  // a record without the name field
      {int32_t(sizeof(Q5wCreateRecord)), long_name, 256, std::string(255, 'n')},
  };
  for (const Case& c : cases) {
    Q5wCreateRecord r{};
    r.size = c.size;
    r.library = "extfn.u32";
    r.function = "ext_box_proc";
    r.right = r.bottom = 5;
    r.name = c.name.c_str();
    const LRESULT id = send(0x6000, &r);
    ASSERT_GT(id, 0);
    uint8_t* picture = icon_obj_lock(int32_t(1 << 16 | 1), kFunctionPictureKind);
    ASSERT_TRUE(picture);
    uint8_t* m = dmlist_find(dmlist_global(), uint32_t(id));
    ASSERT_TRUE(m);
    EXPECT_EQ(le::u16(m + 128), c.room) << c.name.size();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 132)), c.kept);
    dmlist_unlock(dmlist_global());
  }
  // Without a name only the empty name matches a window request.
  EXPECT_EQ(presentation_services().window_object_request(56, "", "", "", nullptr), 1);
}

}  // namespace
