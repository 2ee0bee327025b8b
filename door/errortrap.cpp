// Failures that end the door: the error trap, the fatal message, required files, the error log.
#include "door/errortrap.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "door/exit.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/owntexts.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "door/timekeep.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/localside.h"
#include "platform/pccolor.h"
#include "platform/present.h"
#include "platform/screen.h"
#include "platform/syslog.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

constexpr int32_t kLocLogAppend = 60800;
constexpr int32_t kLibraryLocationsFrom = 60000;
// Library text line of the first error description (code 1).

// The codes with a description of their own, in the order of their library text lines.
constexpr std::array<int16_t, 54> kCodes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18, 19,
                                            20, 24, 25, 26, 27, 29, 30, 33, 35, 37, 38, 40, 50, 51, 52, 53, 54, 55,
                                            56, 57, 58, 59, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};

// The trap proper: log the failure, then the orderly end. Anything thrown from here on is
// a failure while the trap is busy.
[[noreturn]] void Trap(int16_t code, int32_t location, const std::string& cause) {
  door.errorCode = code;
  door.errorLocation = location;
  door.errorCause = cause;
  door.trapBusy = 1;
  DoorLogError();
  DoorExit();
}

// Whether standard error might be the caller's line. A BBS that hands the line over on stdio may
// pass it on 2 as well; a standard error that is not a terminal and shares its file with stdin
// or stdout is taken for the line too, since it cannot be told apart before the drop file is read.
bool TrapLineOnStdio() { return LineOnStdio() || isatty(2) == 0; }

// The log line goes to BRISTOK.ERR; a log that cannot be used (LIB unset, a missing folder, a
// full or read-only disk, a link refused) must not swallow it, so it then goes to the system
// log, and when that cannot be reached either, to standard error (never the caller's line).
// Returns "" when BRISTOK.ERR took it, else a note for the sysop that says why not and where
// the line went: it never says logged where the line was not.
std::string RecordLogLine(const std::string& line) {
  std::string why = "LIB is not set";
  if (!door.errorLogPath.empty()) {
    try {
      AppendFile(door.errorLogPath, line + door.crlfText, kLocLogAppend);
      return {};
    } catch (const DoorRuntimeError& e) {
      why = "error " + std::to_string(e.code);
      try {
        why += ", " + ConfigLine(static_cast<int16_t>(kTextFirstError + ErrorCodeIndex(e.code)));
      } catch (const DoorRuntimeError&) {
      }
    }
  }
  const std::string problem = door.errorLogPath.empty() ? "The error log BRISTOK.ERR cannot be used (" + why + ")"
                                                        : "The error log " + SystemPath(door.errorLogPath) +
                                                              " could not be written (" + why + ")";
  const int err = SystemLogWrite(line);
  std::string where;
  if (err == 0) {
    where = "the line went to the system log";
  } else {
    where = "the system log cannot be reached either (" + std::string(std::strerror(err)) + ")";
    where += LocalSideStderrIsLine(TrapLineOnStdio())
                 ? ", and standard error is the caller's line: the line was not logged anywhere"
                 : ", so the line went to standard error only";
  }
  // The texts of the note (a BRISTOK.TXT line among them) are shown as text too.
  return EscapeControls(problem + "; " + where + ": " + line);
}

}  // namespace

int16_t ErrorCodeIndex(int16_t code) {
  for (size_t k = 0; k < kCodes.size(); ++k) {
    if (kCodes[k] == code) return static_cast<int16_t>(k);
  }
  return static_cast<int16_t>(kCodes.size());
}

std::string ErrorLogLine(int16_t code, int32_t location, const std::string& date, const std::string& time) {
  const std::string module = location >= kLibraryLocationsFrom ? "BRISTOK" : door.gameBaseName;
  return module + " Error" + NumberText(code) + " in Line" + NumberText(location) + " on " + date + " at " + time + ".";
}

std::string FailureLogLine(std::string_view message, std::string_view node, const std::string& date,
                           const std::string& time) {
  return "BRISTOK Fatal on " + date + " at " + time + ", node " + std::string(node) + ": " + std::string(message);
}

void DoorLogFailure(std::string_view message, std::string_view path) {
  std::string text(message);
  if (!path.empty()) {
    // The message names the file as the sysop wrote it (perhaps with "\" or a drive letter);
    // the line adds the name the door found on this system when that differs.
    const std::string real = SystemPath(path);
    if (real != path) text += " (" + real + ")";
  }
  // Before the drop file is read the node may not be known yet; NODE then tells.
  std::string node = door.nodeNumber > 0 ? std::to_string(door.nodeNumber) : EnvValue(kEnvNode);
  if (node.empty()) node = "?";
  // Every field is shown as text: a NODE, a DOOR.CFG line or a file name holding a line break
  // must not forge a second line in the log.
  const std::string line = EscapeControls(FailureLogLine(text, node, DateText(), TimeText()));
  const std::string note = RecordLogLine(line);
  LocalSideNotice(note.empty() ? line : note, TrapLineOnStdio());
}

void DoorLogNonFatal(int16_t code, int32_t location, std::string_view note) {
  const std::string line = ErrorLogLine(code, location, DateText(), TimeText()) + " " + std::string(note);
  const std::string told = RecordLogLine(line);
  LocalSideNotice(told.empty() ? line : told, TrapLineOnStdio());
}

void DoorLogError() {
  const int16_t k = ErrorCodeIndex(door.errorCode);
  const std::string message = "Error" + NumberText(door.errorCode) + " in Line" + NumberText(door.errorLocation);
  // The description only goes to the sysop's screen. A library text too short to hold it
  // (a truncated BRISTOK.TXT is a common cause of the failure itself) must not cost the log
  // line, the one trace the sysop finds afterwards; the screen then shows the numbers alone.
  std::string shown = message;
  try {
    shown += "  " + ConfigLine(static_cast<int16_t>(kTextFirstError + k));
  } catch (const DoorRuntimeError&) {
  }
  // What failed and why follows the numbers, on the screen and in the log, so the sysop need
  // not guess which file or device the code is about.
  const std::string cause = door.errorCause.empty() ? std::string() : " Cause: " + door.errorCause;
  shown = EscapeControls(shown + cause);
  ScreenWriteDirect(shown, ScreenAttr());
  ScreenNewLine();
  // With no terminal showing the local screen (the BBS started the door), standard error is
  // where the sysop can see the failure, a start-up failure above all.
  LocalSideNotice(shown, TrapLineOnStdio());
  DoorDelay(3);
  // The line starts as it always did, so tools that read the log still match it.
  const std::string line =
      EscapeControls(ErrorLogLine(door.errorCode, door.errorLocation, DateText(), TimeText()) + cause);
  // The caller still gets the closing screen whatever became of the line.
  const std::string note = RecordLogLine(line);
  if (note.empty()) return;
  ScreenWriteDirect(note, ScreenAttr());
  ScreenNewLine();
  LocalSideNotice(note, TrapLineOnStdio());
}

int DoorRunTrapped(void (*body)()) {
  try {
    try {
      body();
      DoorExit();
    } catch (const DoorProcessEnd& end) {
      return end.code;
    } catch (const DoorRuntimeError& e) {
      Trap(e.code, e.location, ErrorCause());
    } catch (const std::bad_alloc&) {
      Trap(kErrOutOfMemory, 0, {});
    } catch (...) {
      Trap(kErrInternal, 0, {});
    }
  } catch (const DoorProcessEnd& end) {
    return end.code;
  } catch (...) {
    // A failure while the trap is busy is not trapped again: the line is closed and the
    // terminal and signals are given back all the same.
    try {
      DoorEmergencyEnd();
    } catch (const DoorProcessEnd& end) {
      return end.code;
    }
  }
}

// [SECTION] The line on stdio

bool LineOnStdio() {
  // An open line knows its descriptors; before it opens, the session's settings tell.
  if (ComLineKind() != LineKind::None) return ComOnStdio();
  if (door.comPort != 0 && door.socketHandle >= 0) return door.socketHandle <= 2;
  if (door.useFossil == 1) return true;
  if (door.localMode == 1) return false;
  // Before the session knows, the command line and FOSSIL tell whether stdio is the line.
  const std::vector<std::string> words = SplitCommandLine(UpperCase(CommandLine()));
  return NumberFromText(EnvValue(kEnvFossil)) != 0 || std::any_of(words.begin(), words.end(), [](const std::string& w) {
           return w == "FOSSIL" || w.starts_with("SOCKET:");
         });
}

// [SECTION] Failures that end the door

void DoorFatal(std::string_view text, std::string_view path) {
  ScreenClearWindow();
  Tone(50, 30);
  ScreenWriteDirect(text, PcAttribute(kWhite + kBlink, kBlack));
  ScreenNewLine();
  DoorLogFailure(text, path);
  ScreenSetAttr(PcAttribute(kLightGrey, kBlack));
  DoorDelay(3);
  DoorExit();
}

void RequireFile(std::string_view path) {
  std::string reason;
  const FileState state = FileCheck(path, reason);
  if (state == FileState::Readable) return;
  // A file that is there but cannot be used sends the sysop looking for a file that exists,
  // so only a missing one gets the library text's "missing".
  std::string message;
  switch (state) {
    case FileState::Missing: message = ConfigLine(kTextMissingFile); break;
    case FileState::Unreadable: message = std::string(kTextUnreadableFile) + " (" + reason + ")"; break;
    default: message = std::string(kTextNotRegularFile); break;
  }
  ReplaceAll(message, "@OPTEXT@", path);
  DoorFatal(message, path);
}

void RequireOpen(TextReader& r, std::string_view path, int32_t where) {
  if (TextTryOpen(r, path, false)) return;
  // The reason it did not open is told as RequireFile tells it; what passes that check (a
  // FIFO, say) gets the open's own error.
  RequireFile(path);
  TextOpen(r, path, where);
}
