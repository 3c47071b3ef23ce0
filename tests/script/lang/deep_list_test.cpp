// Lists nested deeply or shared widely: inserting still refuses a list into itself at any
// depth, and freeing a list nested thousands deep takes no more stack than a flat one.
#include <pthread.h>

#include "script_fixture.h"

namespace {

class DeepListTest : public ScriptTest {};

// `depth` lists, each holding the one before: [[[...[]...]]].
ExprValue nested(int depth) {
  ExprValue l;
  value_init(&l);
  value_convert(&l, VT_LIST);
  for (int i = 0; i < depth; ++i) {
    ExprValue outer;
    value_init(&outer);
    value_convert(&outer, VT_LIST);
    EXPECT_EQ(list_value_append(&outer, &l), 0);
    value_free(&l);
    l = outer;
  }
  return l;
}

void* free_value(void* v) {
  value_free(static_cast<ExprValue*>(v));
  return nullptr;
}

TEST_F(DeepListTest, ADeepListIsFreedWithoutDeepRecursion) {
  ExprValue l = nested(1500);
  // A stack far smaller than the recursion over 1500 levels would need.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, free_value, &l), 0);
  ASSERT_EQ(pthread_join(t, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(list_registry_live_count(), 0);
}

TEST_F(DeepListTest, ContainmentIsFoundAtAnyDepthAndThroughSharedLists) {
  // The innermost list, reached through 500 levels, may not take the outermost.
  EXPECT_EQ(calc("lst := []\r\nother := lst\r\nrepeat with i := 1 to 500\r\nlst := [lst]\r\nend repeat\r\n"
                 "AddLinear(other, lst)\r\ns := ListCount(other)",
                 "s"),
            "0");
  // One list shared by every element of a wide list is walked once; a list beside them may be
  // added, the wide list itself may not.
  EXPECT_EQ(calc("other := [1]\r\nlst := []\r\nrepeat with i := 1 to 2000\r\nAddLinear(lst, other)\r\nend repeat\r\n"
                 "x := [lst, lst]\r\nAddLinear(x, [2])\r\nAddLinear(other, x)\r\ns := ListCount(x) ^ \" \" ^ ListCount(other)",
                 "s"),
            "3 1");
  EXPECT_EQ(calc("lst := []\r\nother := 0", "lst"), "[]");
}

}  // namespace
