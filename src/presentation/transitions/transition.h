// Transitions: a change shown on the window step by step over a duration instead of at once.
//
// Owns: the pending window transition (kind, icon, option, hold flag), the parameters, the pacing
// and abort rule, the built-in kinds, the copy hook installed into the front-layer pass, and the
// zoom of one object through a temporary middle-layer member that draws its picture stretched.
// Promises: every step is a plain copy from the middle layer to the window; steps are paced by the
// millisecond clock (the virtual one in headless runs); an Escape key-down ends the transition and
// the rest is copied at once; the final window always equals the source.
#pragma once

#include <cstdint>

#include "platform/win32/gdi.h"

struct TransitionParams {
  int32_t smoothness = 0;  // 0 to 128
  int32_t duration = 0;    // milliseconds, 0 to 30000
  int32_t valid = 0;
  int32_t elapsed = 0;
  int32_t reserved = 0;
};

int exwind_set_transition(int kind, int32_t icon, uint16_t option);
void exwind_clear_transition();
int exwind_get_transition_kind();
int32_t exwind_get_transition_icon();
void exwind_set_transition_kind(int kind);
void exwind_set_transition_hold(bool on);
bool exwind_transition_held();
void exwind_flush_transition(bool reset);

// Capability bits of a kind's defaults (bit 0: covers the whole window).
int transition_defaults(int kind, TransitionParams* out);
// The parameters of an icon's transition; answers whether it covers the whole window.
bool transition_params(int32_t icon, uint16_t option, int kind, TransitionParams* out);
// Runs a kind over R from src to dst with the given parameters; nonzero when the routine drew
// everything, 0 when it aborted or the kind has no routine (the caller copies R then).
int fx_run_kind(HDC dst, HDC src, const RECT& r, int kind, const TransitionParams& p);
int fx_run(HDC dst, HDC src, const RECT& areas, const RECT& window, int kind, int32_t icon, uint16_t option);
// The jump transition record: a return jump fills it from the leaving piece's root icon (its
// exit transition's smoothness and duration, read while that piece is still open); the
// transition it carries into the arriving piece (a pending transition without an icon) runs with
// that timing over the whole window.
void fx_jump_record_fill(int32_t root_icon, int kind);
// The zoom of one display object (pending kinds 1 and 2, object kind 0): `in` 1 grows the icon's
// picture from a line through its centre to its bounds before the object shows, 0 shrinks it to
// nothing and leaves the object hidden (its caller erases or hides it). Other cases do nothing.
void exzoom_object(int32_t icon, int kind, int in);
