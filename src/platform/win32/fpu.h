// The floating-point control and status words, with the bit meanings of the Windows run time.
//
// Owns: _controlfp, _clearfp, _statusfp. The control value uses the portable bit layout below
// (a set exception bit means the exception is masked) and is applied to both the x87 control
// word and MXCSR on x86-64, so `_controlfp(0x8001F, 0x8001F)` masks every exception in both.
// The result is the control value after the change (read back from the x87 word). On other
// processors the exception mask and rounding bits go through <cfenv> where it can express them.
#pragma once

#define _MCW_EM 0x0008001Fu
#define _EM_INEXACT 0x00000001u
#define _EM_UNDERFLOW 0x00000002u
#define _EM_OVERFLOW 0x00000004u
#define _EM_ZERODIVIDE 0x00000008u
#define _EM_INVALID 0x00000010u
#define _EM_DENORMAL 0x00080000u
#define _MCW_RC 0x00000300u
#define _RC_NEAR 0x00000000u
#define _RC_DOWN 0x00000100u
#define _RC_UP 0x00000200u
#define _RC_CHOP 0x00000300u
#define _MCW_PC 0x00030000u
#define _PC_64 0x00000000u
#define _PC_53 0x00010000u
#define _PC_24 0x00020000u
#define _MCW_IC 0x00040000u
#define _IC_AFFINE 0x00040000u
#define _IC_PROJECTIVE 0x00000000u
#define _MCW_DN 0x03000000u
#define _DN_SAVE 0x00000000u
#define _DN_FLUSH 0x01000000u

#define _SW_INEXACT 0x00000001u
#define _SW_UNDERFLOW 0x00000002u
#define _SW_OVERFLOW 0x00000004u
#define _SW_ZERODIVIDE 0x00000008u
#define _SW_INVALID 0x00000010u
#define _SW_DENORMAL 0x00080000u

unsigned int _controlfp(unsigned int value, unsigned int mask);
unsigned int _clearfp();   // clears the exception flags, returns them as they were
unsigned int _statusfp();  // the exception flags (x87 and SSE together)
