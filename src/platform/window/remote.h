// What travels on the socket of a window that other programs reach (remote.cpp): one request and
// one answer per connection, in the byte order of the machine (both ends run on it).
//
// A request is a RemoteRequest, then `size` bytes of data (WM_COPYDATA's, none otherwise). The
// receiver, once it takes the connection from a peer of its own user, sends kRemoteMagic (4
// bytes, its hello), reads the request and answers with a RemoteAnswer, or closes the connection
// without one for a request it does not take (a wrong magic or kind, data above kRemoteMaxData,
// a request not whole within its deadline). A peer of another user gets nothing.
#pragma once

#include <cstdint>

namespace wm {

inline constexpr uint32_t kRemoteMagic = 0x52573551u;  // "Q5WR"
inline constexpr uint32_t kRemoteQuery = 1;            // does the window exist, and its class
inline constexpr uint32_t kRemoteSend = 2;             // a message to it
// The largest data a message may carry: above the largest block any caller sends (a call block
// of 1000 values whose texts are 30000 characters each).
inline constexpr uint32_t kRemoteMaxData = 32u << 20;

struct RemoteRequest {
  uint32_t magic = kRemoteMagic, kind = 0, handle = 0, msg = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  uint64_t data_tag = 0;  // WM_COPYDATA's dwData
  uint32_t size = 0, reserved = 0;
};
// status 1: the window named in the request exists (and, for a message, got it; result is the
// window procedure's answer); 0: no such window here, or a message that does not travel.
struct RemoteAnswer {
  uint32_t magic = kRemoteMagic, status = 0;
  int64_t result = 0;
  char class_name[64] = {};
};
static_assert(sizeof(RemoteRequest) == 48 && sizeof(RemoteAnswer) == 80);

}  // namespace wm
