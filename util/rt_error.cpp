// The door's run-time error, raised with a DOS-style code and a location number.
#include "util/rt_error.h"

#include <cerrno>

void RaiseError(int16_t code, int32_t where) { throw DoorRuntimeError{code, where}; }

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

// Callers hand over a saved errno, so calls made in between cannot change it.
void RaiseErrno(int err, int32_t where) { RaiseError(ErrorCodeFromErrno(err), where); }
