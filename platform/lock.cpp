// Whole-file advisory locks with a bounded wait, taken on a lock file that only the door's user
// and group may open (a reader of the score file cannot hold it). Open-file-description locks
// are used where the system has them: a process lock would be dropped when any other
// descriptor of the same file is closed.
#include "platform/lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "util/rt_error.h"

namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

double lockWait = 2.0;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Pause() {
  const timespec pause{0, 20 * 1000000L};
  nanosleep(&pause, nullptr);
}

bool TryLock(int fd, bool exclusive) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  fl.l_pid = 0;
  return fcntl(fd, kSetLock, &fl) == 0;
}

// Opens the lock file (for writing too when the lock is exclusive), creating it when missing: never through a
// symlink, exclusively, readable and writable only by the door's user and group. A lock file
// that others may open (left so by hand) is closed to them when it is ours, since anyone who
// can open it can hold the lock and stop every node from saving.
int OpenLockFile(const std::string& path, bool exclusive, int32_t where) {
  // A shared lock needs only reading, so a score file on a read-only disk can still be shown.
  const int fd = OpenOwnedFile(path, exclusive ? O_RDWR : O_RDONLY, 0660, where);
  struct stat st {};
  if (fstat(fd, &st) == 0 && (st.st_mode & 07007) != 0 && st.st_uid == geteuid()) fchmod(fd, st.st_mode & 0770);
  return fd;
}

}  // namespace

void FileLockAcquire(FileLock& lock, std::string_view dosPath, bool exclusive, int32_t where) {
  FileLockAcquireWithin(lock, dosPath, exclusive, lockWait, where);
}

void FileLockAcquireWithin(FileLock& lock, std::string_view dosPath, bool exclusive, double seconds, int32_t where) {
  FileLockRelease(lock);
  const double deadline = Now() + seconds;
  for (;;) {
    const std::string path = ResolvePath(dosPath);
    const int fd = OpenLockFile(path, exclusive, where);
    while (!TryLock(fd, exclusive)) {
      if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || Now() >= deadline) {
        close(fd);
        RaiseError(kErrPermissionDenied, where);
      }
      Pause();
    }
    // The lock file may have been removed or replaced while this node waited; the lock then
    // covers a file no other node opens any more, and the one now named must be locked instead.
    lock.fd = fd;
    lock.path = path;
    if (FileLockStillNamed(lock)) return;
    FileLockRelease(lock);
    if (Now() >= deadline) RaiseError(kErrPermissionDenied, where);
  }
}

bool FileLockStillNamed(const FileLock& lock) {
  struct stat held {};
  struct stat named {};
  return lock.fd >= 0 && fstat(lock.fd, &held) == 0 && lstat(lock.path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string FileLockReadNote(const FileLock& lock) {
  char buf[256];
  size_t got = 0;
  while (lock.fd >= 0 && got < sizeof buf) {
    const ssize_t n = pread(lock.fd, buf + got, sizeof buf - got, static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return std::string(buf, got);
}

bool FileLockWriteNote(const FileLock& lock, std::string_view note) {
  size_t off = 0;
  while (off < note.size()) {
    const ssize_t n = pwrite(lock.fd, note.data() + off, note.size() - off, static_cast<off_t>(off));
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    } else if (n == 0) {
      errno = ENOSPC;
      return false;
    }
  }
  // Written in place and flushed, so a node on another host that takes the lock next reads it
  // from the server, not from a cache.
  return ftruncate(lock.fd, static_cast<off_t>(note.size())) == 0 && fsync(lock.fd) == 0;
}

void FileLockRelease(FileLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

void FileLockSetWait(double seconds) { lockWait = seconds > 0 ? seconds : 0; }

double FileLockWait() { return lockWait; }

double FileLockClock() { return Now(); }

void FileLockPause() { Pause(); }
