// Output routing: every line goes to both sides, the caller's terminal on the line and the
// sysop's local screen, as ANSI or plain text, with colour and cursor sequences queued ahead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The one-shot requests for one line, given with it: spread the letters, centre the line,
// highlight its brackets, and the highlight slots for this line (an empty slot keeps its value).
struct LineRequests {
  bool spread = false;
  bool centre = false;
  bool highlight = false;
  std::string_view upperColor{};
  std::string_view lowerColor{};
  std::string_view bracketColor{};
  std::string_view overrideColor{};
};

// Prints one line: a trailing ";" suppresses the line break; spread, centre and highlight
// requests apply in that order.
void DoorPrint(std::string_view text);
// Makes the requests and prints the line in one call: colour and cursor calls, whose time check
// may print a warning that uses requests up, come before it by the shape of the code.
void DoorPrintWith(const LineRequests& requests, std::string_view text);
// Sends one prepared line to both sides (only DoorPrint calls it).
void DoorSend(std::string_view text);
// Queues the colour for following output; fg 0-31 (16-31 blink), bg 0-7.
void DoorColor(int16_t fg, int16_t bg);
// Queues a cursor move to row, column (1-based).
void DoorLocate(int16_t row, int16_t col);
// Clears both screens and homes the cursor.
void DoorCls();
// Reads the local cursor into cursorRow and cursorCol.
void DoorGetCursor();
// Writes cursorRow and cursorCol to the local cursor.
void DoorSetCursor();
// The local cursor row.
int16_t DoorCursorRow();
// The local cursor column (the argument is ignored).
int16_t DoorCursorCol(int16_t ignored = 0);
// Keeps local output off screen row 25.
void DoorScrollGuard();
// The full attribute sequence ESC[0(;1)(;5);3f;4bm for PC colours f, b (0-7).
std::string ColorSequence(int16_t f, int16_t b, bool bright, bool blink);
// The full attribute sequence of the colour in force (currentFg, currentBg).
std::string CurrentColorSequence();
// The PC attribute byte for a door colour (fg 0-31, bg 0-7).
uint8_t PcAttribute(int16_t fg, int16_t bg);
// Switches to 40 or 80 columns on both sides.
void DoorWidth(int16_t width);
// The door's bell, then the time check.
void DoorBeep();
// Returns the door core (output, the time check, the exit) to its start: the line buffers
// empty. Resets no other library.
void DoorCoreReset();
// Draws the caller's whole screen again from the local screen (rows 1-24, with their colours,
// then the cursor), for a terminal whose window changed; nothing for a plain-text caller.
void DoorRepaint();
