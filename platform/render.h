// Draws the local screen model on a real terminal: the alternate screen, only the cells that
// changed, CP437 as UTF-8 under a UTF-8 locale, PC colours as SGR colours, and the cursor.
#pragma once
#include <string>

// Takes over terminal `fd` (alternate screen, hidden cursor while drawing); false if not a tty.
bool RenderAttach(int fd);
// Whether a terminal is attached.
bool RenderAttached();
// Sends the cells changed since the last flush; cheap when nothing changed.
void RenderFlush();
// Asks the next flush to draw the whole screen again (after a resize); async-signal-safe.
void RenderRequestRedraw();
// Gives the terminal back: attributes, cursor, main screen. Safe to call more than once.
void RenderDetach();
// The bytes that draw the whole screen from scratch for a terminal that speaks `utf8`.
std::string RenderFullFrame(bool utf8);
// Whether the locale (LC_ALL, LC_CTYPE, LANG) names UTF-8, as the renderer judges it.
bool RenderLocaleIsUtf8();
// Rings the bell of the attached terminal at the next flush (nothing when none is attached).
void RenderBell();
