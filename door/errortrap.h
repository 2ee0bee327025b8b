// The error trap and the error log BRISTOK.ERR.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Index in the code list of a run-time error code (54 for a code not in it).
int16_t ErrorCodeIndex(int16_t code);
// The log line for a failure (without its CR LF), for the date and time given.
std::string ErrorLogLine(int16_t code, int32_t location, const std::string& date, const std::string& time);
// The log line for a failure that ends the door with a message (a fatal start-up message, a
// missing or unreadable file), for the node, date and time given.
std::string FailureLogLine(std::string_view message, std::string_view node, const std::string& date,
                           const std::string& time);
// Appends the message's log line to the error log (to the system log when that log cannot be
// used) and repeats it on standard error unless that is the caller's line. `path`, when given,
// is the file the message is about, named in the line as it is on this system.
void DoorLogFailure(std::string_view message, std::string_view path = {});
// Shows the failure in errorCode/errorLocation locally, waits 3 s and appends the log line.
void DoorLogError();
// Runs `body` under the error trap: a run-time error (or anything else, as 51) is logged and
// ends the door; a failure while the trap is busy ends the process at once. Returns the exit code.
int DoorRunTrapped(void (*body)());
