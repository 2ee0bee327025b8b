// The local keyboard: the sysop's terminal in raw mode and a table-driven decoder that turns
// its bytes into PC keys (NUL plus the scan code for extended keys).
#include "platform/keyboard.h"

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

constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kF1 = 0x3B, kF11 = 0x85, kF12 = 0x86;

// Sequences ending in a letter (CSI "A" or SS3 "A", with or without parameters).
struct FinalKey {
  char final;
  uint8_t scan;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUp},  {'B', kDown}, {'C', kRight},  {'D', kLeft},   {'H', kHome},
    {'F', kEnd}, {'P', kF1},   {'Q', kF1 + 1}, {'R', kF1 + 2}, {'S', kF1 + 3},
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

// SS3 keys of the numeric keypad in application mode: they type what the key says.
struct KeypadKey {
  char final;
  char typed;
};
constexpr KeypadKey kKeypadKeys[] = {
    {'p', '0'}, {'q', '1'},  {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'},
    {'y', '9'}, {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
};

std::string Extended(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

DecodedKey FromFinal(char final, size_t consumed) {
  for (const FinalKey& k : kFinalKeys)
    if (k.final == final) return {Extended(k.scan), consumed};
  return {"", consumed};
}

// ESC "[" ...: parameters and intermediates, then a final byte.
DecodedKey DecodeCsi(std::string_view b, bool timedOut) {
  // The linux console sends F1-F5 as ESC "[[" A-E.
  if (b.size() >= 3 && b[2] == '[') {
    if (b.size() < 4) return {"", timedOut ? b.size() : 0};
    const char f = b[3];
    if (f >= 'A' && f <= 'E') return {Extended(static_cast<uint8_t>(kF1 + (f - 'A'))), 4};
    return {"", 4};
  }
  int number = 0;  // the first parameter, which tells the "~" keys apart
  bool inFirst = true;
  for (size_t i = 2; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c >= '0' && c <= '9' && inFirst) {
      if (number < 1000) number = number * 10 + (c - '0');
    } else if (c >= 0x20 && c <= 0x3F) {
      inFirst = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      const size_t used = i + 1;
      if (c == '~') {
        for (const TildeKey& k : kTildeKeys)
          if (k.number == number) return {Extended(k.scan), used};
        return {"", used};
      }
      return FromFinal(static_cast<char>(c), used);
    } else {
      return {"", i};  // broken off by a control byte: drop what came before it
    }
  }
  return {"", timedOut ? b.size() : 0};
}

// ESC "O" x: cursor and function keys in application mode, the keypad.
DecodedKey DecodeSs3(std::string_view b) {
  const char f = b[2];
  for (const KeypadKey& k : kKeypadKeys)
    if (k.final == f) return {std::string(1, k.typed), 3};
  return FromFinal(f, 3);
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
  double partialSince = -1;  // when the buffer began to hold an unfinished sequence
  // Keys pushed to be read first, oldest first. A vector, as it holds a key or two at most and,
  // unlike a deque, takes no memory while empty, which is how every node keeps it.
  std::vector<std::string> queued;
};

Keyboard& K() {
  static Keyboard k;
  return k;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void FillBuffer() {
  Keyboard& k = K();
  if (k.fd < 0 || k.len == sizeof k.buf) return;
  const ssize_t n = read(k.fd, k.buf + k.len, sizeof k.buf - k.len);
  if (n > 0) {
    k.len += static_cast<size_t>(n);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    KeyboardLost();
  }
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
    return DecodeCsi(b, timedOut);
  }
  if (n == 'O') {
    if (b.size() == 2) return timedOut ? DecodedKey{AltLetter('O'), 2} : DecodedKey{"", 0};
    return DecodeSs3(b);
  }
  if (IsLetter(n)) return {AltLetter(n), 2};
  return {"\x1b", 1};  // ESC then something that is no sequence: the ESC key, then that byte
}

DecodedKey DecodeCallerKey(std::string_view b, bool timedOut) {
  if (b.empty()) return {"", 0};
  if (b[0] == '\n') return {"\r", 1};
  if (b[0] == kEsc && b.size() >= 2 && b[1] != '[' && (b[1] != 'O' || (b.size() == 2 && timedOut))) return {"\x1b", 1};
  DecodedKey d = DecodeKey(b, timedOut);
  // ESC "[" ... "R" from a caller is a cursor position report (one that came late), no key.
  if (d.consumed >= 3 && b[1] == '[' && b[d.consumed - 1] == 'R') d.key.clear();
  return d;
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

std::string LocalReadKey() {
  Keyboard& k = K();
  if (!k.queued.empty()) {
    std::string key = std::move(k.queued.front());
    k.queued.erase(k.queued.begin());
    return key;
  }
  FillBuffer();
  if (k.len == 0) return "";
  std::string_view bytes(k.buf, k.len);
  DecodedKey d = DecodeKey(bytes, false);
  if (d.consumed == 0) {
    const double now = Now();
    if (k.partialSince < 0) k.partialSince = now;
    if (now - k.partialSince < kEscapeWaitSeconds) return "";
    d = DecodeKey(bytes, true);
  }
  std::memmove(k.buf, k.buf + d.consumed, k.len - d.consumed);
  k.len -= d.consumed;
  k.partialSince = -1;
  return d.key;
}

void LocalKeyPush(std::string_view key) { K().queued.emplace_back(key); }

bool LocalKeyPending() {
  const Keyboard& k = K();
  return !k.queued.empty() || (k.len > 0 && DecodeKey(std::string_view(k.buf, k.len), false).consumed > 0);
}

int LocalKeyTimeoutMs() {
  const Keyboard& k = K();
  if (k.len == 0) return -1;
  if (k.partialSince < 0) return 0;
  const double left = kEscapeWaitSeconds - (Now() - k.partialSince);
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}
