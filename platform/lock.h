// Whole-file advisory locks on lock files of their own, with a bounded wait; failures raise
// the DOS-style run-time errors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A whole-file advisory lock on a lock file of its own.
struct FileLock {
  int fd = -1;
  std::string path;     // the lock file's POSIX path when it was locked
  bool shared = false;  // the lock file is on a filesystem other hosts may share (FUSE, network)
};
// What a lock wait asks between its tries: true ends the wait (the caller has gone).
using FileLockStop = bool (*)();
// Takes a shared or exclusive lock on the lock file `dosPath`, made when missing (exclusively,
// mode 0660, never through a symlink; a symlink or non-regular file there is 75), waiting out a
// conflict for a bounded time (then 70); once held, checks that the name still names the
// locked file and locks the new one if not.
void FileLockAcquire(FileLock& lock, std::string_view dosPath, bool exclusive, int32_t where);
// FileLockAcquire waiting at most `seconds` (a save that started over uses what is left); with
// `stop`, false (nothing held) as soon as `stop` says so during the wait, else true.
bool FileLockAcquireWithin(FileLock& lock, std::string_view dosPath, bool exclusive, double seconds, int32_t where,
                           FileLockStop stop = nullptr);
// One try at the lock, no wait and no error raised: false when it is taken or cannot be had.
bool FileLockTry(FileLock& lock, std::string_view dosPath, bool exclusive);
// Releases the lock (safe when not held).
void FileLockRelease(FileLock& lock);
// Whether the held lock's file is still the one at its path (same device and inode): false
// once the lock file was removed or replaced, when another node may hold a lock on the new one.
bool FileLockStillNamed(const FileLock& lock);
// The note kept in the held lock file (up to 256 bytes; "" when empty or unreadable), read from
// the file each time (on a shared filesystem what this host cached of it is dropped first).
std::string FileLockReadNote(const FileLock& lock);
// Replaces the note in the lock file, held exclusively; false (errno set) on failure. The lock
// file itself is written in place, never replaced, and not flushed to disk: other hosts read
// it from the server once the lock is released, and a note lost in a crash costs one wait.
bool FileLockWriteNote(const FileLock& lock, std::string_view note);
// Sets the bounded wait for lock conflicts in seconds.
void FileLockSetWait(double seconds);
// The bounded wait for lock conflicts in seconds.
double FileLockWait();
// Seconds on the clock the waits count on: the real monotonic clock (never a test clock), so
// time spent blocked in the filesystem counts too.
double FileLockClock();
// The pause between two reads of a file under a held lock (10 ms).
void FileLockPause();
// Makes every lock taken from now on count as on a shared filesystem (for tests of that
// behaviour on a local disk).
void FileLockAssumeShared(bool on);
