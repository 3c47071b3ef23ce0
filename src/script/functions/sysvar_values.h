// The value rules of the system variables whose values come from the flowline engine's run, the
// icon tree, the piece's files, the clock and the system.
//
// Owns: the rules of those rows (installed in the system-variable table), the start-up folder
// that OrigWorkingDirectory names (captured once), and the form rules of file-location values
// (PathType: network folders on their drive letters unless set; FileNameType: long or short
// names), each defaulting to the piece's own setting while no value was assigned.
// Promises: a value whose source is not running (no piece open, no engine) reads as the row's
// empty value; FirstName is derived whenever UserName is assigned.
#pragma once

// Installs the rules (the system-variable table's start-up step).
void sysvar_values_install();
// The folder the program started in, captured when the table is set up; released at shutdown.
void start_folder_capture();
void start_folder_release();
