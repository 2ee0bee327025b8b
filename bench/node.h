// The benchmark's BBS side, over the test kit's launcher: an installation folder with the
// shipped files and a caller's DOOR.SYS, what a process has used, and a node of the real door
// brought to its board.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "testkit/launcher.h"
#include "testkit/test_support.h"

// Seconds on the monotonic clock.
inline double Now() { return SteadySeconds(); }

// A temporary folder removed with everything in it when the object goes.
using Folder = TempDir;

// Writes bytes to a file.
inline void WriteText(const std::string& path, std::string_view bytes) { WriteFile(path, bytes); }
// The whole content of a file ("" when missing).
inline std::string ReadText(const std::string& path) { return ReadFile(path); }

// A door installation: the shipped files of dist/, a door configuration file naming a DOOR.SYS
// in the folder, and that DOOR.SYS (a caller with an hour and ANSI colour).
struct Installation : kit::Installation {
  Installation();
};

// The folders, five deep under the installation, of the drop file of a DeepInstallation.
inline constexpr std::string_view kDeepFolder = "bbs/doors/voltari/nodes/node1";
// An installation whose DOOR.CFG names its DOOR.SYS five folders down (kDeepFolder), as a
// BBS's paths go, spelled `written` there while the file on the disk is named `onDisk`; the
// folder `crowdAt` on that path ("" for none) holds `crowd` other files besides, half of
// their names in capitals.
struct DeepInstallation : kit::Installation {
  DeepInstallation(std::string_view written, std::string_view onDisk, std::string_view crowdAt = "", int crowd = 0);
};

// What the process has used so far, from /proc.
struct ProcessUse {
  double cpuSeconds = 0;          // on-CPU time (scheduler's nanosecond count where available)
  int64_t voluntarySwitches = 0;  // times it gave the processor away (a sleep or a wait)
};
ProcessUse ReadProcessUse(pid_t pid);
// Peak resident set in KiB (VmHWM), -1 when unknown.
int64_t PeakResidentKb(pid_t pid);

// One running node: the program and the caller's end of its line (lines.h starts one).
// `received`, `pid`, `startedAt`, `arrivals` (the arrival time of each chunk read, by the
// offset of its first byte), `callerIn`, ReadSome, Type, HangUp and Stop are the launcher's.
struct Node : kit::Node {
  // Reads until the bytes received from `from` on contain `text`; false after `seconds`.
  bool WaitFor(std::string_view text, double seconds = 10, size_t from = 0) {
    return WaitForBytes(text, seconds, from);
  }
  // Reads until nothing arrives for `quietMs`.
  void Drain(int quietMs) { Pump(quietMs); }
  // Answers a started door's instructions question, so the board is up and the door waits
  // for a key; false when it did not get there.
  bool ToBoard();
};
