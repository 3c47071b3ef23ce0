// The scripting bridge: the plug-ins that offer handlers to the piece's scripts (registrations
// for VUX_IID_SCRIPTING with a "msgTable"), their objects made by NewObject, the shared instance
// that serves their global and plug-in level handlers, and the block of saved objects that the
// user records keep.
//
// Owns: the list of scripting plug-ins (sorted by name without regard to case), the global
// handler list (one per name, the first plug-in's), every object's number and interface, the
// error display switch of message 248.
// Promises:
//  - a handler's failure code is reported (sub-message 3) and its answer dropped, never taken as
//    a result;
//  - an object number is never 0 and never one in use, also after a restore;
//  - the saved block is read within its size: a truncated or damaged block restores what it
//    holds whole and reports the rest (sub-message 12);
//  - the bridge holds one reference per object and one per shared instance, all released at stop.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/memhandle.h"
#include "script/lang/value.h"

namespace plux {

enum : int { kScriptGlobal = 0, kScriptInstance = 1, kScriptPlux = 2 };

// Reads the tables of every scripting registration (plug-in start); the tables' faults are shown.
void vrbo_start();
// Forgets every object and shared instance and drops the tables (plug-in stop).
void vrbo_stop();
int32_t vrbo_new_instance(const char* plux, int argc, ExprValue* args);
void vrbo_forget_instance(int32_t number);
// *out is first set to the integer 0. 0, or the failure (reported).
int vrbo_call_handler(ExprValue* out, int argc, int kind, const char* plux, const char* handler, int32_t number,
                      ExprValue* args);
void vrbo_forget_all_instances(bool keep_globals);
// The saved objects (always at least the end marker); none when memory ran out.
MemHandle vrbo_save_instances(uint32_t* size);
// Takes the block.
void vrbo_restore_instances(MemHandle block, uint32_t size);
bool vrbo_handler_exists(const char* name);
// The global handler's argument count; -1 when there is none.
int vrbo_global_arg_count(const char* name);
// An external function: 1 when a global handler takes it, or when `plux` (the declared provider)
// is given and the call is reported; 0 otherwise.
int vrbo_call_global(const char* name, const char* plux, int argc, ExprValue* args, ExprValue* out);

// For tests and diagnostics.
int vrbo_plux_count();
int vrbo_instance_count();
// The handler's prototype text ("" when none).
std::string vrbo_prototype(const char* plux, const char* handler);
// The error display switch (on at start; the second button of message 248 turns it off).
void vrbo_errors_reset();

}  // namespace plux
