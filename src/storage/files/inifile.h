// The settings file and the folder helpers.
//
// Owns: finding "Q5W.INI" ("Q5WIZARD.INI" for a wizard target icon) beside the program, else in
// the Windows folder; reading and writing its keys; creating it once per run on the first write
// when there is none; the drive table read from its [Drives] section; the program, Windows and
// System folders as file specs; the three start-up decisions made from settings (QuickTime for
// Windows, MMX, where user records are kept).
// Promises: without a settings file every read gives its default; a write that finds no file
// creates it in the program folder only when one already exists there (so: in the Windows
// folder), tried once per run; false when it cannot be created. Nothing is shown to the user.
#pragma once

#include <cstdint>

class FileSpec;

// Start-up and shutdown steps.
[[nodiscard]] bool ini_open();
void ini_close();

int ini_read_string(char* value, int size, const char* section, const char* key, const char* default_value);
bool ini_write_string(const char* section, const char* key, const char* value);
int ini_read_by_ids(char* value, int size, int string_base, int section_index, int key_index,
                    const char* default_value);
bool ini_write_by_ids(int string_base, int section_index, int key_index, const char* value);
// The settings file's spec, null when the program has none.
FileSpec* ini_spec();
// Selects "Q5WIZARD.INI" (the command line named a wizard target icon); set before ini_open.
void ini_set_wizard_target(bool on);

// The folder of the program file, with or without its final backslash ("" when unknown).
void program_folder_path(char* buffer, int size, bool with_backslash);
int32_t fsp_set_program_folder(FileSpec* spec);
int32_t fsp_set_windows_folder(FileSpec* spec);
int32_t fsp_set_system_folder(FileSpec* spec);

// QuickTime for Windows does not exist here: the setting is read and the state kept
// (0 undecided, 1 off, 2 started); nothing is started or stopped.
void quicktime_start_if_enabled();
void quicktime_stop();
int quicktime_state();

// 1 when MMX code may be used (the settings allow it and the processor has it).
int cpu_has_mmx();

// The folder of the user records: [piece] RecordsLocation, else [Directory] RecordsLocation,
// else the Windows folder's "Q5W_DATA\"; named after the section consulted with extension "rec".
// piece_name: the open piece's file name without folder and extension (null or "" for none).
bool records_location_init(const char* piece_name);
FileSpec* records_folder_spec();

// Back to the state before start-up (tests).
void ini_reset_state();
