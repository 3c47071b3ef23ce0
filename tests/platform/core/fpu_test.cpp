// The floating-point control word in the portable layout, applied to x87 and SSE.
#include "platform/win32/fpu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

#if defined(__x86_64__) || defined(__i386__)
unsigned x87_cw() {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
unsigned mxcsr() {
  unsigned v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
#endif

struct Fpu : ::testing::Test {
  unsigned saved = _controlfp(0, 0);
  void TearDown() override {
    _controlfp(saved, _MCW_EM | _MCW_RC | _MCW_DN);
    _clearfp();
  }
};

TEST_F(Fpu, MaskAllAndReadBack) {
  EXPECT_EQ(_controlfp(0x8001F, 0x8001F) & _MCW_EM, 0x8001Fu);
  unsigned v = _controlfp(_EM_INVALID, _EM_INVALID | _EM_ZERODIVIDE);  // unmask divide by zero
  EXPECT_EQ(v & _MCW_EM, 0x8001Fu & ~_EM_ZERODIVIDE);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(x87_cw() & 0x3F, 0x3Bu);       // x87: ZM clear, the others set
  EXPECT_EQ(mxcsr() & 0x1F80, 0x1D80u);    // SSE: the same
#endif
  EXPECT_EQ(_controlfp(0, 0), v);  // mask 0 only reads
  _controlfp(0x8001F, 0x8001F);
  EXPECT_EQ(_controlfp(0, 0) & _MCW_EM, 0x8001Fu);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(x87_cw() & 0x3F, 0x3Fu);
  EXPECT_EQ(mxcsr() & 0x1F80, 0x1F80u);
#endif
}

TEST_F(Fpu, RoundingAppliesToSseArithmetic) {
  // The compiler takes the rounding mode for fixed: it may move a division across the calls that
  // change it unless the quotient is stored (volatile) before the next call.
  volatile double one = 1.0, three = 3.0;
  _controlfp(_RC_UP, _MCW_RC);
  volatile double up = one / three;
  _controlfp(_RC_DOWN, _MCW_RC);
  volatile double down = one / three;
  _controlfp(_RC_NEAR, _MCW_RC);
  EXPECT_GT(up, down);
  EXPECT_EQ(_controlfp(0, 0) & _MCW_RC, _RC_NEAR);
}

TEST_F(Fpu, StatusFlagsAreReportedAndCleared) {
  _controlfp(0x8001F, 0x8001F);
  _clearfp();
  volatile double zero = 0.0, one = 1.0;
  volatile double r = one / zero;  // masked: gives infinity, raises the flag
  EXPECT_TRUE(std::isinf(r));
  EXPECT_TRUE(_statusfp() & _SW_ZERODIVIDE);
  EXPECT_TRUE(_clearfp() & _SW_ZERODIVIDE);
  EXPECT_FALSE(_statusfp() & _SW_ZERODIVIDE);
}

}  // namespace
