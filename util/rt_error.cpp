// The door's run-time error, raised with a DOS-style code and a location number.
#include "util/rt_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The door has one thread and the trap ends the process after the first error it takes, so
// the cause of the error in flight can live beside it rather than in every throw.
std::string lastCause;

}  // namespace

void RaiseError(int16_t code, int32_t where) {
  lastCause.clear();
  throw DoorRuntimeError{code, where};
}

void RaiseErrorFor(int16_t code, int32_t where, std::string cause) {
  lastCause = std::move(cause);
  throw DoorRuntimeError{code, where};
}

std::string ErrnoCause(std::string_view what, int err) {
  std::string cause(what);
  if (!cause.empty()) cause += ": ";
  return cause + std::strerror(err);
}

void RaiseErrnoFor(int err, int32_t where, std::string_view what) {
  RaiseErrorFor(ErrorCodeFromErrno(err), where, ErrnoCause(what, err));
}

const std::string& ErrorCause() { return lastCause; }

// Several errno values share a code, so the errno cannot be recovered from it: ENOSPC, EDQUOT and
// EFBIG all give 61. A value not listed, 0 included, gives 57.
int16_t ErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskFull;
    case ENAMETOOLONG: return kErrBadFileName;
    case EMFILE:
    case ENFILE: return 67;
    case ENOMEM: return kErrOutOfMemory;
    case EISDIR:
    case ELOOP: return kErrPathFileAccess;
    case ENXIO:
    case ENODEV: return kErrDeviceUnavailable;
    default: return kErrDeviceIo;
  }
}

void RaiseErrno(int err, int32_t where) { RaiseErrnoFor(err, where, ""); }

void UtilReset() { lastCause.clear(); }
