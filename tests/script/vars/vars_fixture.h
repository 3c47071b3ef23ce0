// Shared set-up of the variable tests: the record tables, memory-only user records, a piece in
// slot 1 with a handful of declared variables, and the variable and watch modules started fresh.
#pragma once

#include <gtest/gtest.h>

#include "../support/value_text.h"

#include <string>
#include <vector>

#include "script/vars/varstore.h"  // first: it keeps the array and record headers apart
#include "foundation/services.h"
#include "foundation/taglist.h"
#include "foundation/locale.h"
#include "script/lang/expr.h"
#include "script/lang/listval.h"
#include "script/lang/symdict.h"
#include "script/functions/sysfn.h"
#include "script/vars/track.h"
#include "script/vars/uservar.h"
#include "script/vars/var_module.h"
#include "script/vars/varsave.h"
#include "storage/files/fsp.h"
#include "build/piecebuild.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/records/urec.h"
#include "storage/nodes/world.h"

namespace vtest {

// The upper half of an icon id is the file slot and the lower half the icon number: slot 1 here,
// so icon 10 of the piece is 0x1000A.
inline constexpr int32_t kPiece = 0x10000;
// These values are also the tags under which the names and the initial values are filed in SetUp.
enum : int { kScore = 1, kName = 2, kList = 3, kDeleted = 4, kExprPi = 5, kSym = 6, kNoInit = 7, kExprRef = 8,
             kExprCall = 9 };

inline std::vector<uint8_t> tag_body(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& fields) {
  MemHandle h = taglist_new();
  for (const auto& [tag, data] : fields) EXPECT_TRUE(taglist_set(h, tag, data.data(), uint16_t(data.size())));
  const auto* p = static_cast<const uint8_t*>(mem_addr(h));
  // Copies only the bytes the list uses, since the handle may be larger, and does so before the
  // handle is freed.
  std::vector<uint8_t> out(p, p + taglist_size(p, mem_handle_size(h)));
  taglist_free(h);
  return out;
}
// The terminating zero is part of the stored bytes.
inline std::vector<uint8_t> str(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); }
// A stored value: type, then an inline text or an integer.
inline std::vector<uint8_t> stored_inline(int type, const char* text) {
  // The type stands at 1, the length with its terminator at 4 and the text from 8 on. With 16
  // bytes in all, the text may have at most 7 characters.
  std::vector<uint8_t> v(16, 0);
  v[1] = uint8_t(type);
  le::put32(&v[4], uint32_t(std::strlen(text) + 1));
  std::memcpy(&v[8], text, std::strlen(text) + 1);
  return v;
}
// The text itself lies in another record, and size has to count its terminator: "[1, 2, 3]" has 9
// characters and is given as 10.
inline std::vector<uint8_t> stored_record(int type, uint16_t record, uint32_t size) {
  std::vector<uint8_t> v(16, 0);
  v[1] = uint8_t(type);
  v[2] = TS_RECORD;
  le::put32(&v[4], size);
  le::put16(&v[8], record);
  return v;
}
inline std::vector<uint8_t> stored_int(int32_t n) {
  std::vector<uint8_t> v(16, 0);
  v[1] = VT_INT;
  // An integer starts at offset 2, where the text forms keep the storage kind.
  le::put32(&v[2], uint32_t(n));
  return v;
}

inline std::string text_of(const ExprValue* v) {
  return value_text_form(v);
}

class VarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_engine_ = engine_services();
    // Created by the first test that needs it and kept for the later ones; TearDown does not
    // remove it.
    if (!fsp_manager_exists()) {
      ASSERT_TRUE(fsp_manager_create());
    }
    record_tables_alloc();
    world_init();
    locale_set_separators('.', ',', ',');
    EXPECT_EQ(symdict_create(), 0);
    list_registry_init();
    sysfn_table_build();
    varstore_functions_install();
    ASSERT_EQ(urec_open(nullptr), 0);
    RecordOpenRequest r;
    r.slot = 1;
    r.flags = kOpenWritable;
    r.kind = kKindPiece;
    ASSERT_EQ(rec_file_open(r), 0);
    PieceDescription d;
    d.root.type = 6;
    d.root.title = "Root";
    PieceIcon a;
    a.number = 10;
    a.type = 8;
    a.title = "Calc";
    a.props = {{kPropIconInitials, tag_body({{kScore, stored_int(77)}})}};
    PieceIcon inter, resp, dec, path;
    inter.number = 11, inter.type = 4, inter.title = "Ask";
    resp.number = 12, resp.type = 8, resp.title = "Yes";
    dec.number = 13, dec.type = 5, dec.title = "Choose";
    path.number = 14, path.type = 6, path.title = "Path";
    // The children are filled in before the icons are copied into the root; a child added
    // afterwards would be missing from the piece.
    inter.children = {resp};
    dec.children = {path};
    d.root.children = {a, inter, dec};
    // Record 2 holds the names and record 3 the initial values, with kNoInit left out of the
    // second on purpose. Records 4 to 6 hold the expression texts that record 3 refers to by
    // number.
    d.records = {
        {2, 63, tag_body({{kScore, str("score")}, {kName, str("name")}, {kList, str("lst")}, {kDeleted, str("%")},
                          {kExprPi, str("pi expr")}, {kSym, str("sym")}, {kNoInit, str("noinit")},
                          {kExprRef, str("ref expr")}, {kExprCall, str("call expr")}})},
        {3, 63, tag_body({{kScore, stored_int(0)}, {kName, stored_inline(0, "ab")},
                          {kList, stored_record(kInitialExpression, 4, 10)}, {kDeleted, stored_int(1)},
                          {kExprPi, stored_inline(kInitialExpression, "Pi")}, {kSym, stored_inline(kInitialSymbol, "done")},
                          {kExprRef, stored_record(kInitialExpression, 5, 7)},
                          {kExprCall, stored_record(kInitialExpression, 6, 12)}})},
        {4, 63, str("[1, 2, 3]")},
        {5, 63, str("Pi + 1")},
        {6, 63, str("ArrayGet(1)")},
    };
    // Tells the piece which records hold the names and the initial values; the numbers have to
    // agree with the records above.
    d.index_words = {{kIdxVarNames, 2}, {kIdxVarInitials, 3}};
    std::string err;
    ASSERT_EQ(piece_write_records(d, 1, &err), 0) << err;
    ASSERT_EQ(world_open(1), 0);
    vars_set_current_piece_slot(1);
    fresh();
  }
  // The engine table goes back first, so that no fake of a test is called during the shutdown. The
  // modules are purged while the piece is still open.
  void TearDown() override {
    restore_engine();
    ModuleRequest p{kModPurge, 0, nullptr};
    var_module_handler(&p);
    track_module_handler(&p);
    world_release(1);
    (void)rec_file_close(1);
    urec_close();
    rec_files_close_all();
    world_term();
    // Checked after everything that can hold a container has been purged, and before the registry
    // that counts them is freed.
    EXPECT_EQ(list_registry_live_count(), 0) << "containers leaked";
    list_registry_free();
    symdict_term();
  }
  // Tests install engine fakes over a copy of the table; this puts the table back.
  void restore_engine() { services_install(saved_engine_); }
  EngineServices saved_engine_;
  // Starts both modules with empty state. Each handler writes its tag into the request, and a
  // later restore has to present the same one.
  void fresh() {
    ModuleRequest f{kModFresh, 0, var_resume};
    ASSERT_EQ(var_module_handler(&f), 0);
    EXPECT_EQ(f.tag, kVarModuleTag);
    ModuleRequest t{kModFresh, 0, track_resume};
    ASSERT_EQ(track_module_handler(&t), 0);
    EXPECT_EQ(t.tag, kTrackModuleTag);
  }
  int set_text(int id, const char* t, int32_t icon = 0) { return var_set_text(kPiece, id, icon, t); }
  // The result of var_get is ignored, so a variable that cannot be read shows up as an empty text.
  std::string get(int id, int32_t icon = 0) {
    ExprValue v;
    var_get(kPiece, id, icon, &v);
    return text_of(&v);
  }
  // Members rather than locals, because a save writes here and a later restore in the same test
  // reads it back.
  uint8_t var_resume[kVarResumeSize] = {};
  uint8_t track_resume[kTrackResumeSize] = {};
};

}  // namespace vtest
