// The question whether another running copy of the program holds a file, answered between copies
// of the same user through a per-user folder of local sockets.
//
// Owns: this copy's endpoint (<runtime folder>/<pid>.sock), the query of the other copies' endpoints,
// and the answers this copy gives (through the hold query the record manager installs).
// Promises:
// - the folder is $XDG_RUNTIME_DIR/q5w (else /tmp/q5w-<uid>), used only when it is a real folder
//   of this user that nobody else may enter; otherwise only this copy is asked;
// - an answer is believed only from a peer whose socket credentials are this user's and whose
//   process runs this very program file; an endpoint whose process is gone is removed;
// - a peer that does not answer within a short time counts as "not held": a hung copy never
//   hangs this one; requests from other users are not answered.
#pragma once

#include <sys/types.h>

#include <string>

// Whether a copy (this one included) holds the full path so that access is refused: held for
// writing, or held at all when access is nonzero.
bool fs_instance_held(const char* full_path, int access);
// This copy's own answer: 1 held for writing, 0 held read-only, 2 not held.
int fs_instance_local_answer(const char* full_path);
// Whether the process is a running copy of this program of this user.
bool fs_instance_peer_is_copy(pid_t pid, uid_t uid);
// The folder of the endpoints ("" when none may be used).
std::string fs_instance_folder();
