// The press-a-key prompt and the opening title screen.
#pragma once

// The press-a-key prompt (library text line 13), erased after a key; nothing once idle time is up.
void DoorPause();
// The opening title screen.
void DoorTitleScreen();
