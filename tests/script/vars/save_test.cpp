// Saving and restoring the variable store: a list shared by two variables comes back as one
// container, symbols come back by name in a session that interned them in another order, saving
// leaves the live values as they were, and wrong tags and damaged blocks are refused.
#include <cstring>
#include <functional>

#include "vars_fixture.h"
#include "script/lang/symbols_bridge.h"

using namespace vtest;

namespace {

class SaveTest : public VarsTest {
 protected:
  // Save leaves its bookkeeping in var_resume and restore reads it from there, so a test can
  // damage a saved state between the two requests.
  int request(int code, int16_t tag) {
    ModuleRequest r{code, tag, var_resume};
    return var_module_handler(&r);
  }
  // Gives the raw symbol number, which get() hides behind the name; -1 means the variable does not
  // hold a symbol.
  int32_t symbol_of(int id) {
    ExprValue v;
    var_get(kPiece, id, 0, &v);
    return value_type(&v) == VT_SYMBOL ? value_int(&v) : -1;
  }
  // Live values: #beta in kSym, one list [1, "...", #alpha, [5]] in kList and kScore, a long
  // text in kName, a run-time variable.
  void fill() {
    // Interning alpha before beta fixes an order that the later session reverses, so numbers saved
    // as they stand would bring back the wrong names.
    symbol_from_name("alpha", 0);
    ExprValue sym;
    value_set_symbol(symbol_from_name("beta", 0), &sym);
    ASSERT_EQ(var_set(kPiece, kSym, 0, &sym), 1);
    ExprValue l, e, inner;
    list_value_new(VT_LIST, 0, nullptr, &l);
    value_set_int(1, &e);
    list_value_append(&l, &e);
    value_set_text(&e, "a text too long to stay inline");
    list_value_append(&l, &e);
    // Appending leaves the caller its own value, so the long text is released before e is used
    // again. The integers own nothing and can simply be overwritten. The inner list is released
    // for the same reason after it has been appended.
    value_free(&e);
    value_set_symbol(symbol_from_name("alpha", 0), &e);
    list_value_append(&l, &e);
    list_value_new(VT_LIST, 0, nullptr, &inner);
    value_set_int(5, &e);
    list_value_append(&inner, &e);
    list_value_append(&l, &inner);
    value_free(&inner);
    ExprValue l2;
    // The copy refers to the same container and adds a reference. The two var_set calls then take
    // one reference each, so neither l nor l2 is freed here.
    ASSERT_EQ(value_copy(&l2, &l), 0);
    ASSERT_EQ(var_set(kPiece, kList, 0, &l), 1);
    ASSERT_EQ(var_set(kPiece, kScore, 0, &l2), 1);
    set_text(kName, "another rather long text");
    runtime = dynvar_declare("counter", kPiece);
    ASSERT_EQ(var_set_number(kPiece, runtime, 0, 42), 1);
  }
  int runtime = 0;
};

TEST_F(SaveTest, SharedListsAndSymbolsSurviveAnotherInterningOrder) {
  fill();
  const std::string list_text = get(kList);
  const int32_t beta = symbol_of(kSym);
  ASSERT_EQ(request(kModSave, kVarModuleTag), 0);
  EXPECT_EQ(symbol_of(kSym), beta) << "saving leaves live symbol numbers alone";
  EXPECT_EQ(get(kList), list_text);
  // The store is released while the old dictionary still exists, because the symbol numbers in it
  // mean nothing without that dictionary.
  ASSERT_EQ(request(kModRelease, 0), 0);
  EXPECT_EQ(list_registry_live_count(), 0) << "a released store holds no container";

  symdict_term();  // a later session interns its symbols in another order
  EXPECT_EQ(symdict_create(), 0);
  for (const char* n : {"zeta", "beta", "gamma", "alpha"}) symbol_from_name(n, 0);
  ASSERT_EQ(request(kModRestore, kVarModuleTag), 0);

  EXPECT_EQ(get(kSym), "#beta");
  // Compared with the number in the new dictionary, not with the earlier one in beta, since the
  // restore has to translate by name.
  EXPECT_EQ(symbol_of(kSym), symbol_from_name("beta", 0));
  EXPECT_EQ(get(kList), list_text);
  EXPECT_EQ(get(kName), "another rather long text");
  ExprValue a, b;
  var_get(kPiece, kList, 0, &a);
  var_get(kPiece, kScore, 0, &b);
  EXPECT_EQ(value_list_number(&a), value_list_number(&b)) << "one container for both variables";
  // Two is the count for the two variables alone: the reads into a and b add no reference, and a
  // and b are therefore not freed.
  EXPECT_EQ(list_value_refcount(&a), 2);
  EXPECT_EQ(dynvar_find(kPiece, "counter"), runtime);
  EXPECT_EQ(get(runtime), "42");
  EXPECT_EQ(dynvar_declare("next one", kPiece), runtime + 1) << "the id counter is restored";
  // A second round trip from the restored store gives the same values again.
  ASSERT_EQ(request(kModSave, kVarModuleTag), 0);
  ASSERT_EQ(request(kModRestore, kVarModuleTag), 0);
  EXPECT_EQ(get(kList), list_text);
  EXPECT_EQ(get(kSym), "#beta");
}

TEST_F(SaveTest, WrongTagsAndDamagedBlocksAreRefused) {
  fill();
  ASSERT_EQ(request(kModSave, kVarModuleTag), 0);
  // A wrong tag is noticed before the live store is touched. The damaged blocks below end
  // differently: they give 5001 and leave no store at all.
  EXPECT_EQ(request(kModRestore, kTrackModuleTag), kErrFormatOld);
  EXPECT_EQ(get(kName), "another rather long text") << "a refused restore changes nothing";
  ModuleRequest t{kModRestore, kVarModuleTag, track_resume};
  EXPECT_EQ(track_module_handler(&t), kErrFormatOld);

  VarStoreState s;
  varstore_state_read(var_resume, &s);
  // Both halves of the saved state are copied, the resume bytes and the values block, because each
  // case below damages one of them and the next case needs them whole.
  uint8_t good[kVarResumeSize];
  std::memcpy(good, var_resume, sizeof good);
  MemHandle h = rec_block_read(uint16_t(s.values));
  ASSERT_TRUE(h);
  const auto* p = static_cast<const uint8_t*>(mem_addr(h));
  const std::vector<uint8_t> block(p, p + rec_dir_value(rec_id(kUserRecordsSlot, uint16_t(s.values)), 1));
  rec_release(rec_id(kUserRecordsSlot, uint16_t(s.values)), 0);
  // The out-of-order case swaps the first two 32-byte entries and needs at least that many.
  ASSERT_GE(s.entry_count, 2);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, uint8_t*)> damage;
  } cases[] = {
      {"count beyond the block", [](auto&, uint8_t* r) { le::put32(r + 28, 1000); }},
      {"negative count", [](auto&, uint8_t* r) { le::put32(r + 28, uint32_t(-1)); }},
      {"entries out of order", [](auto& b, uint8_t*) { std::swap_ranges(b.begin(), b.begin() + 32, b.begin() + 32); }},
      {"an id of no class", [](auto& b, uint8_t*) { le::put16(&b[4], 0); }},
      {"a container without its saved form", [](auto& b, uint8_t*) {
         // Walks the 32-byte entries and points each one whose type byte at offset 7 is a
         // container type to 999, for which no container was saved.
         for (size_t off = 0; off + 32 <= b.size(); off += 32)
           if (value_is_container_type(b[off + 7])) le::put32(&b[off + 8], 999);
       }},
      {"an id counter outside its class", [](auto&, uint8_t* r) { le::put16(r + 26, 5); }},
  };
  for (const auto& c : cases) {
    // Both halves start from the good copies again, so each refusal is due to this case's damage
    // and not to an earlier one.
    std::vector<uint8_t> b = block;
    std::memcpy(var_resume, good, sizeof good);
    c.damage(b, var_resume);
    MemHandle w = mem_handle_from_bytes(b.data(), uint32_t(b.size()));
    ASSERT_EQ(rec_block_write(uint16_t(s.values), w, uint32_t(b.size())), 0);
    rec_release(rec_id(kUserRecordsSlot, uint16_t(s.values)), 0);
    EXPECT_EQ(request(kModRestore, kVarModuleTag), 5001) << c.what;
    // The restore may fail after some containers have been built, and those must be released as
    // well.
    EXPECT_EQ(list_registry_live_count(), 0) << c.what << ": nothing left behind";
    EXPECT_EQ(get(kName), "") << c.what << ": no store after a failed restore";
  }
  // The untouched block still restores.
  MemHandle w = mem_handle_from_bytes(block.data(), uint32_t(block.size()));
  ASSERT_EQ(rec_block_write(uint16_t(s.values), w, uint32_t(block.size())), 0);
  rec_release(rec_id(kUserRecordsSlot, uint16_t(s.values)), 0);
  std::memcpy(var_resume, good, sizeof good);
  // Succeeding here shows that the refusals came from the damage, and that a failed restore does
  // not stand in the way of a later good one.
  EXPECT_EQ(request(kModRestore, kVarModuleTag), 0);
  EXPECT_EQ(get(kName), "another rather long text");
}

TEST_F(SaveTest, PurgeDeletesTheBlocksAndAFreshStartTakesNewOnes) {
  fill();
  ASSERT_EQ(request(kModSave, kVarModuleTag), 0);
  VarStoreState s;
  // The block numbers are read before the purge, so that the directory can be asked about each
  // block afterwards; a size of 0 means it is gone.
  varstore_state_read(var_resume, &s);
  ASSERT_EQ(request(kModPurge, 0), 0);
  EXPECT_EQ(list_registry_live_count(), 0);
  for (int16_t b : {s.values, s.containers, s.names, s.entry_text, s.event_values, s.preroll, s.history, s.array})
    EXPECT_EQ(rec_dir_value(rec_id(kUserRecordsSlot, uint16_t(b)), 1), 0u) << b;
  fresh();
  EXPECT_EQ(get(kName), "ab") << "back to the initial value";
  // fill() had already declared "counter", so getting the first run-time id again shows that the
  // names and the id counter both started over.
  EXPECT_EQ(dynvar_declare("counter", kPiece), kRuntimeFirst);
}

}  // namespace
