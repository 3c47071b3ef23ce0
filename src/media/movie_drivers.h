// External movie drivers: the table of the movie formats they play, their loading, the movie
// instances opened on them and the list of open (preloaded) movies.
//
// Owns: the driver table (built once, at first need, by probing every "*.xmo" in the program's
// folder and then the one well-known driver of its "Scenarch" sub-folder, after the drivers built
// into the program), the instances (numbered; the display object keeps the number, never a
// pointer), the open-movie list (icon -> instance) and the host table handed to drivers.
// Promises:
// - a driver is a native shared object exporting `xmo_entry` (include/q5w/xmo.h); a Windows
//   library in its place, a file that is not a shared object of this machine, a library without
//   the export or one whose probe answers another kind is skipped, and named once on stderr;
// - every answer record is zero-filled before the call and read within its size: texts are cut at
//   their field's end;
// - a driver's filter patterns and a file's extension are compared without regard to case;
// - a driver library is loaded while at least one instance uses it and unloaded after the last;
//   a built-in driver is never unloaded;
// - an instance number that names no instance answers XMO_FAILED to every call.
#pragma once

#include <q5w/xmo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One movie format that a driver reported.
struct MovieDriverRecord {
  std::string file;          // the driver's file (Windows form); "" for a built-in driver
  char name[22] = {};        // the driver's name: a built-in driver's own, else empty
  char format[22] = {};      // the format's name
  uint16_t format_number = 0;
  int32_t word = 0;          // the format's own word
  char filter[80] = {};      // file-dialog filter text: "Name|*.ext;*.ext2|"
  int32_t users = 0;         // instances open on the driver
  XmoEntryProc entry = nullptr;  // while loaded (always for a built-in driver)
};

// Enters a driver built into the program into the table as if it had been probed: its formats
// are asked for at once (selectors 1 to 3), before any driver file. Answers the number of formats
// entered; 0 when the probe failed (the driver is named on stderr then).
int external_movie_register_builtin(const char* name, XmoEntryProc entry);

// Builds the table once (nothing happens on later calls).
void external_movies_scan();
// The table (scanned first when it was not yet).
const std::vector<MovieDriverRecord>& external_movie_drivers();
// The filter texts of every format whose filter ends with "|", joined while they fit into
// `size` - 1 characters; false (and "") when there are none.
bool external_movie_filter_text(char* buffer, size_t size);
// The first format whose filter lists "*." + the file's extension followed by "|" or ";"; -1
// when none does or the name has no extension.
int external_movie_driver_for_file(const char* file_name);
// Whether a filter text lists a file name's extension (the rule above).
bool external_movie_filter_matches(const char* filter, const char* file_name);

// ---- instances -------------------------------------------------------------------------------
// A new instance on the driver of the file's format, the driver acquired (loaded at its first
// user); 0 when no driver plays the file or it cannot be loaded.
uint32_t external_movie_instance_new(const char* file_name);
// Calls the instance's driver with its data: the driver's answer, XMO_FAILED for an unknown
// instance.
uint16_t external_movie_call(uint32_t instance, uint32_t selector, intptr_t argument);
// Opens the instance (selector 4), sends selector 41 when asked to and gives it its file
// (selector 10); on any failure the instance is closed, its driver released and the instance
// freed, and the answer is false.
bool external_movie_instance_open(uint32_t instance, int32_t icon, XmoCallback callback, const char* path,
                                  const char* named_path, bool after_open);
// Selectors 5 then 6; true when both succeed.
bool external_movie_close_instance(uint32_t instance);
// Releases the instance's driver (unloaded after its last user) and forgets the instance.
void external_movie_instance_free(uint32_t instance);
// The icon an instance was opened for (0 when unknown).
int32_t external_movie_instance_icon(uint32_t instance);
// The instance whose driver data is `driver_data` (for driver callbacks); 0 when none.
uint32_t external_movie_instance_of_data(const void* driver_data);

// ---- the open-movie list ---------------------------------------------------------------------
// Lists an instance for an icon (replacing none: false when the icon is listed already).
bool external_movie_list_add(int32_t icon, uint32_t instance);
// The listed instance of an icon, or 0.
uint32_t external_movie_find(int32_t icon);
// Unlists an icon; true when it was listed.
bool external_movie_list_remove(int32_t icon);
// Every listed {icon, instance}, in icon order.
std::vector<std::pair<int32_t, uint32_t>> external_movie_list();

// Every listed instance for which `in_use` is false (every one without it) is closed, freed and
// unlisted (Unload of every movie).
void external_movies_close_all(bool (*in_use)(uint32_t instance) = nullptr);
// At quit: every instance still open is closed and freed; the list and the table are dropped (the
// built-in drivers stay registered; a later need scans again).
void external_movies_term();

// The host table handed to drivers with selector 4.
const XmoHost* external_movie_host();

// Offers the table to the other subsystems (the driver entries of MediaServices).
void external_movies_services_install();
