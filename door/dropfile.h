// The drop-file reader: the file named by dropFilePath, read by its name's format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest caller name the score table's lines, the score screen and the status line hold.
inline constexpr size_t kCallerNameMax = 36;

// Reads the drop file into callerName, comPort, nodeNumber, timeAllowedSecs and ansiEnabled,
// and callerRealName when callerName is a handle. A file whose name lines are blank ends the
// door with a message.
void ReadDropFile();
// A caller name as it is shown and recorded: cut to kCallerNameMax, upper-cased, in mixed case
// with MIXEDCASE.
std::string CallerNameShown(std::string_view name);
// Every letter lower-cased but the first and those after a blank.
std::string ProperCase(std::string_view text);
