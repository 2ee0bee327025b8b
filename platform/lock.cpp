// Whole-file advisory locks with a bounded wait. Open-file-description locks are used where
// the system has them: a process lock would be dropped when any other descriptor of the same
// file is closed, such as the reader that reads the locked score file.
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

}  // namespace

void FileLockAcquire(FileLock& lock, std::string_view dosPath, bool exclusive, int32_t where) {
  FileLockRelease(lock);
  const double deadline = Now() + lockWait;
  for (;;) {
    const std::string path = ResolvePath(dosPath);
    const int fd = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) RaiseError(OpenErrorCode(path, errno), where);
    while (!TryLock(fd, exclusive)) {
      if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || Now() >= deadline) {
        close(fd);
        RaiseError(kErrPermissionDenied, where);
      }
      Pause();
    }
    // The file may have been replaced by rename while this node waited; the lock then covers
    // the old file only, and the new one must be locked instead.
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lock.fd = fd;
      return;
    }
    close(fd);
    if (Now() >= deadline) RaiseError(kErrPermissionDenied, where);
  }
}

void FileLockRelease(FileLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

void FileLockSetWait(double seconds) { lockWait = seconds > 0 ? seconds : 0; }
