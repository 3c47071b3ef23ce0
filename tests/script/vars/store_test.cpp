// The variable store: ids by class, the run-time cap, reading and writing by kind, long texts in
// the user records, initial values (expressions evaluated with references and calls refused),
// run-time names with reference counts, the slots, ArrayGet/ArraySet and the changed maps.
#include <cstring>

#include "foundation/services.h"
#include "vars_fixture.h"

using namespace vtest;

namespace {

// User ids run from 1 to 8192, system ids from 8193 to 12288 and run-time ids from 12289 to 16383.
// The cases take both sides of each border; 0, negative ids and everything from 16384 up have no
// class.
TEST(VarClass, ByIdRange) {
  struct Case {
    int id, cls;
  } cases[] = {{0, kVarNone},        {1, kVarUser},        {8192, kVarUser},  {8193, kVarSystem}, {12288, kVarSystem},
               {12289, kVarRuntime}, {16383, kVarRuntime}, {16384, kVarNone}, {-1, kVarNone},     {40000, kVarNone}};
  for (const auto& c : cases) EXPECT_EQ(var_class(c.id), c.cls) << c.id;
}

// Each dynvar_declare of a known name adds a reference, while dynvar_find adds none. Two
// declarations make 2, the first release leaves 1, the third declaration makes 2 again, and the
// last two releases reach 0, where the name is forgotten.
TEST_F(VarsTest, RuntimeIdsStayInTheirClassAndCountReferences) {
  EXPECT_EQ(dynvar_declare("Alpha", kPiece), kRuntimeFirst);
  EXPECT_EQ(dynvar_declare("ALPHA", kPiece), kRuntimeFirst) << "one id per name, ignoring case";
  EXPECT_EQ(dynvar_find(kPiece, "alpha"), kRuntimeFirst);
  EXPECT_EQ(get(kRuntimeFirst), "0") << "declared, never assigned: the integer 0";
  char name[48];
  EXPECT_GT(var_name(kPiece, kRuntimeFirst, name, sizeof name), 0);
  EXPECT_STREQ(name, "Alpha");
  dynvar_release(kPiece, kRuntimeFirst);
  EXPECT_EQ(dynvar_declare("alpha", kPiece), kRuntimeFirst) << "still named after one release";
  dynvar_release(kPiece, kRuntimeFirst);
  dynvar_release(kPiece, kRuntimeFirst);
  EXPECT_EQ(dynvar_find(kPiece, "alpha"), 0);

  // Moves the id counter close to the end of the class, so that the cap is met after two
  // declarations instead of thousands.
  varstore_rt().next_runtime = kRuntimeLast - 1;
  EXPECT_EQ(dynvar_declare("b", kPiece), kRuntimeLast - 1);
  EXPECT_EQ(dynvar_declare("c", kPiece), kRuntimeLast);
  EXPECT_EQ(dynvar_declare("d", kPiece), 0) << "past 16383 no id of another class is handed out";
  EXPECT_EQ(dynvar_declare("e", kPiece), 0);
  // A known name is found before a new id is asked for, so names already declared keep working
  // once the ids have run out.
  EXPECT_EQ(dynvar_declare("c", kPiece), kRuntimeLast) << "known names still answer";
}

// The cases share one store and run in order, so a row sees what earlier rows wrote. The rows
// reading initial values therefore stand before the writes to the same variables, and the last row
// still gives 77 after kScore was set without an icon.
TEST_F(VarsTest, ReadsAndWritesByKindAndClass) {
  int rt = dynvar_declare("r", kPiece);
  struct Case {
    const char* what;
    int id;
    int32_t icon;
    const char* text;  // null: read only
    // The result expected from set_text, 1 when the text was stored. It is not looked at when text
    // is null.
    int stored;
    const char* reads;
  } cases[] = {
      {"initial integer", kScore, 0, nullptr, 0, "0"},
      {"initial text", kName, 0, nullptr, 0, "ab"},
      {"initial symbol", kSym, 0, nullptr, 0, "#done"},
      {"8 bytes stay inline", kName, 0, "1234567", 1, "1234567"},
      {"9 bytes go to a block", kName, 0, "12345678", 1, "12345678"},
      {"a long text", kScore, 0, "a rather long text for a block", 1, "a rather long text for a block"},
      {"an assigned empty text", rt, 0, "", 1, ""},
      {"no initial value: no entry", kNoInit, 0, "x", 0, ""},
      {"a deleted declaration", kDeleted, 0, "x", 0, ""},
      {"class 0", 16384, 0, "x", 0, ""},
      {"var@icon with an invalid icon", kScore, 0x10063, "x", 0, ""},
      {"var@icon from the icon's own initial values", kScore, 0x1000A, nullptr, 0, "77"},
  };
  for (const auto& c : cases) {
    if (c.text) {
      EXPECT_EQ(set_text(c.id, c.text, c.icon), c.stored) << c.what;
    }
    EXPECT_EQ(get(c.id, c.icon), c.reads) << c.what;
  }
  ExprValue v;
  EXPECT_EQ(var_get(kPiece, rt, 0, &v), 0) << "the empty text reads as 0";
  // The loop left "12345678" in kName: 8 characters and the terminator make 9 bytes, one more than
  // fits inline, so the value points into the user records.
  var_get(kPiece, kName, 0, &v);
  EXPECT_EQ(value_text_kind(&v), TS_USERREC);
  // Seven characters and the terminator are 8 bytes again, so a shorter text written over a block
  // brings the value back to the inline kind.
  set_text(kName, "1234567");
  var_get(kPiece, kName, 0, &v);
  EXPECT_EQ(value_text_kind(&v), TS_INLINE);
}

TEST_F(VarsTest, InitialExpressionsAreEvaluatedWithoutReferencesOrCalls) {
  // The separators set here differ from those of the fixture. The list text "[1, 2, 3]" must still
  // split at its commas into three items.
  locale_set_separators(',', '.', ';');  // the standard separators apply whatever the locale
  EXPECT_EQ(get(kList), "[1, 2, 3]");
  ExprValue v;
  var_get(kPiece, kList, 0, &v);
  EXPECT_EQ(value_type(&v), VT_LIST);
  EXPECT_EQ(list_value_count(&v), 3);
  EXPECT_EQ(get(kExprPi), "") << "a variable reference stops the evaluation";
  EXPECT_EQ(get(kExprRef), "");
  EXPECT_EQ(get(kExprCall), "") << "a function call stops the evaluation";
  // Calls the evaluator directly to see the error behind the empty texts above. Operators on
  // constants still work, so only names and calls are refused.
  struct Case {
    const char* text;
    int err;
  } cases[] = {{"Pi", kExprNoSuchVariable}, {"1 + Pi", kExprNoSuchVariable}, {"ArrayGet(1)", kExprNoSuchFunction},
               {"[1, 2] & 3", 0}, {"7 * 6", 0}};
  for (const auto& c : cases) {
    ExprValue out;
    int32_t pos = -1, len = -1;
    EXPECT_EQ(expr_eval_text(kPiece, c.text, 1, &out, &pos, &len, 1), c.err) << c.text;
    // Freed after failures too, because TearDown expects no container to be left alive.
    value_free(&out);
  }
}

// var_id_by_name ignores case, covers system names as well and answers 0 for a deleted entry, for
// a declaration without an initial value and for an unknown name.
TEST_F(VarsTest, DeclarationsByNameAndDisplayNames) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {{"SCORE", kScore}, {"pi expr", kExprPi}, {"%", 0}, {"noinit", 0}, {"NumEntry", 8193}, {"nothing", 0}};
  for (const auto& c : cases) EXPECT_EQ(var_id_by_name(kPiece, c.name), c.id) << c.name;
  EXPECT_EQ(var_find_decl(kPiece, "noinit"), kNoInit) << "declared, only without an initial value";
  // The highest declared id counts whatever the state of the lower ones; new declarations are
  // numbered from it.
  EXPECT_EQ(var_max_id(kPiece), kExprCall);
  // The earlier lookups ran before this load. The one after it has to give the same kind of answer
  // through the index, again ignoring case.
  EXPECT_EQ(varindex_load(1), 0);
  EXPECT_EQ(var_find_decl(kPiece, "Call Expr"), kExprCall) << "through the built index";
  varindex_drop(1);
  char buf[80];
  // With an icon the name is followed by @ and the icon's title in quotes. 0x1000A is icon 10 of
  // slot 1, titled "Calc" by the fixture.
  var_display_name(kPiece, 8260, 0x1000A, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "IconID@\"Calc\"");
  var_display_name(kPiece, kDeleted, 0, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "DeletedVariable");
}

// The fakes put the reader at icon 10, inside interaction 11 and decision 13, whose matched
// responses are 12 and 14. TearDown puts the real table back.
TEST_F(VarsTest, ScopeRuleOfSystemVariables) {
  EngineServices e = engine_services();
  e.current_interaction = [] { return int32_t(0x1000B); };
  e.current_decision = [] { return int32_t(0x1000D); };
  e.context_icon = [] { return int32_t(0x1000A); };
  e.matched_response = [](int32_t icon) { return icon == 0x1000B ? int32_t(0x1000C) : icon == 0x1000D ? int32_t(0x1000E) : 0; };
  services_install(e);
  // Rows with a context and icon 0 ask for the plain variable, rows with context 0 for
  // variable@icon. Kind 4, for example, turns interaction 0x1000B into its matched response
  // 0x1000C, but keeps 0x1000C when that is given itself. Kind 2 refuses 0x1000A, which is no
  // interaction, with 0, and 0x10063 is an icon the piece does not have.
  struct Case {
    int32_t context, icon;
    int index, kind;
    int32_t want;
  } cases[] = {
      {0x1000A, 0, 0, 1, 0x1000A},       {0x1000A, 0, 0, 2, 0x1000B},       {0x1000A, 0, 0, 3, 0x1000D},
      {0x1000C, 0, 0, 4, 0x1000C},       {0x1000C, 0, 12, 4, 0x1000C},      {0x1000A, 0, 0, 4, 0x1000C},
      {0x1000A, 0, 0, 5, 0x1000E},       {0x1000C, 0, 0, 6, 0x1000A},       {0x1000A, 0, 0, 7, 0},
      {0x1000A, 0, 0, 16, 0},            {0x1000A, 0, 0, 8, 0},             {0, 0x1000B, 0, 2, 0x1000B},
      {0, 0x1000A, 0, 2, 0},             {0, 0x1000B, 0, 4, 0x1000C},       {0, 0x1000C, 0, 4, 0x1000C},
      {0, 0x1000D, 0, 5, 0x1000E},       {0, 0x1000E, 0, 5, 0x1000E},       {0, 0x1000A, 0, 5, 0},
      {0, 0x10063, 0, 1, 0},             {0, 0x1000A, 0, 6, 0x1000A},       {0, 0x1000A, 0, 9, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sysvar_scope_icon(c.context, c.index, c.icon, c.kind), c.want) << c.context << " " << c.icon << " " << c.kind;
}

// New ids continue after the highest declared one, here 9, so the two additions get 10 and 11.
TEST_F(VarsTest, DeclarationsAddedToAnOpenPiece) {
  ExprValue init;
  value_set_text(&init, "a long initial text");
  int id = var_decl_add(1, "Added", &init);
  // The caller's value is freed before the variable is read, so the text read back below must come
  // from the declaration's own copy.
  value_free(&init);
  EXPECT_EQ(id, kExprCall + 1);
  EXPECT_EQ(var_id_by_name(kPiece, "added"), id);
  EXPECT_EQ(get(id), "a long initial text");
  value_set_int(4, &init);
  EXPECT_EQ(var_decl_add(1, "four", &init), id + 1);
  EXPECT_EQ(get(id + 1), "4");

  // A file without declarations gets its records made.
  RecordOpenRequest r;
  r.slot = 3;
  r.flags = kOpenWritable;
  r.kind = kKindPiece;
  ASSERT_EQ(rec_file_open(r), 0);
  PieceDescription d;
  d.root.title = "Empty";
  std::string err;
  ASSERT_EQ(piece_write_records(d, 3, &err), 0) << err;
  ASSERT_EQ(world_open(3), 0);
  // In a file with no names the ids start at 1, and a null initial value is stored as the integer
  // 0, as the read below shows.
  EXPECT_EQ(var_decl_add(3, "first", nullptr), 1);
  EXPECT_EQ(var_decl_add(3, "second", nullptr), 2);
  EXPECT_EQ(var_find_decl(0x30000, "SECOND"), 2);
  ExprValue v;
  EXPECT_EQ(var_initial_get(0x30000, 1, &v), 1);
  EXPECT_EQ(text_of(&v), "0");
  // The nodes of slot 3 are released before its record file is closed, the same order as in the
  // fixture's TearDown.
  world_release(3);
  (void)rec_file_close(3);
}

TEST_F(VarsTest, SlotsAndArrayFunctions) {
  EXPECT_EQ(entry_text_set(12, "typed text"), 1);
  uint16_t len = 0;
  // A successful lock is paired with an unlock of the same slot and pointer. Slot 13 was never
  // filled and gives null, so there is nothing to unlock.
  const char* p = textslot_lock(12, &len);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "typed text");
  textslot_unlock(12, p);
  EXPECT_EQ(textslot_lock(13, &len), nullptr);

  // Valid indexes run from 0 to 2500. One past either end, both ArraySet and ArrayGet give the
  // empty text and store nothing.
  struct Case {
    int32_t index;
    const char* value;
    const char* result;
  } cases[] = {{0, "a", "a"}, {2500, "a long value in a block", "a long value in a block"}, {2501, "x", ""}, {-1, "x", ""}};
  for (const auto& c : cases) {
    ExprValue args[2], r;
    value_set_int(c.index, &args[0]);
    value_set_text(&args[1], c.value);
    fn_array_set(2, args, &r);
    EXPECT_EQ(text_of(&r), c.result) << c.index;
    value_free(&r);
    // The argument and the result are both freed before the read, so ArrayGet has to answer from
    // the slot's own copy of the text.
    value_free(&args[1]);
    fn_array_get(1, args, &r);
    EXPECT_EQ(text_of(&r), c.result) << c.index;
    value_free(&r);
  }
  ExprValue list, got;
  list_value_new(VT_LIST, 0, nullptr, &list);
  EXPECT_EQ(valslot_put(40, &list), 1);
  EXPECT_EQ(list_value_refcount(&list), 2) << "the slot holds a reference of its own";
  // Dropping the caller's reference takes the count from 2 to 1; the slot's own reference keeps
  // the list alive for the read.
  value_free(&list);
  EXPECT_EQ(valslot_get(40, &got), 1);
  EXPECT_EQ(value_type(&got), VT_LIST);
}

// Puts a block text, a run-time name and a container into the store, because each is held in a
// different way and the reset has to give back all three.
TEST_F(VarsTest, InitializeStartsTheStoreAfresh) {
  set_text(kName, "a long text in a block");
  int rt = dynvar_declare("temp", kPiece);
  ExprValue list;
  list_value_new(VT_LIST, 0, nullptr, &list);
  // Unlike the list given to valslot_put, this one is not freed by the caller: the store is left
  // holding it, and the live count must fall to 0 with the reset.
  ASSERT_EQ(var_set(kPiece, kScore, 0, &list), 1);
  ASSERT_EQ(var_reset_all(), 0);
  EXPECT_EQ(get(kName), "ab");
  EXPECT_EQ(get(kScore), "0");
  EXPECT_EQ(dynvar_find(kPiece, "temp"), 0);
  EXPECT_EQ(dynvar_declare("temp", kPiece), rt) << "the id counter starts again";
  EXPECT_EQ(list_registry_live_count(), 0);
  EXPECT_TRUE(varchg_test(kName)) << "every variable that had a value is reported changed";
}

TEST_F(VarsTest, InitializeClearsTheTimeOutTarget) {
  // Static, because the fake below captures nothing and could not reach an ordinary local
  // variable.
  static int32_t target;
  target = 77;
  const EngineServices saved = engine_services();
  EngineServices e = saved;
  e.timeout_set_target = [](int32_t icon) { target = icon; };
  services_install(e);
  EXPECT_EQ(var_reset_all(), 0);
  services_install(saved);
  EXPECT_EQ(target, 0);
}

TEST_F(VarsTest, ChangesAreMarkedOnlyWhileWatchesNeedThem) {
  set_text(kName, "a");
  EXPECT_FALSE(varchg_any()) << "no watch asks for variable changes";
  EngineServices s = engine_services();
  // Builds a property of 22 bytes, a 12-byte head and one 10-byte entry. The mask at 8 has bit 1
  // set for kind 1, the entry's kind stands at 12 and the variable id at 14.
  s.dependency_property = [](int32_t, int, MemHandle* out) {
    uint8_t p[22] = {};
    le::put32(p + 8, 1u << 1);
    le::put16(p + 12, 1);
    le::put32(p + 14, kName);
    *out = mem_handle_from_bytes(p, sizeof p);
    return 1;
  };
  services_install(s);
  ASSERT_EQ(track_watch_property(2, 0x1000A, 1000, 0, 0), 1);
  // Differs from the "a" written before the watch existed, so this is the first change that can be
  // marked, and only for kName.
  set_text(kName, "b");
  EXPECT_TRUE(varchg_any());
  EXPECT_TRUE(varchg_test(kName));
  EXPECT_FALSE(varchg_test(kScore));
  varchg_clear();
  EXPECT_FALSE(varchg_test(kName));
}

}  // namespace

namespace {

// A library in slot 2 declaring "score" (the piece has it) and "shared" (the piece has not).
class LibraryTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    RecordOpenRequest r;
    r.slot = 2;
    r.flags = kOpenWritable;
    r.kind = kKindLibrary;
    ASSERT_EQ(rec_file_open(r), 0);
    PieceDescription d;
    d.library = true;
    d.root.type = 6;
    d.root.title = "Lib";
    d.records = {{2, 63, tag_body({{1, str("Score")}, {2, str("shared")}})},
                 {3, 63, tag_body({{1, stored_int(0)}, {2, stored_int(31)}})}};
    d.index_words = {{kIdxVarNames, 2}, {kIdxVarInitials, 3}};
    std::string err;
    ASSERT_EQ(piece_write_records(d, 2, &err), 0) << err;
    ASSERT_EQ(world_open(2), 0);
    world_set_library(2, 1);
  }
  // Slot 2 goes first, because the base TearDown shuts down the node and record tables that it
  // lives in.
  void TearDown() override {
    world_release(2);
    (void)rec_file_close(2);
    VarsTest::TearDown();
  }
};

// Ids of a library mean nothing in the piece: id 2 is "shared" here but "name" there, so binding
// goes by name, ignoring case. Reading the unbound "shared" is enough to create the run-time
// variable.
TEST_F(LibraryTest, LibraryVariablesBindToThePieceByName) {
  constexpr int32_t kLib = 0x20000;
  ASSERT_EQ(var_set_number(kLib, 1, 0, 5), 1);
  EXPECT_EQ(get(kScore), "5") << "the library's Score is the piece's score";
  ExprValue v;
  var_get(kLib, 2, 0, &v);
  EXPECT_EQ(text_of(&v), "31") << "created as a run-time variable with the library's initial value";
  EXPECT_EQ(dynvar_find(kPiece, "shared"), kRuntimeFirst);
  ASSERT_EQ(var_set_number(kLib, 2, 0, 8), 1);
  EXPECT_EQ(get(kRuntimeFirst), "8");
  EXPECT_EQ(var_id_translate(kLib, 1, 1), kScore);
  // "shared" translates to 0 although its run-time variable exists by now, since the piece does
  // not declare it.
  EXPECT_EQ(var_id_translate(kLib, 2, 1), 0);
}

}  // namespace
