// The local keyboard: the sysop's terminal in raw mode and a table-driven decoder that turns
// its bytes into PC keys (NUL plus the scan code for extended keys).
#include "platform/keyboard.h"
#include "util/monotonic.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kEsc = 0x1B;

// [SECTION] Decoding tables

// PC scan codes of the letters a-z (QWERTY), for Alt + letter.
constexpr uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kKeypad5 = 0x4C;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kF1 = 0x3B, kF11 = 0x85, kF12 = 0x86, kShiftTab = 0x0F;

// Sequences ending in a letter (CSI "A" or SS3 "A", with or without parameters). Beside the VT
// forms, the ANSI-BBS ones that SyncTERM, NetRunner and Qodem send: End as CSI "K", PgUp and PgDn
// as CSI "V" and "U", Insert as CSI "@" (Home is CSI "H" on both).
struct FinalKey {
  char final;
  uint8_t scan;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUp},       {'B', kDown},    {'C', kRight},  {'D', kLeft},   {'H', kHome},   {'F', kEnd},
    {'E', kKeypad5},  {'G', kKeypad5}, {'K', kEnd},    {'V', kPgUp},   {'U', kPgDn},   {'@', kIns},
    {'Z', kShiftTab}, {'P', kF1},      {'Q', kF1 + 1}, {'R', kF1 + 2}, {'S', kF1 + 3},
};

// CSI n "~" sequences of xterm, vt220 and the linux console.
struct TildeKey {
  int number;
  uint8_t scan;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},    {2, kIns},     {3, kDel},     {4, kEnd},     {5, kPgUp},    {6, kPgDn},    {7, kHome},
    {8, kEnd},     {11, kF1},     {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3}, {15, kF1 + 4}, {17, kF1 + 5},
    {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9}, {23, kF11},    {24, kF12},
};
// A "~" number below this that the table lacks is still a key (F13-F20 of a vt220); larger
// ones are markers such as a paste's start (200) and end (201), which nobody presses.
constexpr int kTildeKeyLimit = 100;

// SS3 keys of the numeric keypad in application mode: they type what the key says.
struct KeypadKey {
  char final;
  char typed;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'p', '0'}, {'q', '1'},  {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'},
    {'y', '9'}, {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
};

// What a caller's byte begins.
enum class Lead : uint8_t {
  Plain,    // a key of its own
  Esc,      // ESC
  Csi8,     // 0x9B, CSI in one byte
  String8,  // 0x90 DCS, 0x98 SOS, 0x9D OSC, 0x9E PM, 0x9F APC: a string in one byte
  Utf8,     // the first byte of a UTF-8 character of two to four bytes
};
constexpr Lead LeadOf(unsigned char c) {
  if (c == 0x1B) return Lead::Esc;
  if (c == 0x9B) return Lead::Csi8;
  if (c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F) return Lead::String8;
  if (c >= 0xC2 && c <= 0xF4) return Lead::Utf8;
  return Lead::Plain;
}
// The bytes after ESC that begin a string: OSC, DCS, APC, PM, SOS.
constexpr bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }

std::string Extended(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

DecodedKey FromFinal(char final, size_t consumed) {
  for (const FinalKey& k : kFinalKeys)
    if (k.final == final) return {Extended(k.scan), consumed};
  return {"", consumed};
}

// A control sequence from `start` (just after ESC "[" or 0x9B): parameters and intermediates,
// then a final byte. A sequence with a private parameter ("<", "=", ">", "?") or an
// intermediate is a terminal's report, no key.
DecodedKey DecodeCsi(std::string_view b, size_t start, bool timedOut) {
  int number = 0;  // the first parameter, which tells the "~" keys apart
  bool inFirst = true;
  bool report = false;
  for (size_t i = start; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c >= '0' && c <= '9' && inFirst) {
      if (number < 1000) number = number * 10 + (c - '0');
    } else if (c >= 0x20 && c <= 0x3F) {
      inFirst = false;
      if (c < 0x30 || c >= 0x3C) report = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      const size_t used = i + 1;
      if (report) return {"", used};
      if (c == '~') {
        for (const TildeKey& k : kTildeKeys)
          if (k.number == number) return {Extended(k.scan), used};
        return {number < kTildeKeyLimit ? Extended(kScanWithoutPcKey) : "", used};
      }
      return FromFinal(static_cast<char>(c), used);
    } else {
      return {"", i};  // broken off by a byte that is no part of it: drop what came before it
    }
  }
  return {"", timedOut ? b.size() : 0};
}

// ESC "[" ...: the linux console's F1-F5 (ESC "[[" A-E), else a control sequence.
DecodedKey DecodeEscCsi(std::string_view b, bool timedOut) {
  if (b.size() >= 3 && b[2] == '[') {
    if (b.size() < 4) return {"", timedOut ? b.size() : 0};
    const char f = b[3];
    if (f >= 'A' && f <= 'E') return {Extended(static_cast<uint8_t>(kF1 + (f - 'A'))), 4};
    return {"", 4};
  }
  return DecodeCsi(b, 2, timedOut);
}

// ESC "O" x: cursor and function keys in application mode, the keypad.
DecodedKey DecodeSs3(std::string_view b) {
  const char f = b[2];
  for (const KeypadKey& k : kKeypadKeys)
    if (k.final == f) return {std::string(1, k.typed), 3};
  return FromFinal(f, 3);
}

// A UTF-8 character: its first byte is the key (no character the door takes, but a key
// pressed); its continuation bytes are part of it, so none of them is read as a control.
DecodedKey DecodeUtf8(std::string_view b, bool timedOut) {
  const unsigned char lead = static_cast<unsigned char>(b[0]);
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  size_t i = 1;
  while (i < length && i < b.size() && (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80) ++i;
  if (i < length && i == b.size() && !timedOut) return {"", 0};
  return {std::string(1, b[0]), i};
}

std::string AltLetter(char c) {
  const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return Extended(kLetterScan[lower - 'a']);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// [SECTION] Terminal state

struct Keyboard {
  int fd = -1;     // read for keys; -1 when none or lost
  int rawFd = -1;  // the terminal put in raw mode
  bool raw = false;
  bool atExitRegistered = false;
  termios saved{};
  char buf[64];
  size_t len = 0;
  double partialSince = -1;  // when the last byte of an unfinished sequence in the buffer came
  // The terminal was found empty (a read took less than it had room for, or a whole wait saw
  // nothing) and no wait has seen it ready since: LocalReadKeyReady makes no read.
  bool drained = false;
  // Keys pushed to be read first, oldest first. A vector, as it holds a key or two at most and,
  // unlike a deque, takes no memory while empty, which is how every node keeps it.
  std::vector<std::string> queued;
};

Keyboard& K() {
  static Keyboard k;
  return k;
}

// Reads what the terminal holds (with `gated`, only when no wait has found it empty since the
// last read that emptied it); whether bytes came.
bool FillBuffer(bool gated) {
  Keyboard& k = K();
  if (k.fd < 0 || k.len == sizeof k.buf || (gated && k.drained)) return false;
  const size_t room = sizeof k.buf - k.len;
  const ssize_t n = read(k.fd, k.buf + k.len, room);
  k.drained = n < static_cast<ssize_t>(room);
  if (n > 0) {
    k.len += static_cast<size_t>(n);
    return true;
  }
  if (n < 0 && errno != EAGAIN && errno != EINTR) KeyboardLost();
  return false;
}

void CloseAtExit() { KeyboardClose(); }

}  // namespace

// [SECTION] Decoder

DecodedKey DecodeKey(std::string_view b, bool timedOut) {
  if (b.empty()) return {"", 0};
  const char c = b[0];
  if (c == 0x7F) return {"\b", 1};
  if (c == '\0') return {"", 1};  // a NUL from the terminal would read as half an extended key
  if (c != kEsc) return {std::string(1, c), 1};
  if (b.size() == 1) return timedOut ? DecodedKey{"\x1b", 1} : DecodedKey{"", 0};
  const char n = b[1];
  if (n == '[') {
    if (b.size() == 2) return DecodedKey{"", timedOut ? 2u : 0u};
    return DecodeEscCsi(b, timedOut);
  }
  if (n == 'O') {
    if (b.size() == 2) return timedOut ? DecodedKey{AltLetter('O'), 2} : DecodedKey{"", 0};
    return DecodeSs3(b);
  }
  if (IsLetter(n)) return {AltLetter(n), 2};
  return {"\x1b", 1};  // ESC then something that is no sequence: the ESC key, then that byte
}

namespace {

// CSI ... "R" from a caller is a cursor position report (one that came late), no key.
DecodedKey WithoutReport(std::string_view b, DecodedKey d) {
  if (d.consumed >= 2 && b[d.consumed - 1] == 'R') d.key.clear();
  return d;
}

}  // namespace

DecodedKey DecodeCallerKey(std::string_view b, bool timedOut) {
  if (b.empty()) return {"", 0};
  const char c = b[0];
  switch (LeadOf(static_cast<unsigned char>(c))) {
    case Lead::Plain: return c == '\n' ? DecodedKey{"\r", 1} : DecodeKey(b, timedOut);
    case Lead::Csi8: return WithoutReport(b, DecodeCsi(b, 1, timedOut));
    case Lead::String8: return {"", 1, SequenceDrop::String};
    case Lead::Utf8: return DecodeUtf8(b, timedOut);
    case Lead::Esc: break;
  }
  if (b.size() == 1) return timedOut ? DecodedKey{"\x1b", 1} : DecodedKey{"", 0};
  const char n = b[1];
  if (IsStringIntroducer(n)) return {"", 2, SequenceDrop::String};
  if (n == '[') {
    if (b.size() == 2) return DecodedKey{"", timedOut ? 2u : 0u};
    return WithoutReport(b, DecodeEscCsi(b, timedOut));
  }
  if (n == 'O' && b.size() >= 3) return DecodeSs3(b);
  if (n == 'O' && !timedOut) return {"", 0};
  return {"\x1b", 1};
}

// [SECTION] The caller's keys as they arrive

namespace {

// Drops `n` held bytes from the front.
void DropHeld(CallerKeys& k, size_t n) {
  std::memmove(k.held, k.held + n, k.length - n);
  k.length = static_cast<uint8_t>(k.length - n);
}

void Hold(CallerKeys& k, char c) {
  if (k.length < sizeof k.held) k.held[k.length++] = c;
}

// Whether the dropped sequence takes `c`; ends the drop where `c` ends it or is no part of it.
bool DropTakes(CallerKeys& k, unsigned char c) {
  if (k.dropped >= kLongestSequence) {
    k.drop = SequenceDrop::None;
    return false;
  }
  switch (k.drop) {
    case SequenceDrop::Csi:
      if (c >= 0x20 && c <= 0x7E) {
        ++k.dropped;
        if (c >= 0x40) k.drop = SequenceDrop::None;
        return true;
      }
      k.drop = SequenceDrop::None;
      return false;
    case SequenceDrop::String:
      ++k.dropped;
      if (c == 0x07 || c == 0x9C) k.drop = SequenceDrop::None;
      if (c == 0x1B) k.drop = SequenceDrop::StringEsc;
      return true;
    case SequenceDrop::StringEsc:
      k.drop = SequenceDrop::None;
      if (c == '\\') return true;
      Hold(k, '\x1b');  // an ESC that was no ST begins the next sequence
      return false;
    case SequenceDrop::None: break;
  }
  return false;
}

}  // namespace

void CallerKeysTake(CallerKeys& k, char c) {
  if (k.drop != SequenceDrop::None && DropTakes(k, static_cast<unsigned char>(c))) return;
  Hold(k, c);
}

bool CallerKeysUnfinished(const CallerKeys& k) { return k.length > 0 || k.drop != SequenceDrop::None; }

std::string CallerKeysNext(CallerKeys& k, bool timedOut) {
  for (;;) {
    if (k.length == 0) {
      if (timedOut) k.drop = SequenceDrop::None;
      return "";
    }
    if (k.afterCr) {
      k.afterCr = false;
      if (k.held[0] == '\n' || k.held[0] == '\0') {
        DropHeld(k, 1);
        continue;
      }
    }
    const std::string_view bytes(k.held, k.length);
    DecodedKey d = DecodeCallerKey(bytes, false);
    if (d.consumed == 0) {
      if (k.length == sizeof k.held) {
        // Only a control sequence grows this long unfinished: it is no key, whatever follows.
        k.drop = SequenceDrop::Csi;
        k.dropped = k.length;
        k.length = 0;
        continue;
      }
      if (!timedOut) return "";
      d = DecodeCallerKey(bytes, true);
    }
    k.afterCr = d.consumed == 1 && k.held[0] == '\r';
    if (d.drop != SequenceDrop::None) {
      // The rest of what is held belongs to the dropped sequence until it ends.
      char rest[sizeof k.held];
      const size_t restLength = k.length - d.consumed;
      std::memcpy(rest, k.held + d.consumed, restLength);
      k.length = 0;
      k.drop = d.drop;
      k.dropped = static_cast<uint32_t>(d.consumed);
      for (size_t i = 0; i < restLength; ++i) CallerKeysTake(k, rest[i]);
    } else {
      DropHeld(k, d.consumed);
    }
    if (!d.key.empty()) return d.key;
  }
}

// [SECTION] Terminal

bool KeyboardOpen(int fd) {
  Keyboard& k = K();
  if (!isatty(fd) || tcgetattr(fd, &k.saved) != 0) return false;
  termios t = k.saved;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  k.fd = fd;
  k.rawFd = fd;
  k.raw = true;
  k.len = 0;
  k.partialSince = -1;
  k.drained = false;
  if (!k.atExitRegistered) {
    std::atexit(CloseAtExit);
    k.atExitRegistered = true;
  }
  return true;
}

void KeyboardRestoreInSignal() {
  const Keyboard& k = K();
  if (k.raw) tcsetattr(k.rawFd, TCSANOW, &k.saved);
}

void KeyboardClose() {
  Keyboard& k = K();
  if (k.raw) tcsetattr(k.rawFd, TCSANOW, &k.saved);
  k.raw = false;
  k.fd = -1;
  k.len = 0;
  k.partialSince = -1;
}

void KeyboardLost() {
  Keyboard& k = K();
  k.fd = -1;  // the saved settings are still put back at close, should it come back
  k.len = 0;
  k.partialSince = -1;
}

int KeyboardFd() { return K().fd; }

namespace {

std::string ReadKey(bool gated) {
  Keyboard& k = K();
  if (!k.queued.empty()) {
    std::string key = std::move(k.queued.front());
    k.queued.erase(k.queued.begin());
    return key;
  }
  const bool came = FillBuffer(gated);
  if (k.len == 0) return "";
  std::string_view bytes(k.buf, k.len);
  DecodedKey d = DecodeKey(bytes, false);
  if (d.consumed == 0) {
    // The wait counts from the last byte that came, so a slow line's sequence stays whole.
    const double now = RealMonotonicSeconds();
    if (k.partialSince < 0 || came) k.partialSince = now;
    if (now - k.partialSince < kEscapeWaitSeconds) return "";
    d = DecodeKey(bytes, true);
  }
  std::memmove(k.buf, k.buf + d.consumed, k.len - d.consumed);
  k.len -= d.consumed;
  k.partialSince = -1;
  return d.key;
}

}  // namespace

std::string LocalReadKey() { return ReadKey(false); }

std::string LocalReadKeyReady() { return ReadKey(true); }

void KeyboardNoteReady() { K().drained = false; }

void KeyboardNoteQuiet() { K().drained = true; }

void KeyboardLookAgain() { K().drained = false; }

void LocalKeyPush(std::string_view key) { K().queued.emplace_back(key); }

bool LocalKeyPending() {
  const Keyboard& k = K();
  return !k.queued.empty() || (k.len > 0 && DecodeKey(std::string_view(k.buf, k.len), false).consumed > 0);
}

int LocalKeyTimeoutMs() {
  const Keyboard& k = K();
  if (k.len == 0) return -1;
  if (k.partialSince < 0) return 0;
  const double left = kEscapeWaitSeconds - (RealMonotonicSeconds() - k.partialSince);
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

void PlatformTextReset() {
  KeyboardClose();
  Keyboard& k = K();
  // The exit hook stays registered: the C library keeps it for the process.
  const bool atExitRegistered = k.atExitRegistered;
  k = Keyboard{};
  k.atExitRegistered = atExitRegistered;
}
