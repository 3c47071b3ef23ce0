// Compiled-in resources: the string table, the message catalogue layout, the version resource.
#include "platform/win32/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/memory.h"

namespace {

TEST(Resources, LoadStringCopiesAtMostSizeMinusOne) {
  HINSTANCE self = platform_program_instance();
  char buf[32];
  struct Case {
    UINT id;
    int size;
    const char* expected;
    int result;
  };
  const Case cases[] = {
      {7, 32, "E", 1},
      {1473, 32, "q5r", 3},
      {7052, 32, "unknown error (%d)", 18},
      {7052, 8, "unknown", 7},  // cut to size - 1
      {7052, 1, "", 0},
      {65000, 32, "", 0},       // missing
  };
  for (const Case& c : cases) {
    // Filling the buffer with 'x' leaves no zero in it, so EXPECT_STREQ can pass only if the call
    // wrote its own terminator. That matters most for the missing id 65000, where the terminator
    // is all there is to write.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadStringA(self, c.id, buf, c.size), c.result) << c.id;
    EXPECT_STREQ(buf, c.expected) << c.id;
  }
  EXPECT_EQ(LoadStringA(HINSTANCE(), 7, buf, 32), 1);  // null means the program
  // The mark shows that a size of 0 writes nothing, not even the terminator that a size of 1 still
  // gets.
  buf[0] = 'x';
  EXPECT_EQ(LoadStringA(self, 7, buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(LoadStringA(HINSTANCE(0x1234), 7, buf, 32), 0);  // another module has none
}

TEST(Resources, VersionResourceIs22) {
  HRSRC r = FindResourceA(HMODULE(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(260));
  ASSERT_TRUE(r);
  // A name made of '#' and decimal digits is the same id as the integer form and must give the
  // same handle. "#x1" below is not decimal and finds nothing.
  EXPECT_EQ(FindResourceA(HMODULE(), "#1", "#260"), r);
  ASSERT_EQ(SizeofResource(HMODULE(), r), 4u);
  HGLOBAL h = LoadResource(HMODULE(), r);
  ASSERT_TRUE(h);
  auto* p = static_cast<const unsigned char*>(LockResource(h));
  ASSERT_NE(p, nullptr);
  // The bytes are stored low byte first: 22, 0, 0, 0 gives 22. The cast keeps a high top byte from
  // being shifted into the sign bit of an int.
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24, 22u);
  EXPECT_EQ(GlobalSize(h), 0u);  // not a memory block
  FreeResource(h);
  EXPECT_FALSE(FindResourceA(HMODULE(), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(260)));
  EXPECT_FALSE(FindResourceA(HMODULE(), "#x1", "#260"));
  EXPECT_FALSE(LockResource(HGLOBAL(0x80000000u | 0xFFFFFu)));  // forged
}

TEST(Resources, MessageKeepsItsCatalogueLayout) {
  HRSRC r = FindResourceA(HMODULE(), MAKEINTRESOURCEA(207), MAKEINTRESOURCEA(256));
  ASSERT_TRUE(r);
  auto* p = static_cast<const char*>(LockResource(LoadResource(HMODULE(), r)));
  DWORD n = SizeofResource(HMODULE(), r);
  // The explicit length 2 keeps the zero byte, since a plain literal would end after \x02. The
  // third text is empty, so only its terminator stands between "&Quit" and the message.
  const std::string expected = std::string("\x02\x00", 2) + "Continue" + '\0' + "&Quit" + '\0' + '\0' +
                               "A serious error has occurred: Could not load message resource #%d.  " + '\0';
  EXPECT_EQ(std::string(p, n), expected);
}

}  // namespace
