// Failures that end the door and where they are told: the error trap, the fatal message, the
// files the door cannot do without, the error log BRISTOK.ERR, and whether standard error
// may be the caller's line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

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
// Logs a failure the door goes on after: the trap's line for `code` at `location` with `note`
// after it, appended where the trap's lines go and shown to the sysop, without the trap's pause.
void DoorLogNonFatal(int16_t code, int32_t location, std::string_view note);
// Runs `body` under the error trap: a run-time error (or anything else, as 51) is logged and
// ends the door; a failure while the trap is busy ends the process at once. Returns the exit code.
int DoorRunTrapped(void (*body)());
// Whether the caller's line is on stdio (FOSSIL or a descriptor 0-2): the open line's own
// answer, else the session's settings, else (before the command line has been applied) the
// command line and the environment. Every question of that kind goes here.
bool LineOnStdio();
// Shows the text on the local screen, logs it (naming `path`, the file it is about, when
// given), sounds a tone, waits, then DoorExit.
[[noreturn]] void DoorFatal(std::string_view text, std::string_view path = {});
// Ends the door unless the file is a regular file that opens for reading: with library text
// line 24 when it is missing, else with a message that says what is wrong with it.
void RequireFile(std::string_view path);
// Opens a file the door needs for reading, resolving and opening its name once; when it does
// not open, ends the door as RequireFile does (or raises TextOpen's error at `where`).
void RequireOpen(TextReader& r, std::string_view path, int32_t where);
