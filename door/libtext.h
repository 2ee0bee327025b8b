// The library text file BRISTOK.TXT, read through a cache of its lines 1-100, and the check
// that a file the door needs is there (whose message is one of those lines).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

// Line n (1-100) of the library text file, served from the cache when not empty.
std::string ConfigLine(int16_t n);
// Empties the cache, so every line is read from the file again.
void LibraryTextForget();
// Ends the door unless the file is a regular file that opens for reading: with library text
// line 24 when it is missing, else with a message that says what is wrong with it.
void RequireFile(std::string_view path);
// Opens a file the door needs for reading, resolving and opening its name once; when it does
// not open, ends the door as RequireFile does (or raises TextOpen's error at `where`).
void RequireOpen(TextReader& r, std::string_view path, int32_t where);
// Opens the library text file, which the next ConfigLine that reads the file then reads
// from; false when it does not open as a regular file.
bool LibraryTextOpen();
// 1 when the file exists, else 0.
int16_t FileExists(std::string_view path);
