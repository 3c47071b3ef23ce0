// The program's own internet service: a class of the built-in plug-in library answering the
// internet-service ids of q5w/plux.h, over libcurl's multi interface.
//
// Owns: the service class, its transfers (one per service object) and the download size cap.
// Promises:
// - a transfer moves only inside DoWork (and Start/Stop), on the caller's thread; DoWork waits at
//   most 25 ms for the network, so a waiting loop that calls it stays responsive and idle;
// - http, https (certificates verified against the system's store), ftp and file URLs; redirects
//   are followed up to 10 times, and never to a file URL;
// - a body larger than the cap (or than memory gives) ends the transfer with VUX_E_BUFFER_FULL
//   (VUX_E_NO_MEMORY when memory ran out), never with a crash;
// - nothing about a transfer (URL, header, credential) is written to any log.
#pragma once

#include <cstdint>

// Adds the internet service's class to the built-in library (before the plug-in session starts).
void internet_service_register();
// The largest body a transfer takes (bytes; 512 MiB unless set). Tests set a small one.
void internet_set_size_cap(uint64_t bytes);
uint64_t internet_size_cap();

// Finished statuses of a failed transfer: an http answer of 400 and above gives
// kInetStatusHttp | code; a failure of the transfer itself kInetStatusTransfer | libcurl's code.
inline constexpr int32_t kInetStatusHttp = static_cast<int32_t>(0x800C0000u);
inline constexpr int32_t kInetStatusTransfer = static_cast<int32_t>(0x800C1000u);
