// Opening and closing a piece: the record file of the piece in slot 1 with its node database, the
// user records of the run (fresh or resumed), the window's title, and the titles of files and
// icons.
//
// Owns: `CurrentPiece` (the piece's file spec, its records file spec, its slot, the open flag)
// and whether any piece opened during this run.
// Promises: a piece that cannot be opened shows message 15 with its file name and the error's
// text (a cancelled open, 1223, shows nothing) and leaves nothing open; a restore that fails
// because the piece changed (5001), the records are missing (5002) or their folder is missing (3)
// starts a fresh run without a message.
#pragma once

#include <cstdint>

class FileSpec;

struct CurrentPiece {
  FileSpec* spec = nullptr;
  FileSpec* records = nullptr;
  int slot = 0;
  bool open = false;
};
const CurrentPiece& current_piece();
bool piece_ever_opened();

enum OpenMode : int { kOpenRestoreAlways = 1, kOpenFitWindow = 2, kOpenNoResumeCalc = 4 };
// Opens the piece; the caller keeps `spec` (and `records`, which may be null).
int32_t open_piece(FileSpec* spec, FileSpec* records, int mode);
// Releases the run and closes the piece (keep: the scripting plug-ins keep their instances).
void close_piece(int keep);
// The shell's close of the presentation: saves the user records (a failure is told), tells the
// modules the window closes and closes the piece. 0 or the save's error.
int32_t piece_presentation_closing();

// Finds a file a piece names: with the piece's folder current, along the folders of SearchPath,
// then under its own name in the piece's folder (when it names no other folder), then in the
// standard folders, then as given. A new spec of the first file that exists; null when none.
FileSpec* locate_file_on_search_path(const FileSpec* spec);

// Titles: the piece file's (without "q5p", "q5r" or "exe" unless `keep`), an icon's.
void piece_file_title(char* out, int length, bool keep_extension);
void piece_window_title(char* out, int length);
void icon_title_text(int32_t icon, char* out, int length);
bool title_is_reserved(const char* text);
