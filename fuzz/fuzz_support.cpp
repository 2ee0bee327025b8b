#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "door/session.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/localside.h"
#include "platform/screen.h"
#include "scores/scoretable.h"
#include "testkit/test_support.h"

namespace {

std::string MakeDir() {
  const std::string dir = MakeTempFolder("voltari-fuzz");
  WriteTestLibraryText(dir);
  // The fuzzer's own terminal must never become the door's local side or its line.
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  close(null);
  setenv("LIB", dir.c_str(), 1);
  // Serial ports named by a fuzzed input must not reach a real device of this machine.
  for (const char* com : {"COM1", "COM2", "COM3", "COM4"}) setenv(com, "/nonexistent/tty", 1);
  if (chdir(dir.c_str()) != 0) std::abort();
  return dir;
}

// libFuzzer ends a run that found nothing with exit(), so the folder goes then; one that stops
// on a finding leaves it, and `make test` names what was left.
void RemoveDir() {
  std::error_code ec;
  std::filesystem::remove_all(FuzzDir(), ec);
}

}  // namespace

const std::string& FuzzDir() {
  static const std::string dir = MakeDir();
  static const bool removedAtExit = std::atexit(RemoveDir) == 0;
  (void)removedAtExit;
  return dir;
}

std::string FuzzPath(std::string_view name) { return FuzzDir() + "/" + std::string(name); }

std::string FuzzWrite(std::string_view name, std::string_view bytes) {
  const std::string path = FuzzPath(name);
  WriteFile(path, bytes);
  return path;
}

void FuzzFreshSession() {
  FuzzDir();
  // Every library at its start values (the local keys an input queued included); only what a
  // start-up would set from its files is set here.
  FreshSession();
  door.textFilePath = FuzzPath("BRISTOK.TXT");
  door.errorLogPath = FuzzPath("BRISTOK.ERR");
  door.startSecs = SteadyClockSeconds();
}

void FuzzCleanUp() {
  DoorCloseConfig();
  if (ComLineKind() != LineKind::None) ComClose();
  LocalSideClose();
  // The error log only grows; keep the scratch folder small over millions of inputs.
  unlink(FuzzPath("BRISTOK.ERR").c_str());
}

void FuzzCheck(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}
