// The sysop's side: the renderer and the keyboard on the process's own terminal.
#include "platform/localside.h"

#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/render.h"

void LocalSideOpen(bool lineUsesStdio) {
  if (lineUsesStdio || !isatty(0) || !isatty(1)) return;
  if (KeyboardOpen(0)) RenderAttach(1);
}

void LocalSideClose() {
  RenderDetach();
  KeyboardClose();
}
