#include "game/reset.h"

#include "door/libtext.h"
#include "door/output.h"
#include "door/services.h"
#include "game/flowstate.h"
#include "league/leaguefiles.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/os.h"
#include "platform/render.h"
#include "platform/timeslice.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"

void VoltariReset() {
  // Bottom-up: a library's reset may use the libraries below it, which are then already fresh,
  // and never one above it.
  UtilReset();
  PlatformOsReset();
  PlatformTextReset();
  PlatformScreenReset();
  PlatformLineReset();
  PlatformWaitReset();
  DoorTextReset();
  DoorCoreReset();
  DoorServicesReset();
  ScoresReset();
  LeagueReset();
  GameReset();
}
