// The local (sysop's) keyboard: the terminal in raw mode, its bytes decoded into PC keys.
// A key is empty, one character, or NUL plus a scan code for an extended key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// How a sequence that gives no key goes on past the bytes decoded of it.
enum class SequenceDrop : uint8_t {
  None,
  Csi,        // a control sequence too long to be a key: parameters until its final byte
  String,     // an OSC, DCS, APC, PM or SOS string: until BEL or ST (ESC "\\" or 0x9C)
  StringEsc,  // such a string just after an ESC: "\\" ends it, anything else begins anew
};

// One decoded key and how many input bytes it used.
struct DecodedKey {
  std::string key;                         // empty when the bytes so far are an unfinished sequence, or give no key
  size_t consumed;                         // bytes used; 0 means wait for more (or for the timeout)
  SequenceDrop drop = SequenceDrop::None;  // the bytes used begin a sequence that goes on past them
};

// Decodes the start of `bytes` into one PC key. With `timedOut` an unfinished escape
// sequence is given up: a lone ESC becomes the ESC key. Pure; table driven.
DecodedKey DecodeKey(std::string_view bytes, bool timedOut);
// Decodes the start of the caller's bytes into one key, as DecodeKey does except that a bare
// LF is Enter, ESC before anything but "[" or "O" is the ESC key alone (a caller has no Alt
// keys for the door, so the byte after it stays a key), 0x9B is CSI, a UTF-8 character is one
// key (its first byte), terminal reports give no key, and an OSC, DCS, APC, PM or SOS string
// starts a drop. Pure; table driven.
DecodedKey DecodeCallerKey(std::string_view bytes, bool timedOut);
// Seconds an ESC waits for the rest of a sequence before it counts as the ESC key alone,
// counted from the last byte received: a terminal writes a whole sequence at once, a slow line
// (300 bps: 33 ms a byte) keeps its bytes closer than this, and a person notices no wait this short.
inline constexpr double kEscapeWaitSeconds = 0.040;
// The most bytes one sequence may take: a longer one ends there, and the bytes after it are
// keys again. No terminal sends a key or a report this long.
inline constexpr uint32_t kLongestSequence = 16384;
// The scan code of a key that has none on a PC keyboard (F13, an unknown vt220 key): it is
// no character, but it ends "press any key".
inline constexpr uint8_t kScanWithoutPcKey = 0xFF;

// [SECTION] The caller's keys as they arrive

// The caller's bytes of a key still arriving: an unfinished sequence, or where a sequence
// that gives no key stands while the rest of it is dropped (it may be far longer than `held`).
struct CallerKeys {
  char held[32] = {};
  uint8_t length = 0;
  SequenceDrop drop = SequenceDrop::None;
  uint32_t dropped = 0;  // bytes of the dropped sequence so far
  bool afterCr = false;  // the last key was a CR alone: an LF or NUL next is its tail
};
// The next whole key from what `k` holds, "" when none is (more bytes are needed, or what came
// gives no key). With `timedOut` (no byte for kEscapeWaitSeconds) what is unfinished is given
// up: a lone ESC is the ESC key, a dropped sequence ends. Pure.
std::string CallerKeysNext(CallerKeys& k, bool timedOut);
// Takes one byte received from the caller; call it only once CallerKeysNext has given "".
// Pure.
void CallerKeysTake(CallerKeys& k, char c);
// Whether `k` holds an unfinished key or is dropping a sequence (the time-out may end it).
bool CallerKeysUnfinished(const CallerKeys& k);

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
// LocalReadKey for a key poll that gives the time slice away between its calls: after a read
// that emptied the terminal, it is not read again until a wait has seen it ready, so no read is
// made that can only fail.
std::string LocalReadKeyReady();
// A wait saw the local terminal ready (KeyboardNoteReady), or found it quiet for its whole time
// (KeyboardNoteQuiet); KeyboardLookAgain makes the next LocalReadKeyReady read it anyway.
void KeyboardNoteReady();
void KeyboardNoteQuiet();
void KeyboardLookAgain();
// Queues a key as if typed at the local keyboard (the sysop's watcher and tests use it).
void LocalKeyPush(std::string_view key);
// Whether a local key is queued or bytes wait on the local terminal (no read is made).
bool LocalKeyPending();
// Milliseconds until an unfinished escape sequence from the terminal counts as a lone ESC,
// -1 when none is waiting (the time-slice release waits no longer than that).
int LocalKeyTimeoutMs();
// Stops reading a local terminal that has gone away (poll reported a hang-up on it).
void KeyboardLost();

// [SECTION] Reset
// Returns the text and keys library to its start: the local keyboard closed (its terminal's
// settings given back) with nothing buffered or queued; cp437 and telnet keep no state.
void PlatformTextReset();
