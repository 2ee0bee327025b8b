// DOS services on POSIX: the version and sharing checks, the exit code, the file probe, 8.3
// wildcard matching, the command tail and the environment.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// -1: file sharing is present (POSIX advisory locks stand in for it).
int16_t ShareInstalled();
// Sets how long a lock conflict is waited out (retries x pause count, bounded).
void SetShareRetry(int16_t retries, int16_t pauseCount);
// -1: a multitasker answers (the time-slice release is always available here).
int16_t MultitaskerCheck();
// Hands the pages of freed heap memory, and of the stack below the caller, back to the system
// (a node keeps only what it still holds).
void ReleaseFreedMemory();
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
// Every environment variable the door reads ("COM" for COM1, COM2, ...).
std::span<const std::string_view> EnvironmentNames();
// An environment variable, "" when unset; a name not in EnvironmentNames is internal error 51.
std::string EnvValue(const char* name);
// Whether a listed environment variable is set at all (set to "" included).
bool EnvIsSet(const char* name);

// Thrown to end the process; the program's entry catches it and returns the code.
struct DoorProcessEnd {
  int code;
};
// Ends the process with the stored exit code (throws DoorProcessEnd).
[[noreturn]] void EndProcess();
