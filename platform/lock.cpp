// Whole-file advisory locks with a bounded wait, taken on a lock file that only the door's user
// and group may open (a reader of the score file cannot hold it). Open-file-description locks
// are used where the system has them: a process lock would be dropped when any other
// descriptor of the same file is closed.
//
// Every lock request is a non-blocking one, made with the catchable signals blocked, and a node
// that finds the lock taken waits between its tries where a signal may act:
// - On a FUSE filesystem a signal that arrives while a lock request is in flight makes the kernel
//   send an interrupt, and GlusterFS's client answers each with a request of its own whose reply
//   one of its few event threads then waits for; a handful of nodes hung up or ended at once can
//   hang the whole mount for good. A request that never blocks and never sees a signal sends no
//   interrupt, and a signal that arrived meanwhile acts as soon as the request has returned.
// - A blocking request (F_OFD_SETLKW) would keep a waiting node's request in flight for as long
//   as it waits, which is what a kill -9 turns into that hang; and on a local disk it could end
//   early only through a signal left unblocked, the very thing kept out of lock requests, or
//   through a timer signal of the door's own.
// - Instead a waiting node watches the lock file (inotify) and sleeps in poll() until this host
//   closes it, which is how every holder releases it (a killed one too, when the kernel closes
//   its descriptors); the next try comes right after the release. On a local filesystem that
//   sees every release, so the wait is a blocking lock with a time-out in all but name. On a
//   FUSE or network filesystem releases on other hosts are not seen, so the sleeps there are
//   also bounded by a back-off (5 ms growing to 40 ms, varied a little so that waiting nodes
//   do not try in step).
// - A signal ends the sleep at once: a hang-up reaches the door's handler right away, and a
//   wait given a stop check ends as soon as the check says so.
#include "platform/lock.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/os_parts.h"
#include "util/monotonic.h"
#include "util/rt_error.h"

namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

double lockWait = 2.0;
bool assumeShared = false;

// The waits between tries (seconds): the back-off on a shared filesystem; the longest sleep on a
// local one between two looks at the lock without a release seen (a safety net), and with a
// stop check to ask; the pause where the file cannot be watched.
constexpr double kFirstBackoff = 0.005;
constexpr double kLastBackoff = 0.040;
constexpr double kLocalCheck = 1.0;
constexpr double kStopCheck = 0.1;
constexpr double kLocalPause = 0.005;

void Sleep(double seconds) {
  if (seconds <= 0) return;
  const auto ns = static_cast<long>(seconds * 1e9);
  const timespec pause{ns / 1000000000L, ns % 1000000000L};
  nanosleep(&pause, nullptr);
}

// [SECTION] Signals kept out of lock requests
// Every signal that can be caught, but those a fault raises in the code itself (blocked, the
// kernel would end the process at once on such a fault).
sigset_t CatchableSignals() {
  sigset_t s;
  sigfillset(&s);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&s, sig);
  return s;
}

// Holds the catchable signals back for its lifetime; any that arrive meanwhile act when it ends.
struct SignalsHeld {
  sigset_t old;
  SignalsHeld() {
    static const sigset_t all = CatchableSignals();
    pthread_sigmask(SIG_BLOCK, &all, &old);
  }
  ~SignalsHeld() {
    const int saved = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// One non-blocking lock request: 0, or the errno it failed with.
int TryLock(int fd, bool exclusive) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  fl.l_pid = 0;
  SignalsHeld held;
  return fcntl(fd, kSetLock, &fl) == 0 ? 0 : errno;
}

// Closes a lock file's descriptor: on FUSE the close sends the unlock, a lock request too.
void CloseLockFile(int fd) {
  SignalsHeld held;
  close(fd);
}

// [SECTION] Where the lock file lies
// Whether the open file is on a filesystem other hosts may share: anything but the local
// filesystems known here (an unknown one is taken as shared, which only costs waits).
bool OnSharedFilesystem(int fd) {
  if (assumeShared) return true;
  struct statfs s {};
  if (fstatfs(fd, &s) != 0) return true;
  switch (static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul) {
    case 0xEF53ul:      // ext2, ext3, ext4
    case 0x58465342ul:  // XFS
    case 0x9123683Eul:  // Btrfs
    case 0x01021994ul:  // tmpfs
    case 0x858458F6ul:  // ramfs
    case 0xF2F52010ul:  // F2FS
    case 0x794C7630ul:  // overlayfs
    case 0x2FC12FC1ul:  // ZFS
    case 0x3153464Aul:  // JFS
    case 0x52654973ul:  // ReiserFS
    case 0x3434ul:      // NILFS
    case 0xCA451A4Eul:  // bcachefs
    case 0x4D44ul:      // FAT
    case 0x2011BAB0ul:  // exFAT
    case 0x7366746Eul:  // NTFS (ntfs3)
      return false;
    default: return true;
  }
}

// [SECTION] Waiting for a release
// Wakes a waiting node when this host closes the watched lock file.
struct ReleaseWatch {
  int fd = -1;
  bool started = false;
  ReleaseWatch() = default;
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;
  ~ReleaseWatch() {
    if (fd >= 0) close(fd);
  }
  // Starts watching the file (when that fails, as when the user's inotify instances are all
  // taken, the waits are pauses).
  void Start(const std::string& path) {
    started = true;
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    const uint32_t events = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
    if (inotify_add_watch(fd, path.c_str(), events) < 0) {
      close(fd);
      fd = -1;
    }
  }
  // Sleeps up to `seconds`, until the file is closed or a signal arrives.
  void Wait(double seconds) const {
    if (fd < 0) return Sleep(seconds);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(seconds * 1000) + 1);
    char events[1024];
    while (read(fd, events, sizeof events) > 0) {
    }
  }
};

// A back-off step varied by up to a quarter either way.
double Varied(double seconds) {
  // Jitter only: which value the generator holds never matters, so the reset leaves it.
  static uint32_t x = static_cast<uint32_t>(getpid()) * 2654435761u | 1u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return seconds * (0.75 + 0.5 * (static_cast<double>(x) / 4294967296.0));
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

bool FileLockAcquireWithin(FileLock& lock, std::string_view dosPath, bool exclusive, double seconds, int32_t where,
                           FileLockStop stop) {
  FileLockRelease(lock);
  const double deadline = RealMonotonicSeconds() + seconds;
  for (;;) {
    const std::string path = ResolvePath(dosPath);
    const int fd = OpenLockFile(path, exclusive, where);
    const bool shared = OnSharedFilesystem(fd);
    ReleaseWatch watch;
    double backoff = kFirstBackoff;
    for (int err = TryLock(fd, exclusive); err != 0; err = TryLock(fd, exclusive)) {
      if ((err != EAGAIN && err != EACCES && err != EINTR) || RealMonotonicSeconds() >= deadline) {
        CloseLockFile(fd);
        RaiseError(kErrPermissionDenied, where);
      }
      if (stop != nullptr && stop()) {
        CloseLockFile(fd);
        return false;
      }
      // Watched from here on; the try right after the watch starts sees a release that came
      // between the failed try and the watch.
      if (!watch.started) {
        watch.Start(path);
        continue;
      }
      double sleep = watch.fd >= 0 ? (stop != nullptr ? kStopCheck : kLocalCheck) : kLocalPause;
      if (shared) {
        sleep = Varied(backoff);
        backoff = std::min(backoff * 1.5, kLastBackoff);
      }
      watch.Wait(std::min(sleep, std::max(deadline - RealMonotonicSeconds(), 0.0)));
    }
    // The lock file may have been removed or replaced while this node waited; the lock then
    // covers a file no other node opens any more, and the one now named must be locked instead.
    lock.fd = fd;
    lock.path = path;
    lock.shared = shared;
    if (FileLockStillNamed(lock)) return true;
    FileLockRelease(lock);
    if (RealMonotonicSeconds() >= deadline) RaiseError(kErrPermissionDenied, where);
  }
}

bool FileLockTry(FileLock& lock, std::string_view dosPath, bool exclusive) {
  FileLockRelease(lock);
  const std::string path = ResolvePath(dosPath);
  const int fd = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || TryLock(fd, exclusive) != 0) {
    CloseLockFile(fd);
    return false;
  }
  lock.fd = fd;
  lock.path = path;
  lock.shared = OnSharedFilesystem(fd);
  if (FileLockStillNamed(lock)) return true;
  FileLockRelease(lock);
  return false;
}

bool FileLockStillNamed(const FileLock& lock) {
  struct stat held {};
  struct stat named {};
  return lock.fd >= 0 && fstat(lock.fd, &held) == 0 && lstat(lock.path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string FileLockReadNote(const FileLock& lock) {
  // A note another host wrote in place can be shown from this host's page cache for a while.
  if (lock.fd >= 0 && lock.shared) posix_fadvise(lock.fd, 0, 0, POSIX_FADV_DONTNEED);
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
  return ftruncate(lock.fd, static_cast<off_t>(note.size())) == 0;
}

void FileLockRelease(FileLock& lock) {
  if (lock.fd >= 0) CloseLockFile(lock.fd);
  lock.fd = -1;
}

void FileLockSetWait(double seconds) { lockWait = seconds > 0 ? seconds : 0; }

double FileLockWait() { return lockWait; }

double FileLockClock() { return RealMonotonicSeconds(); }

void FileLockPause() { Sleep(0.010); }

void FileLockAssumeShared(bool on) { assumeShared = on; }

void LockResetState() {
  lockWait = 2.0;
  assumeShared = false;
}
