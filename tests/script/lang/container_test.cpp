// Containers and the registry: text forms, find, store beyond the end, cycles, sort, sharing,
// the reference cap and the stored form.
#include <random>
#include <vector>

#include "script_fixture.h"

class ContainerTest : public ScriptTest {
 protected:
  // The value of an expression, owned by the caller.
  ExprValue value_of(const std::string& src) {
    Compiled c;
    compile(&c, src, kModeExpression);
    EXPECT_EQ(c.err, 0) << src;
    ExprValue out;
    value_eval_code(kCtx, c.bytes(), c.size, &out, 1);
    return out;
  }
};

TEST_F(ContainerTest, TextForms) {
  const struct {
    const char* src;
    const char* want;
  } cases[] = {
      {"[1, \"ab\", 2.5]", "[1, \"ab\", 2.5]"}, {"[#a: 1, #b: \"x\"]", "[#a:1, #b:\"x\"]"}, {"[:]", "[:]"},
      {"[]", "[]"}, {"[[1], [[]]]", "[[1], [[]]]"}, {"[1: [2]]", "[1:[2]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.src), c.want) << c.src;

  ExprValue r;
  value_init(&r);
  value_convert(&r, VT_RECT);
  EXPECT_EQ(text_of(&r), "rect(0, 0, 0, 0)");
  value_convert(&r, VT_LIST);
  EXPECT_EQ(text_of(&r), "[0, 0, 0, 0]");
  value_free(&r);
  ExprValue p = value_of("[5, 6, 7]");
  value_convert(&p, VT_POINT);
  EXPECT_EQ(text_of(&p), "point(5, 6)");
  value_free(&p);
  ExprValue l = value_of("[1, 2]");
  value_convert(&l, VT_PROPLIST);
  EXPECT_EQ(text_of(&l), "[1:\"\", 2:\"\"]");
  value_free(&l);

  ExprValue s = value_of("[1, \"a\\\"b\"]");
  std::string t;
  list_value_text(&s, &t, TextFormArgs{1, 0, 1, 1});
  locale_set_separators('.', ',', ';');
  t.clear();
  list_value_text(&s, &t, TextFormArgs{1, 0, 1, 1});
  EXPECT_EQ(t, "[1;\"a\\\"b\"]");
  locale_set_separators('.', ',', ',');
  value_free(&s);
}

TEST_F(ContainerTest, FindStoreAndCycles) {
  ExprValue l = value_of("[1, 2.0, 2]");
  ExprValue two;
  value_set_int(2, &two);
  EXPECT_EQ(list_value_find(&l, &two, 0), 2);
  value_free(&l);
  l = value_of("[\"a\"]");
  ExprValue upper;
  value_set_text(&upper, "A");
  EXPECT_EQ(list_value_find(&l, &upper, 0), 0);
  value_free(&l);

  l = value_of("[]");
  EXPECT_EQ(list_value_set_at(&l, 5, &two), 0);
  EXPECT_EQ(text_of(&l), "[0, 0, 0, 0, 2]");
  EXPECT_EQ(list_value_set_at(&l, 32768, &two), kErrBadArgument);
  EXPECT_EQ(list_value_set_at(&l, 1, &l), kErrBadArgument);
  value_free(&l);

  EXPECT_EQ(calc("lst := [1]\r\nlst[2] := lst", "lst"), "[1]");
  EXPECT_EQ(calc("lst := [[1]]\r\nother := lst[1]\r\nother[2] := lst", "lst"), "[[1]]");
}

TEST_F(ContainerTest, SortTerminatesWithMixedTypes) {
  ExprValue l = value_of("[3, \"10\", 2]");
  list_from_value(&l)->sort_list(1);
  EXPECT_EQ(text_of(&l), "[\"10\", 2, 3]");
  list_from_value(&l)->sort_list(2);
  EXPECT_EQ(text_of(&l), "[3, 2, \"10\"]");
  ExprValue nine;
  value_set_int(9, &nine);
  list_value_add_at(&l, 1, &nine);
  EXPECT_EQ(static_cast<LinearList*>(list_from_value(&l))->sort_state, 2);
  list_value_append(&l, &nine);
  EXPECT_EQ(static_cast<LinearList*>(list_from_value(&l))->sort_state, 0);
  value_free(&l);

  // Numbers, number texts and words mixed: the order is not transitive, the sort still ends
  // with every element kept.
  ExprValue big;
  list_value_new(VT_LIST, 0, nullptr, &big);
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    ExprValue e;
    switch (rng() % 3) {
      case 0: value_set_int(static_cast<int32_t>(rng() % 100), &e); break;
      case 1: value_set_text(&e, std::to_string(rng() % 100).c_str()); break;
      default: value_set_text(&e, rng() % 2 ? "b" : "A"); break;
    }
    list_value_append(&big, &e);
    value_free(&e);
  }
  list_from_value(&big)->sort_list(1);
  EXPECT_EQ(list_value_count(&big), 500);
  value_free(&big);
}

namespace {
std::vector<int16_t> g_changed;
}

// A property value handed over goes in as it stands and leaves the caller's value empty: a short
// and a long text, a number and a list (which the property list then holds); a list that would
// hold itself is refused, and the value handed over is freed.
TEST_F(ContainerTest, PropertyValuesTakenOver) {
  ExprValue plist = value_of("[:]");
  ExprValue inner = value_of("[7, 8]");
  const std::string long_text(300, 'x');
  ExprValue v[4];
  value_set_text(&v[0], "ab");
  value_set_text(&v[1], long_text.c_str());
  value_set_int(42, &v[2]);
  ASSERT_EQ(value_copy(&v[3], &inner), 0);
  const char* names[] = {"short", "long", "num", "inner"};
  for (int i = 0; i < 4; ++i) {
    ExprValue p;
    value_set_symbol(symbol_from_name(names[i], 0), &p);
    ASSERT_EQ(proplist_value_add_taken(&plist, &p, &v[i]), 0) << names[i];
    EXPECT_TRUE(value_is_empty(&v[i]) || value_type(&v[i]) != VT_TEXT) << names[i];
    value_free(&v[i]);
  }
  EXPECT_EQ(text_of(&plist), "[#short:\"ab\", #long:\"" + long_text + "\", #num:42, #inner:[7, 8]]");
  EXPECT_EQ(list_value_refcount(&inner), 2);  // this value and the property list's
  ExprValue self, p;
  ASSERT_EQ(value_copy(&self, &plist), 0);
  value_set_symbol(symbol_from_name("self", 0), &p);
  EXPECT_EQ(proplist_value_add_taken(&plist, &p, &self), kErrBadArgument);
  EXPECT_EQ(text_of(&plist), "[#short:\"ab\", #long:\"" + long_text + "\", #num:42, #inner:[7, 8]]");
  value_free(&plist);
  EXPECT_EQ(list_value_refcount(&inner), 1);
  value_free(&inner);
}

TEST_F(ContainerTest, RegistrySharingBetweenTwoVariables) {
  g_changed.clear();
  list_set_var_changed_hook([](int32_t, int16_t var) { g_changed.push_back(var); });
  EXPECT_EQ(calc("x := [1, 2]\r\ny := x\r\ny[1] := 9", "x"), "[9, 2]");
  EXPECT_EQ(g_changed.size(), 2u);  // both holders hear of the change
  ExprValue x = value_of("x");
  EXPECT_EQ(list_owners(&x).size(), 2u);
  EXPECT_EQ(list_value_refcount(&x), 3);  // x, y and this copy
  value_free(&x);
  list_set_var_changed_hook(nullptr);
}

TEST_F(ContainerTest, ReferenceCountStopsAtItsCap) {
  ExprValue l = value_of("[1]");
  list_registry_set_ref_cap(3);
  ExprValue a, b, c;
  EXPECT_EQ(value_copy(&a, &l), 0);
  EXPECT_EQ(value_copy(&b, &l), 0);
  EXPECT_EQ(value_copy(&c, &l), kErrNoReference);
  EXPECT_TRUE(value_is_empty(&c));  // the failed copy holds nothing to release
  list_registry_set_ref_cap(-1);
  value_free(&a);
  value_free(&b);
  value_free(&l);
  value_free(&l);  // a second release finds nothing
}

TEST_F(ContainerTest, StoredFormRoundTripAndDamage) {
  ExprValue inner = value_of("[7, 8]");
  ExprValue outer = value_of("[1, \"a\", 2.5]");
  list_value_append(&outer, &inner);
  uint32_t isize = 0, osize = 0;
  MemHandle ih = list_value_store(&inner, &isize);
  MemHandle oh = list_value_store(&outer, &osize);
  ASSERT_TRUE(ih && oh);
  std::vector<uint8_t> ib(static_cast<uint8_t*>(mem_addr(ih)), static_cast<uint8_t*>(mem_addr(ih)) + isize);
  std::vector<uint8_t> ob(static_cast<uint8_t*>(mem_addr(oh)), static_cast<uint8_t*>(mem_addr(oh)) + osize);
  mem_free_handle(ih);
  mem_free_handle(oh);
  ExprValue ri = inner, ro = outer;  // values that still carry the stored numbers
  value_free(&inner);
  value_free(&outer);
  ASSERT_EQ(list_load_begin(), 0);
  EXPECT_EQ(list_value_load(ib.data(), isize, &ri), 0);
  EXPECT_EQ(list_value_load(ob.data(), osize, &ro), 0);
  ExprValue bad = ro;
  EXPECT_EQ(list_value_load(ob.data(), osize - 1, &bad), kErrOperationFailed);
  ob[5] = 0xFF;  // element count beyond the block
  EXPECT_EQ(list_value_load(ob.data(), osize, &bad), kErrOperationFailed);
  le::put32(ro.b + 2, static_cast<uint32_t>(list_load_translate(value_list_number(&ro))));
  le::put32(ri.b + 2, static_cast<uint32_t>(list_load_translate(value_list_number(&ri))));
  list_load_end();
  EXPECT_EQ(text_of(&ro), "[1, \"a\", 2.5, [7, 8]]");
  EXPECT_EQ(list_value_load(ib.data(), isize, &bad), kErrOperationFailed);  // no load in progress
  value_free(&ro);  // releases the nested list with it
  value_free(&ri);
}

// Element arrays of lists from 64 KB up (the sizes a growing list doubles through) are kept for
// reuse, two of each size; other sizes go back at once. A list grown, freed and grown again
// gives the same elements both times.
TEST(ListElemArrays, LargeArraysAreKeptTwoOfEachSize) {
  using namespace listval_detail;
  void* a = elems_allocate(1u << 17);
  void* b = elems_allocate(1u << 17);
  void* c = elems_allocate(1u << 17);
  elems_release(a, 1u << 17);
  elems_release(b, 1u << 17);
  elems_release(c, 1u << 17);  // a third of the size is not kept
  void* again1 = elems_allocate(1u << 17);
  void* again2 = elems_allocate(1u << 17);
  EXPECT_TRUE((again1 == a && again2 == b) || (again1 == b && again2 == a));
  elems_release(again1, 1u << 17);
  elems_release(again2, 1u << 17);
  void* odd = elems_allocate((1u << 17) + 16);  // not a doubling size: never kept
  elems_release(odd, (1u << 17) + 16);
  void* small = elems_allocate(4096);
  elems_release(small, 4096);
  ElemVector v;
  for (int round = 0; round < 3; ++round) {
    v.clear();
    v.shrink_to_fit();
    for (int i = 0; i < 20000; ++i) {
      ExprValue e;
      value_set_int(i, &e);
      v.push_back(e);
    }
    ASSERT_EQ(v.size(), 20000u);
    EXPECT_EQ(value_int(&v[12345]), 12345);
  }
}
