// The door services' state and its reset.
#include "door/services.h"

DoorServices services;

void DoorServicesReset() {
  // Field by field: the open file is closed, not copied over (a reader is not assignable).
  services.keys = KeyReaderState{};
  services.window = WindowWatch{};
  TextClose(services.configFile);
  services.configFile.path.clear();
  services.pagerTestLineCost = 0;
}
