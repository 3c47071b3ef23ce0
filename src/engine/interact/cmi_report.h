// The engine's reports to a course-management system (through the plug-in host's
// course-management operations): an interaction's record when it is left, the score, time and
// log-out when the run is quit, and the time-out when the piece's time limit ends the run.
//
// Owns: the ten texts of an interaction record (date, time, id, objective, kind, correct
// responses, the user's answer, result, weight, time spent) and the root icon's switches that ask
// for the reports at quit and for the time-out.
// Promises: nothing is sent when no course-management plug-in serves the operation (the host has
// told the user); an interaction is reported only with course tracking on and the interaction
// marked for it.
#pragma once

#include <cstdint>

// The interaction is left: its record when course tracking asks for it. `correct` / `wrong`: a
// response judged correct / wrong matched during this visit; `elapsed_ms` the time spent in it.
void cmi_report_interaction(int32_t interaction, bool correct, bool wrong, uint32_t elapsed_ms);
// Whether the interaction's matched responses are kept as its course-tracking answer.
bool cmi_tracks(int32_t interaction);
// The run is quit: score, time and log-out as the root icon asks; the cached lists go.
void cmi_report_at_quit();
// The piece's time limit ended the run.
void cmi_report_timeout();
