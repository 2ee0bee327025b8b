// Draws the local screen model on a real terminal: the alternate screen, only the cells that
// changed, CP437 as UTF-8 under a UTF-8 locale, PC colours as SGR colours, and the cursor.
#pragma once
#include <string>

// Takes over terminal `fd` (alternate screen, hidden cursor while drawing); false if not a tty.
bool RenderAttach(int fd);
// While held, nothing at all is written to the attached terminal, not even the switch to the
// alternate screen; released, the next flush draws it whole.
void RenderHold(bool hold);
// Whether a terminal is attached.
bool RenderAttached();
// Sends the cells changed since the last flush; cheap when nothing changed.
void RenderFlush();
// Asks the next flush to draw the whole screen again (after a resize); async-signal-safe.
void RenderRequestRedraw();
// Gives the terminal back: attributes, cursor, main screen (nothing when it was never drawn
// on); ends a hold. Safe to call more than once.
void RenderDetach();
// In a handler of a signal that ends the process: attributes, cursor, line wrap and the main
// screen back on the terminal, by one write; async-signal-safe.
void RenderRestoreInSignal();
// The bytes that draw the whole screen from scratch for a terminal that speaks `utf8`.
std::string RenderFullFrame(bool utf8);
// Whether the locale (LC_ALL, LC_CTYPE, LANG) names UTF-8, as the renderer judges it.
bool RenderLocaleIsUtf8();
// Rings the bell of the attached terminal at the next flush (nothing when none is attached).
void RenderBell();

// [SECTION] Reset
// Returns the screen library to its start: the terminal given back (RenderDetach), the
// renderer's copy and counts forgotten, and the console afresh at 80 columns (ConsoleReset).
void PlatformScreenReset();
