// Shared harness of the fuzz targets: one scratch folder per process with the shipped library
// text file in it, a fresh session with the test clock before every input, and a runner that
// accepts the door's two documented ways of stopping (a run-time error, the end of the door).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The scratch folder of this process (created on first use, LIB and the working directory).
const std::string& FuzzDir();
// FuzzDir() + "/" + name.
std::string FuzzPath(std::string_view name);
// Writes bytes to a file in the scratch folder, replacing it; returns its path.
std::string FuzzWrite(std::string_view name, std::string_view bytes);
// A fresh session: every field reset, blank screen, test clock, no line, no queued key,
// the library text file of the scratch folder, the fixed texts and the highlight slots.
void FuzzFreshSession();
// Runs `body`; a run-time error or the door's end is a documented result. Afterwards the line,
// the configuration file and the local side are closed so no descriptor outlives the input.
template <typename F>
void FuzzRun(F body);
// Releases whatever a run left open.
void FuzzCleanUp();
// Aborts (a finding) when `ok` is false, naming the broken rule.
void FuzzCheck(bool ok, const char* rule);

#include "door/session.h"
#include "platform/dos.h"
#include "util/rt_error.h"

template <typename F>
void FuzzRun(F body) {
  try {
    body();
  } catch (const DoorRuntimeError&) {
  } catch (const DoorProcessEnd&) {
  }
  FuzzCleanUp();
}
