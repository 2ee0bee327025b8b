// Whole-file advisory locks on lock files of their own, with a bounded wait; failures raise
// the DOS-style run-time errors.
#pragma once
#include <cstdint>
#include <string_view>

// A whole-file advisory lock on a lock file of its own.
struct FileLock {
  int fd = -1;
};
// Takes a shared or exclusive lock on the lock file `dosPath`, made when missing (exclusively,
// mode 0660, never through a symlink; a symlink or non-regular file there is 75), waiting out a
// conflict for a bounded time (then 70); once held, checks that the name still names the
// locked file and locks the new one if not.
void FileLockAcquire(FileLock& lock, std::string_view dosPath, bool exclusive, int32_t where);
// Releases the lock (safe when not held).
void FileLockRelease(FileLock& lock);
// Sets the bounded wait for lock conflicts in seconds.
void FileLockSetWait(double seconds);
