// A per-user folder for the endpoints through which running programs of one user reach each
// other, their addresses, and the check that a connected peer is of that user.
//
// Promises:
// - the folder is $XDG_RUNTIME_DIR/q5w when $XDG_RUNTIME_DIR is an absolute path, else
//   /tmp/q5w-<uid>; it is made with mode 0700 when missing and used only when it is a real folder
//   (not a symbolic link) owned by this user that nobody else may enter: otherwise "" (no folder);
// - `socket_peer_is_user` reads the credentials the kernel gives for a connected local socket
//   (they cannot be forged by the peer) and is true only when the peer runs as `user`.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <string>

std::string user_runtime_folder();
bool socket_peer_is_user(int fd, uid_t user);
// The address of the local socket at `path`; false when the path is too long for one.
bool local_socket_address(const std::string& path, sockaddr_un* out);
