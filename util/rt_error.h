// The door's run-time error: a DOS-style error code and the location number of the
// statement that failed. Every module throws it; the error trap catches it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Error codes a DOS program would have seen.
enum : int16_t {
  kErrIllegalFunction = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrInternal = 51,
  kErrBadFileNumber = 52,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrReadPastEnd = 62,
  kErrBadFileName = 64,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
};

// A trapped failure: code and location (60000 and up: the door library; below: game, scores).
struct DoorRuntimeError {
  int16_t code;
  int32_t location;
};

// Throws the run-time error `code` at location `where`.
[[noreturn]] void RaiseError(int16_t code, int32_t where);

// The DOS error code for a POSIX errno value (ENOENT 53, ENOTDIR 76, EACCES 70, ENOSPC 61, ...).
int16_t ErrorCodeFromErrno(int err);

// Throws the run-time error that matches errno `err` at location `where`.
[[noreturn]] void RaiseErrno(int err, int32_t where);

// Throws the run-time error `code` at `where` with its cause: what failed (the file or device,
// as named on this system) and why, which the error log tells after the numbers.
[[noreturn]] void RaiseErrorFor(int16_t code, int32_t where, std::string cause);

// Throws the run-time error that matches errno `err` at `where`, its cause `what` and the
// system's reason ("VOLTARI.SCR: No space left on device").
[[noreturn]] void RaiseErrnoFor(int err, int32_t where, std::string_view what);

// `what` and the system's reason for errno `err`, as a cause.
std::string ErrnoCause(std::string_view what, int err);

// The cause given with the run-time error raised last ("" when it came without one).
const std::string& ErrorCause();

// [SECTION] Reset
// Returns util's mutable state to its start: no cause noted (the other units keep none).
void UtilReset();
