// Faults for tests of the real door, preloaded (LD_PRELOAD) into it and set by its environment:
//   VOLTARI_FAULT_SHARED=1          every filesystem reports itself as FUSE, as a GlusterFS mount
//                                   does, so the door treats its folder as shared by hosts
//   VOLTARI_FAULT_READ_EIO=NAME:N   the first N reads of a file whose name is NAME fail with EIO
//   VOLTARI_FAULT_PWRITE_EIO=NAME   every positioned write into a file named NAME fails with EIO
//   VOLTARI_FAULT_FSYNC_EIO=NAME    every fsync of a file or folder named NAME fails with EIO
// Everything else passes through to the C library. (A .cc file: the test kit's library takes
// every .cpp file of this folder.)
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kFuseMagic = 0x65735546;
int readFaultsLeft = -1;

// The C library's own `name`.
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

/* Whether descriptor fd is open on a file whose last name part is `name`. */
bool Named(int fd, const char* name) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  const char* base = std::strrchr(path, '/');
  return std::strcmp(base ? base + 1 : path, name) == 0;
}

bool Shared() {
  const char* v = std::getenv("VOLTARI_FAULT_SHARED");
  return v != nullptr && *v == '1';
}

bool PwriteFails(int fd) {
  const char* name = std::getenv("VOLTARI_FAULT_PWRITE_EIO");
  return name != nullptr && Named(fd, name);
}

bool FsyncFails(int fd) {
  const char* name = std::getenv("VOLTARI_FAULT_FSYNC_EIO");
  return name != nullptr && Named(fd, name);
}

// Whether this read is one of those that fail.
bool ReadFails(int fd) {
  const char* setting = std::getenv("VOLTARI_FAULT_READ_EIO");
  if (setting == nullptr || readFaultsLeft == 0) return false;
  const char* colon = std::strchr(setting, ':');
  char name[256];
  const size_t len = colon ? static_cast<size_t>(colon - setting) : std::strlen(setting);
  if (len >= sizeof name) return false;
  std::memcpy(name, setting, len);
  name[len] = 0;
  if (!Named(fd, name)) return false;
  if (readFaultsLeft < 0) readFaultsLeft = colon ? std::atoi(colon + 1) : 1;
  if (readFaultsLeft == 0) return false;
  --readFaultsLeft;
  return true;
}

}  // namespace

extern "C" {

int fstatfs(int fd, struct statfs* s) {
  static auto real = Real<int (*)(int, struct statfs*)>("fstatfs");
  const int rc = real(fd, s);
  if (rc == 0 && Shared()) s->f_type = kFuseMagic;
  return rc;
}

int fstatfs64(int fd, struct statfs64* s) {
  static auto real = Real<int (*)(int, struct statfs64*)>("fstatfs64");
  const int rc = real(fd, s);
  if (rc == 0 && Shared()) s->f_type = kFuseMagic;
  return rc;
}

ssize_t read(int fd, void* buf, size_t count) {
  static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (PwriteFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (PwriteFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count, off);
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  if (FsyncFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

}  // extern "C"
