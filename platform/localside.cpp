// The sysop's side: the renderer and the keyboard on the process's own terminal.
#include "platform/localside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/signals.h"
#include "platform/wait_parts.h"

namespace {

// Messages shown on the local screen while the terminal draws it: the alternate screen they
// are drawn on goes when the terminal is given back, so they are written again after that.
std::string heldNotices;

}  // namespace

void LocalSideOpen(bool lineUsesStdio, bool provisional) {
  if (RenderAttached() || lineUsesStdio || !isatty(0) || !isatty(1)) return;
  // A signal that ends the door must give the terminal back its modes and screen first: the
  // handlers go in before the keyboard changes them, and only where there is a terminal to
  // give back (without one they were 31 system calls of every start for nothing).
  InstallFatalSignalHandlers(LocalSideRestoreInSignal);
  if (!KeyboardOpen(0)) return;
  RenderHold(provisional);
  // A resized terminal has lost what the renderer drew; the renderer draws it all again.
  InstallResizeRecorder();
  RenderAttach(1);
}

void LocalSideConfirm() { RenderHold(false); }

void LocalSideRestoreInSignal() {
  RenderRestoreInSignal();
  KeyboardRestoreInSignal();
}

void LocalSideClose() {
  RenderDetach();
  KeyboardClose();
  if (heldNotices.empty()) return;
  // Best effort: the door is ending on this path whatever standard error does with it.
  const std::string out = std::move(heldNotices);
  heldNotices.clear();
  if (write(2, out.data(), out.size()) < 0) return;
}

namespace {

// Whether descriptors a and b are the same open file (a BBS may hand the line on 0, 1 and 2).
bool SameFile(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool LocalSideStderrIsLine(bool lineUsesStdio) { return lineUsesStdio && (SameFile(2, 0) || SameFile(2, 1)); }

void LocalSideNotice(std::string_view text, bool lineUsesStdio) {
  // The door is ending on a failure: the sysop's screen is where the message is looked for.
  LocalSideConfirm();
  if (LocalSideStderrIsLine(lineUsesStdio)) return;
  std::string out(text);
  out += '\n';
  // The terminal that shows the local screen shows the message already; it is written there
  // once more when the terminal is back on its own screen, so it stays after the door ends.
  if (RenderAttached() && (SameFile(2, 1) || isatty(2))) {
    heldNotices += out;
    return;
  }
  // Best effort: the door is ending on this path whatever standard error does with it.
  if (write(2, out.data(), out.size()) < 0) return;
}

void LocalSideResetState() { heldNotices.clear(); }
