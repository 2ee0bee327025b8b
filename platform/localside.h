// The sysop's side of the door: the local terminal drawn and its keyboard read, or neither.
#pragma once
#include <string_view>

// Draws the screen on the terminal and reads its keys when stdin and stdout are terminals and
// the line is not on them; otherwise the screen is only kept. `provisional`: the line may yet
// turn out to be that terminal, so nothing is drawn until LocalSideConfirm or a notice. The
// terminal is given back its modes and screen before a signal ends the door.
void LocalSideOpen(bool lineUsesStdio, bool provisional = false);
// The terminal of a provisional open is the sysop's after all: drawing starts.
void LocalSideConfirm();
// Gives the terminal back (screen, attributes, cursor, termios), then writes the messages held
// for it. Safe to call more than once.
void LocalSideClose();
// Shows a provisionally opened screen (a failure is shown even before the line is known), and
// repeats a message meant for the local screen on standard error when no terminal shows that
// screen, so a sysop who started the door by hand or reads the BBS's log still sees why it
// ended. Nothing is written when standard error is the caller's line; when it is the terminal
// that shows the local screen, the message is written once that terminal has been given back.
void LocalSideNotice(std::string_view text, bool lineUsesStdio);
// In a handler of a signal that ends the process: the sysop's terminal as the door found it
// (its modes, the main screen, the cursor); async-signal-safe.
void LocalSideRestoreInSignal();
// Whether standard error is the caller's line (the line is on stdio and 2 is its 0 or 1), so
// that LocalSideNotice writes nothing there.
bool LocalSideStderrIsLine(bool lineUsesStdio);
