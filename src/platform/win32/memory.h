// Movable global memory (the Global* family) and the memory status.
//
// Owns: the table of memory blocks. An HGLOBAL is a 32-bit id into a handle table whose entries
// hold {address, size, lock count, flags}; a stale or forged handle is detected and refused
// (functions fail as for an invalid handle), never followed.
//
// Promises:
// - GlobalAlloc: GMEM_FIXED and GMEM_MOVEABLE blocks both get a handle (never an address: use
//   GlobalLock, which for a fixed block simply returns its address). GMEM_ZEROINIT zero-fills.
//   GMEM_DISCARDABLE marks a movable block discardable. GMEM_SHARE/GMEM_DDESHARE and the other
//   allocation hints are accepted and ignored. A movable block of 0 bytes starts out discarded.
// - GlobalLock adds one to the lock count and returns the address; a discarded block gives null
//   and its count does not change. GlobalUnlock takes one away (never below 0) and returns
//   nonzero while the block is still locked. Fixed blocks never move.
// - GlobalReAlloc keeps the handle. GMEM_MODIFY changes only the flags (GMEM_DISCARDABLE, and
//   GMEM_MOVEABLE turns a fixed block movable). Otherwise it resizes: an unlocked movable block
//   may move; a locked or fixed block moves only when GMEM_MOVEABLE is passed, and is otherwise
//   resized in place or the call fails with the block unchanged. GMEM_ZEROINIT zero-fills the
//   bytes added at the end. Size 0 with GMEM_MOVEABLE discards an unlocked movable block. A
//   discarded block is brought back by a resize to a nonzero size. On failure null is returned
//   and the old block is untouched.
// - GlobalSize is the size last asked for (0 for a discarded block or a bad handle).
// - GlobalFlags is the lock count in the low byte | GMEM_DISCARDABLE | GMEM_DISCARDED;
//   GMEM_INVALID_HANDLE for a bad handle.
// - GlobalHandle(address) finds the block holding the address (its start or any byte inside it);
//   null when no block holds it.
// - GlobalFree frees the block whatever its lock count; returns null on success, the handle
//   itself when the handle is bad. GlobalFree(null) returns null.
// - GlobalMemoryStatus reports the machine's real figures (sysinfo), clamped to 0x7FFFFFFF in
//   its 32-bit fields so that signed 32-bit arithmetic on them stays safe;
//   GlobalMemoryStatusEx reports the full 64-bit figures.
// The address of a block is readable without locking through global_block_address().
#pragma once
#include "platform/win32/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GMEM_DISCARDED 0x4000
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL mem);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID address);
HGLOBAL GlobalDiscard(HGLOBAL mem);  // GlobalReAlloc(mem, 0, GMEM_MOVEABLE)

// The block's current address without locking it (null for a discarded block or a bad handle).
// Readers that only look at a block's contents use it between operations that may move it.
void* global_block_address(HGLOBAL mem);
// The address and the size together (null and 0 for a discarded block or a bad handle), for
// readers that check what they read against the block's size.
void* global_block_view(HGLOBAL mem, SIZE_T* size);
// Watched views: the address and size of a block (as global_block_view) with the block marked as
// watched. Any resize, discard, reload or free of a watched block (whether or not it moves) ends
// its watch and steps global_watch_epoch(), so an address and size kept together with the epoch
// they were taken at stay valid exactly while the epoch has not changed. Blocks never watched
// change nothing. The epoch starts at 1 and never comes back to a value it had.
void* global_block_watch(HGLOBAL mem, SIZE_T* size);
extern uint64_t g_global_watch_epoch;
inline uint64_t global_watch_epoch() { return g_global_watch_epoch; }
// Number of live blocks (for leak checks in tests).
size_t global_block_count();
// Caps the bytes all live blocks may hold together (0: no cap, the default); allocations and
// growth beyond it fail as when memory runs out, and GlobalMemoryStatus reports the room left
// under the cap as the available paging file. Tests use it to make allocations fail.
void global_set_allocation_limit(size_t total_bytes);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;     // percent of physical memory in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;  // commit limit: physical memory plus swap
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;   // the 2 GB user space of a 32-bit process
  DWORD dwAvailVirtual;
};
struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

void GlobalMemoryStatus(LPMEMORYSTATUS status);
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
