// DOS services on POSIX: the version and sharing checks, the exit code, the file probe, 8.3
// wildcard matching and the command tail (the environment is env.h's).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// -1: file sharing is present (POSIX advisory locks stand in for it).
int16_t ShareInstalled();
// Sets how long a lock conflict is waited out (retries x pause count, bounded).
void SetShareRetry(int16_t retries, int16_t pauseCount);
// -1: a multitasker answers (the time-slice release is always available here).
int16_t MultitaskerCheck();
// Stores the code handed to the process end.
void SetExitCode(uint8_t code);
// The stored exit code.
uint8_t ExitCode();
// -1 when the file (resolved) opens for reading, else 0.
int16_t FileProbe(std::string_view name);
// What a required file's name names: a regular file that opens for reading, nothing, something
// that is not a regular file (a folder, FIFO or device), or a file that cannot be opened.
enum class FileState { Readable, Missing, NotRegular, Unreadable };
// The state of the file (resolved); for Unreadable, `reason` is the system's reason.
FileState FileCheck(std::string_view name, std::string& reason);
// The name as it is on this system: resolved and, when relative, from the working folder.
std::string SystemPath(std::string_view name);
// DOS 8.3 name matching with "?" and "*": -1 on a match, else 0.
int16_t WildcardMatch(std::string_view pattern, std::string_view name);
// Reverses the bytes of text in place.
void ReverseText(std::string& text);

// Keeps the program's arguments as a DOS command tail (the words joined by blanks).
void SetCommandLine(int argc, char** argv);
// The command tail as given.
const std::string& CommandLine();

// Thrown to end the process; the program's entry catches it and returns the code.
struct DoorProcessEnd {
  int code;
};
// Ends the process with the stored exit code: throws DoorProcessEnd, or exits where it is
// called once EndProcessAtOnce was called.
[[noreturn]] void EndProcess();
// Makes EndProcess exit at once (the program sets it; tests and the benchmark, which run
// sessions in one process, keep the unwinding to their own catch).
void EndProcessAtOnce();
