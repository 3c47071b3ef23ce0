// Engine registers read by evaluations (see engine_state.h).
#include "script/engine_state.h"

int g_script_engine_suspended = 0;
uint32_t g_script_presentation_window = 0;
