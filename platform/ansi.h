// The DOS console's ANSI driver: what ANSI.SYS makes of the bytes the door writes locally,
// carried out on the local screen model.
#pragma once
#include <string_view>

// Feeds bytes to the ANSI driver of the local console (byte 255 shows as a blank).
void ConsoleWrite(std::string_view bytes);
// Puts the driver back to its idle state (no sequence in progress).
void ConsoleDriverReset();
// The whole local console afresh: the screen model (ScreenReset of `width`), then the driver.
void ConsoleReset(int width = 80);
