// The operating system library's reset: each unit that keeps state puts it back.
#include "platform/os.h"

#include "platform/os_parts.h"

void PlatformOsReset() {
  ClockResetState();
  DosResetState();
  LockResetState();
  SignalsResetState();
  // files, syslog, env and memory keep no state between calls.
}
