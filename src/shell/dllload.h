// Loading libraries at run time: the one checked loader and the reference-counted library and
// procedure objects of drivers whose entry points are looked up one by one.
//
// Owns: the program-wide error state (1 the file does not exist, 2 the entry point does not
// exist, 3 the file is not a library this program can load, else the system error of the failed
// load), the image test, and the DllLibrary / DllProc objects.
// Promises: libraries are native shared objects of this machine; the image test reads the
// file's header and accepts only an ELF shared object of this program's class, byte order and
// machine. A Windows image ("MZ" with a "PE" header) and anything else is refused with state 3
// and never handed to the loader. Every failure leaves no library loaded.
#pragma once

#include <cstdint>

#include "platform/win32/module.h"

class FileSpec;

inline constexpr uint32_t kDllMissing = 1;
inline constexpr uint32_t kDllNoEntry = 2;
inline constexpr uint32_t kDllNotImage = 3;

struct DllEntry {
  HMODULE module;
  FARPROC address = nullptr;
};

// Made with new: the release of its last procedure object unloads and deletes it.
struct DllLibrary {
  uint16_t refs = 0;
  HMODULE module;
};

struct DllProc {
  uint32_t zero = 0;
  FARPROC address = nullptr;
  DllLibrary* owner = nullptr;
};

HMODULE load_dll_checked(FileSpec* spec);
bool dll_check_pe(FileSpec* spec);
void free_dll(HMODULE module);
int dll_get_proc(DllEntry* pair, HMODULE module, const char* name);
FARPROC dll_pair_address(const DllEntry* pair);
uint32_t dll_error_state();

void dll_library_init(DllLibrary* library);
int dll_library_load(DllLibrary* library, FileSpec* spec);
int dll_library_load_file(DllLibrary* library, const char* path);
void dll_library_unload(DllLibrary* library);
DllProc* dll_proc_lookup(DllLibrary* library, const char* name);
void dll_proc_release(DllProc* proc);
FARPROC proc_object_address(const DllProc* proc);

// The image test on a path, for callers that hold no spec.
bool dll_image_ok(const char* path);
