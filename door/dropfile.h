// The drop-file reader: the file named by dropFilePath, read by its name's format.
#pragma once

// Reads the drop file into callerName, comPort, nodeNumber, timeAllowedSecs and ansiEnabled.
void ReadDropFile();
