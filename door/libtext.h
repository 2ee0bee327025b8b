// The library text file BRISTOK.TXT, read through a cache of its lines 1-100.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Line n (1-100) of the library text file, served from the cache when not empty.
std::string ConfigLine(int16_t n);
// Empties the cache, so every line is read from the file again.
void LibraryTextForget();
// Opens the library text file, which the next ConfigLine that reads the file then reads
// from; false when it does not open as a regular file.
bool LibraryTextOpen();
// 1 when the file exists, else 0.
int16_t FileExists(std::string_view path);
