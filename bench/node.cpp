/*
 * Sets up door-game installations on disk, reads a process's resource use from Linux's /proc, and
 * steers a node from the instructions prompt to the board. The two process readers keep no state,
 * so a caller compares readings itself; ToBoard works on the node's accumulated received output.
 */
#include "node.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "keys.h"
#include "testkit/dropfiles.h"

Installation::Installation() : kit::Installation("DOOR.SYS", "Bench Board BBS") {
  WriteFile(Path("DOOR.SYS"), DoorSys("COM1:", 1, "Bench Caller", 3600));
}

// The drop file is created as onDisk while the base class is given written, so the two spellings
// can differ.
DeepInstallation::DeepInstallation(std::string_view written, std::string_view onDisk, std::string_view crowdAt,
                                   int crowd)
    : kit::Installation(std::string(kDeepFolder) + "/" + std::string(written), "Bench Board BBS") {
  std::filesystem::create_directories(Path(kDeepFolder));
  WriteFile(Path(std::string(kDeepFolder) + "/" + std::string(onDisk)), DoorSys("COM1:", 1, "Bench Caller", 3600));
  for (int i = 0; i < crowd; ++i) {
    char name[32];
    // Case alternates with the index: 0 gives f00000.tmp, 1 gives F00001.TMP.
    std::snprintf(name, sizeof name, i % 2 ? "F%05d.TMP" : "f%05d.tmp", i);
    WriteFile(Path(std::string(crowdAt) + "/" + name), "");
  }
}

ProcessUse ReadProcessUse(pid_t pid) {
  ProcessUse use;
  const std::string proc = "/proc/" + std::to_string(pid);
  // schedstat counts nanoseconds; stat's utime and stime only whole clock ticks, too coarse
  // for a process that is meant to use almost nothing.
  std::istringstream sched(ReadText(proc + "/schedstat"));
  long long ns = -1;
  if (sched >> ns && ns >= 0) {
    use.cpuSeconds = static_cast<double>(ns) * 1e-9;
  } else {
    const std::string stat = ReadText(proc + "/stat");
    // The command name sits in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one; close + 2 lands on field 3.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(stat.substr(close + 2));
      std::string field;
      long long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
      }
      use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::istringstream status(ReadText(proc + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // Matching only at position 0 keeps nonvoluntary_ctxt_switches out.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.voluntarySwitches = std::atoll(line.c_str() + 24);
  }
  return use;
}

int64_t PeakResidentKb(pid_t pid) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  // No VmHWM line was found, as for a process that has already exited.
  return -1;
}

bool Node::ToBoard() {
  if (!WaitFor("instructions", 10)) return false;
  Drain(50);
  // Taken before typing, so the centre mark is sought only in output arriving after this point.
  const size_t mark = received.size();
  Type("N\r");
  // The chooser's first mark: the cursor put left of the centre hole.
  if (!WaitFor(kCentreMark, 10, mark)) return false;
  Drain(50);
  return true;
}
