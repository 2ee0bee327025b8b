// The memory a waiting node keeps: start-up's freed heap pages and the stack pages its deepest
// calls dirtied go back to the system, so hundreds of waiting nodes keep only what they hold.
#include "platform/memory.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// How far below the caller the stack is handed back: more than start-up ever uses.
constexpr uintptr_t kStackReleaseSpan = 256 * 1024;

// Room kept below this function's frame for its call of madvise, which uses a few words.
constexpr uintptr_t kStackCallRoom = 512;

// Start-up's deepest calls (folder and file reads, each with its buffers) leave stack pages
// dirty that a waiting node never reaches again. The whole pages below this frame and the room
// for the call are handed back, on the main thread only: Linux keeps the room below its stack
// for the stack's growth (at least 128 MB) free of other mappings, so the range reaches nothing
// but that stack and the unmapped room, which madvise skips and reports (nothing to act on:
// what it could not hand back stays resident). Below a thread's stack another mapping may lie.
[[gnu::noinline]] void ReleaseStackBelowCaller() {
  if (gettid() != getpid()) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t end = (frame - kStackCallRoom) & ~(page - 1);
  madvise(reinterpret_cast<void*>(end - kStackReleaseSpan), kStackReleaseSpan, MADV_DONTNEED);
}

}  // namespace

void ReleaseFreedMemory() {
  // The allocator keeps freed pages for reuse; those that start-up's transients dirtied
  // (folder reads, file buffers) would stay in every waiting node's private set.
  malloc_trim(0);
  ReleaseStackBelowCaller();
}
