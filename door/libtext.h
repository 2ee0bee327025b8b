// The library text file BRISTOK.TXT, read through a cache of its lines 1-100; and the reset of
// the door text library, whose state is the session record and this file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Line n (1-100) of the library text file, served from the cache when not empty.
std::string ConfigLine(int16_t n);
// Empties the cache and closes the file opened ahead, so every line is read from the file
// again (the start-up calls it once it has named the file).
void LibraryTextForget();
// Opens the library text file, which the next ConfigLine that reads the file then reads
// from; false when it does not open as a regular file.
bool LibraryTextOpen();
// 1 when the file exists, else 0.
int16_t FileExists(std::string_view path);
// Returns the door's texts and tables to their start: the session record `door` as a new
// process has it once DoorStartValues and DoorCommandLineDefaults ran, the library text file
// closed and its cache empty. Resets no other library.
void DoorTextReset();
