// The local (sysop's) keyboard: the terminal in raw mode, its bytes decoded into PC keys.
// A key is empty, one character, or NUL plus a scan code for an extended key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// One decoded key and how many input bytes it used.
struct DecodedKey {
  std::string key;  // empty when the bytes so far are an unfinished sequence
  size_t consumed;  // bytes used; 0 means wait for more (or for the timeout)
};

// Decodes the start of `bytes` into one PC key. With `timedOut` an unfinished escape
// sequence is given up: a lone ESC becomes the ESC key. Pure; table driven.
DecodedKey DecodeKey(std::string_view bytes, bool timedOut);
// Decodes the start of the caller's bytes into one key, as DecodeKey does except that a bare
// LF is Enter and ESC before anything but "[" or "O" is the ESC key alone (a caller has no Alt
// keys for the door, so the byte after it stays a key). Pure; table driven.
DecodedKey DecodeCallerKey(std::string_view bytes, bool timedOut);
// Seconds an ESC waits for the rest of a sequence before it counts as the ESC key alone:
// a terminal writes a whole sequence at once, and a person notices no wait this short.
inline constexpr double kEscapeWaitSeconds = 0.040;

// Puts the local terminal `fd` in raw mode and reads keys from it; false if it is not a tty.
bool KeyboardOpen(int fd);
// Restores the terminal settings found by KeyboardOpen. Safe to call more than once.
void KeyboardClose();
// In a handler of a signal that ends the process: the terminal settings found by KeyboardOpen
// put back; async-signal-safe.
void KeyboardRestoreInSignal();
// The descriptor read for local keys, -1 when there is no local keyboard.
int KeyboardFd();
// One local key without waiting: "" when none.
std::string LocalReadKey();
// Queues a key as if typed at the local keyboard (the sysop's watcher and tests use it).
void LocalKeyPush(std::string_view key);
// Whether a local key is queued or bytes wait on the local terminal (no read is made).
bool LocalKeyPending();
// Milliseconds until an unfinished escape sequence from the terminal counts as a lone ESC,
// -1 when none is waiting (the time-slice release waits no longer than that).
int LocalKeyTimeoutMs();
// Stops reading a local terminal that has gone away (poll reported a hang-up on it).
void KeyboardLost();
