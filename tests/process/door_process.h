// The fault tests' side of the launcher: a remote caller's options, its DOOR.SYS and a short
// game's keys.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "testkit/solution.h"

// A DOOR.SYS in `folder` for a remote caller on COM1 with an hour and ANSI colour.
inline void WriteDoorSys(const Installation& folder, const std::string& callerName) {
  WriteFile(folder.Path("DOOR.SYS"), DoorSys("COM1:", 1, callerName, 3600));
}

// The options of a remote caller whose line the BBS hands over on stdio (FOSSIL).
inline LaunchOptions Remote(const std::string& config = "DOOR.CFG") {
  LaunchOptions o;
  o.args = {config, "FOSSIL"};
  return o;
}
