// The error trap and the error log BRISTOK.ERR.
#pragma once
#include <cstdint>
#include <string>

// Index in the code list of a run-time error code (54 for a code not in it).
int16_t ErrorCodeIndex(int16_t code);
// The log line for a failure (without its CR LF), for the date and time given.
std::string ErrorLogLine(int16_t code, int32_t location, const std::string& date, const std::string& time);
// Shows the failure in errorCode/errorLocation locally, waits 3 s and appends the log line.
void DoorLogError();
// Runs `body` under the error trap: a run-time error (or anything else, as 51) is logged and
// ends the door; a failure while the trap is busy ends the process at once. Returns the exit code.
int DoorRunTrapped(void (*body)());
