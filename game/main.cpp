// The program's entry: the game runs under the door's error trap.
#include "door/errortrap.h"
#include "game/flow.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  return DoorRunTrapped(GameMain);
}
