// The run trace: with Q5W_TRACE=FILE the program writes one line per icon the engine enters and
// per message box shown, each flushed as it is written.
//
// Owns: the trace file. Lines:
//   <virtual ms> <node id in hex> <kind name> "<title>"
//   <virtual ms> box "<caption>" "<text>"
//   <virtual ms> reply "<sender>" #<event> "<value>" <reference>   (a reply to the script's sender)
//   <virtual ms> cmi <operation>   (sent to the course-management plug-in; its arguments never)
// Texts are written in UTF-8; a line end inside a text is written as \n.
#pragma once

#include <cstdint>

// Opens the file named by Q5W_TRACE (nothing when unset) and watches message boxes.
void trace_open_from_environment();
void trace_close();
void trace_enter(int32_t icon);
void trace_box(const char* caption, const char* text);
void trace_reply(const char* sender, const char* event, const char* value, int32_t refcon);
void trace_cmi(const char* operation);
