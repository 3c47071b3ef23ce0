// Jumps to other pieces and programs: the jump stack of pieces to return to, the resume file that
// keeps it between runs, the jump to a piece (with carried variables) and the return from it, and
// starting another program or document.
//
// Owns: the jump stack (records of {piece, user records folder, variable list}, the newest on
// top), the resume file "RESUME.QP0" in the user records folder, the program launcher.
// Promises:
//  - the resume file is written whole to a temporary file and renamed into place; a write that
//    fails leaves an earlier resume file as it was;
//  - a resume file read back is checked entry by entry (sizes, the record count, each record's
//    stored file references and piece name) before it replaces the stack: a damaged file answers
//    5001 and the stack stays as it was;
//  - a jump that cannot open its target re-opens the piece it left, with its records;
//  - another program is started with an argument vector (the program, then the document, then
//    the additional parameters as one argument each), never through a command interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memhandle.h"

class FileSpec;

inline constexpr uint16_t kJumpTagPiece = 1;
inline constexpr uint16_t kJumpTagRecords = 2;
inline constexpr uint16_t kJumpTagVariables = 3;
inline constexpr uint16_t kJumpTagReturn = 4;

// Jump flags of jump_to_piece.
enum JumpFlags : int {
  kJumpRestart = 1,       // restart the current piece first (its records purged)
  kJumpRestore = 2,       // open the target with its records even when it does not resume
  kJumpForceSave = 4,     // save the records with force (memory-held records into their file)
  kJumpExact = 8,         // the target name as given, no extension lookup
};

// ---- jump records and the stack ------------------------------------------------------------------
// Stores both specs into a jump record (a tagged list) as stored file references; 0 or an error.
int32_t jump_record_store(MemHandle record, FileSpec* target, FileSpec* records);
// Reads them back from a record's bytes (new specs the caller disposes); 0 or an error.
int32_t jump_record_read(const uint8_t* data, uint32_t size, FileSpec** target, FileSpec** records);

// Pushes a record (message 28 sub-message 5 and false when the stack is full).
bool jmpstk_push(FileSpec* piece, FileSpec* records, const char* text);
// Pops the top record into new specs and the text (at most max_length - 1 characters).
bool jmpstk_pop(FileSpec** piece, FileSpec** records, char* text, int max_length);
bool jmpstk_is_empty();
int jmpstk_count();
void jmpstk_free();
// The stack in its stored form (the resume file's bytes).
std::vector<uint8_t> jmpstk_serialise();
// Replaces the stack by stored bytes; 0, or 5001 when they are damaged (the stack unchanged).
int32_t jmpstk_parse(const uint8_t* data, uint32_t size);
// Replaces the stack by a file's content; 0, an error of the file layer, or 5001.
int32_t jmpstk_load_file(FileSpec* spec);
// The top record's piece of a stack file (a new spec); null when there is none.
FileSpec* jmpstk_peek_file(FileSpec* spec);

// ---- the resume file -----------------------------------------------------------------------------
// Makes a spec of a folder (or of a file in it) the resume file of that folder.
void resume_file_spec(FileSpec* spec);
// Writes the stack to the file (temporary file, then rename); 0 or the error.
int32_t resume_file_write(FileSpec* spec);
// At a quit: pushes the current piece and writes the stack when anything is to be resumed, else
// deletes the resume file.
void resume_file_write_on_close();

// ---- jumping -------------------------------------------------------------------------------------
// Leaves the current piece for the target; true when the target runs. `previous` (when given)
// receives the piece that was left.
// previous and previous_records (when given) receive the piece left and the user records it
// was saved into.
bool jump_to_piece(FileSpec* target, FileSpec* records, const char* variables, int flags, FileSpec* previous,
                   FileSpec* previous_records = nullptr);
// Returns to the piece on top of the jump stack; true when a record was popped.
bool jump_return(int restart);

// The deferred requests the system functions post (their argument is the record's handle).
void jump_run_request(int32_t record_handle);
void resume_run_request(int32_t spec_handle);

// ---- other programs ------------------------------------------------------------------------------
enum JumpOutMode : int { kJumpOutQuit = 0, kJumpOutReturn = 1, kJumpOutPrint = 2 };
// Starts a program (argv[0] its host path), with the given working folder (host path, may be
// empty); answers as the shell's launcher does: above 32 success, 2 not found, else an error.
using ProgramLauncher = int (*)(const std::vector<std::string>& argv, const std::string& folder, bool print);
// Installs a launcher (tests); null puts back the process spawner. Answers the previous one.
ProgramLauncher jump_set_launcher(ProgramLauncher launcher);
// JumpOut, JumpOutReturn and JumpPrintReturn, run as a kernel request.
void jump_out(const char* program, const char* document, const char* parameters, int mode);

// The engine services of the jumps (installed with the engine's table).
struct EngineServices;
void jump_services_fill(EngineServices* s);
