// The floating-point control word in the Windows run time's bit layout, mapped onto the x87
// control word and MXCSR; see platform/win32/fpu.h.
#include "platform/win32/fpu.h"

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Exception bits: portable value <-> x87 control/status bit (MXCSR masks sit 7 bits higher).
struct ExcBit {
  unsigned portable;
  unsigned hw;
};
const ExcBit kExceptions[] = {
    {_EM_INVALID, 0x01}, {_EM_DENORMAL, 0x02}, {_EM_ZERODIVIDE, 0x04},
    {_EM_OVERFLOW, 0x08}, {_EM_UNDERFLOW, 0x10}, {_EM_INEXACT, 0x20},
};

// The fn forms of these instructions do not wait for a pending unmasked exception, so reading or
// clearing the x87 state cannot itself trap.
uint16_t x87_control() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void x87_set_control(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
uint16_t x87_status() {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}
void x87_clear() { __asm__ volatile("fnclex"); }
uint32_t mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
void set_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

unsigned rc_to_hw(unsigned rc) {  // portable _RC_* -> 2-bit hardware rounding field
  switch (rc) {
    case _RC_DOWN: return 1;
    case _RC_UP: return 2;
    case _RC_CHOP: return 3;
    // Nearest rounding, like a value that matches none of the cases above, gives field 0.
    default: return 0;
  }
}
unsigned rc_from_hw(unsigned hw) {
  static const unsigned k[4] = {_RC_NEAR, _RC_DOWN, _RC_UP, _RC_CHOP};
  return k[hw & 3];
}

// Masks, rounding, precision and infinity bits are read from the x87 word alone; MXCSR supplies
// just the denormal setting. _controlfp therefore has to write masks and rounding to both
// registers, or this result would describe only one of them.
unsigned current_value() {
  uint16_t cw = x87_control();
  unsigned v = 0;
  for (const ExcBit& e : kExceptions)
    if (cw & e.hw) v |= e.portable;
  v |= rc_from_hw((cw >> 10) & 3);
  switch ((cw >> 8) & 3) {
    case 0: v |= _PC_24; break;
    case 2: v |= _PC_53; break;
    // Field 3 means 64-bit precision; the reserved field 1 is reported the same way.
    default: v |= _PC_64; break;
  }
  if (cw & 0x1000) v |= _IC_AFFINE;
  if (mxcsr() & 0x8000) v |= _DN_FLUSH;
  return v;
}

}  // namespace

unsigned int _controlfp(unsigned int value, unsigned int mask) {
  // Bits outside the mask keep their present setting, so a mask of 0 changes no setting and simply
  // returns the current value.
  unsigned v = (current_value() & ~mask) | (value & mask);
  uint16_t cw = x87_control();
  uint32_t mx = mxcsr();
  if (mask & _MCW_EM) {
    for (const ExcBit& e : kExceptions) {
      if (!(mask & e.portable)) continue;
      if (v & e.portable) {
        cw = uint16_t(cw | e.hw);
        // A set bit masks the exception, in both units. For _EM_ZERODIVIDE, hw is 0x04, so the x87
        // bit is 0x04 and the MXCSR bit is 0x04 << 7 = 0x200.
        mx |= uint32_t(e.hw) << 7;
      } else {
        cw = uint16_t(cw & ~e.hw);
        mx &= ~(uint32_t(e.hw) << 7);
      }
    }
  }
  if (mask & _MCW_RC) {
    unsigned hw = rc_to_hw(v & _MCW_RC);
    // The same two-bit field sits at bit 10 here and at bit 13 in MXCSR. _RC_CHOP gives 3, so
    // 0x0C00 is set in one and 0x6000 in the other.
    cw = uint16_t((cw & ~0x0C00) | (hw << 10));
    mx = (mx & ~0x6000u) | (hw << 13);
  }
  if (mask & _MCW_PC) {
    unsigned pc = v & _MCW_PC;
    unsigned hw = pc == _PC_24 ? 0 : pc == _PC_53 ? 2 : 3;
    cw = uint16_t((cw & ~0x0300) | (hw << 8));
  }
  if (mask & _MCW_IC) cw = uint16_t((v & _IC_AFFINE) ? (cw | 0x1000) : (cw & ~0x1000));
  // 0x8040 joins flush-to-zero (0x8000, results) and denormals-are-zero (0x0040, operands); the
  // two are switched together.
  if (mask & _MCW_DN) mx = (v & _DN_FLUSH) ? (mx | 0x8040u) : (mx & ~0x8040u);
  // Unmasking an exception whose flag is already raised would trap at the next x87 operation,
  // so pending x87 flags are dropped when any exception is unmasked.
  if ((x87_control() & 0x3F) & ~cw & 0x3F) x87_clear();
  x87_set_control(cw);
  set_mxcsr(mx);
  return current_value();
}

unsigned int _statusfp() {
  // An operation raises its flag only in the unit that ran it, so both status registers are
  // combined.
  unsigned hw = (x87_status() | mxcsr()) & 0x3F;
  unsigned v = 0;
  for (const ExcBit& e : kExceptions)
    if (hw & e.hw) v |= e.portable;  // _SW_* values equal the _EM_* ones
  return v;
}

unsigned int _clearfp() {
  unsigned v = _statusfp();
  x87_clear();
  // Clears the six sticky flags only; the masks, rounding and denormal bits above them stay as
  // they were.
  set_mxcsr(mxcsr() & ~0x3Fu);
  return v;
}

#else  // other processors: what <cfenv> can express

namespace {
struct ExcBit {
  unsigned portable;
  int fe;
};
const ExcBit kExceptions[] = {
#ifdef FE_INVALID
    {_EM_INVALID, FE_INVALID},
#endif
#ifdef FE_DIVBYZERO
    {_EM_ZERODIVIDE, FE_DIVBYZERO},
#endif
#ifdef FE_OVERFLOW
    {_EM_OVERFLOW, FE_OVERFLOW},
#endif
#ifdef FE_UNDERFLOW
    {_EM_UNDERFLOW, FE_UNDERFLOW},
#endif
#ifdef FE_INEXACT
    {_EM_INEXACT, FE_INEXACT},
#endif
};
// Remembers the whole control word, since only its rounding field is passed on to <cfenv>; the
// other fields are stored and reported back without changing how arithmetic runs.
unsigned g_value = _MCW_EM | _PC_53;
}  // namespace

unsigned int _controlfp(unsigned int value, unsigned int mask) {
  g_value = (g_value & ~mask) | (value & mask);
  if (mask & _MCW_RC) {
    switch (g_value & _MCW_RC) {
      case _RC_DOWN: std::fesetround(FE_DOWNWARD); break;
      case _RC_UP: std::fesetround(FE_UPWARD); break;
      case _RC_CHOP: std::fesetround(FE_TOWARDZERO); break;
      default: std::fesetround(FE_TONEAREST); break;
    }
  }
  return g_value;
}

unsigned int _statusfp() {
  unsigned v = 0;
  for (const ExcBit& e : kExceptions)
    if (std::fetestexcept(e.fe)) v |= e.portable;
  return v;
}

unsigned int _clearfp() {
  unsigned v = _statusfp();
  std::feclearexcept(FE_ALL_EXCEPT);
  return v;
}

#endif
