// The local keyboard: terminal bytes decoded into PC keys, and the terminal in raw mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <termios.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "testkit/test_support.h"

namespace {

// Two characters, a NUL and the scan code. The braces build the string from its characters, so the
// NUL counts instead of ending it.
std::string Ext(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// An empty key has two meanings, told apart by `consumed`: 0 means that more bytes are needed, and
// a higher number means that this many bytes are dropped without a key. "\x1b[19" gives 0 while
// more may come, and 4 once the time is up.
struct KeyCase {
  const char* name;
  std::string bytes;
  // True when no further byte came in time, so the decoder has to settle what it has instead of
  // waiting.
  bool timedOut;
  std::string key;
  size_t consumed;
};

// Some literals are split because a hex escape takes in every hex digit behind it: "\x1ba" would
// be one escape, not ESC and "a". `consumed` stops where the key ends: F8 takes 5 bytes and leaves
// the "x" behind it, and a sequence broken by CR takes 3 and leaves the CR to be read as Enter.
const KeyCase kKeyCases[] = {
    {"F8 xterm", "\x1b[19~", false, Ext(0x42), 5},
    {"F8 with more bytes behind", "\x1b[19~x", false, Ext(0x42), 5},
    {"Alt-H", "\x1bh", false, Ext(0x23), 2},
    {"Alt-H upper case", "\x1bH", false, Ext(0x23), 2},
    {"Alt-X", "\x1bx", false, Ext(0x2D), 2},
    {"Alt-A",
     "\x1b"
     "a",
     false, Ext(0x1E), 2},
    {"Alt-Z", "\x1bz", false, Ext(0x2C), 2},
    {"up", "\x1b[A", false, Ext(0x48), 3},
    {"down", "\x1b[B", false, Ext(0x50), 3},
    {"right", "\x1b[C", false, Ext(0x4D), 3},
    {"left", "\x1b[D", false, Ext(0x4B), 3},
    {"up in application mode", "\x1bOA", false, Ext(0x48), 3},
    {"ctrl-up still up", "\x1b[1;5A", false, Ext(0x48), 6},
    {"home", "\x1b[H", false, Ext(0x47), 3},
    {"home vt220", "\x1b[1~", false, Ext(0x47), 4},
    {"end", "\x1b[F", false, Ext(0x4F), 3},
    {"end vt220", "\x1b[4~", false, Ext(0x4F), 4},
    {"page up", "\x1b[5~", false, Ext(0x49), 4},
    {"page down", "\x1b[6~", false, Ext(0x51), 4},
    {"insert", "\x1b[2~", false, Ext(0x52), 4},
    {"delete key", "\x1b[3~", false, Ext(0x53), 4},
    {"F1 SS3", "\x1bOP", false, Ext(0x3B), 3},
    {"F4 SS3", "\x1bOS", false, Ext(0x3E), 3},
    {"F1 vt220", "\x1b[11~", false, Ext(0x3B), 5},
    {"F1 linux console", "\x1b[[A", false, Ext(0x3B), 4},
    {"F5 linux console", "\x1b[[E", false, Ext(0x3F), 4},
    {"F5", "\x1b[15~", false, Ext(0x3F), 5},
    {"F10", "\x1b[21~", false, Ext(0x44), 5},
    {"F11", "\x1b[23~", false, Ext(0x85), 5},
    {"F12", "\x1b[24~", false, Ext(0x86), 5},
    {"shifted F1 still F1", "\x1b[1;2P", false, Ext(0x3B), 6},
    {"keypad 8 in application mode", "\x1bOx", false, "8", 3},
    {"keypad Enter", "\x1bOM", false, "\r", 3},
    {"lone ESC waits", "\x1b", false, "", 0},
    {"lone ESC after the timeout", "\x1b", true, "\x1b", 1},
    {"ESC ESC is the ESC key first", "\x1b\x1b[A", false, "\x1b", 1},
    {"ESC then a digit",
     "\x1b"
     "5",
     false, "\x1b", 1},
    {"split CSI waits", "\x1b[", false, "", 0},
    {"split parameters wait", "\x1b[1", false, "", 0},
    {"split F8 waits", "\x1b[19", false, "", 0},
    {"split SS3 waits", "\x1bO", false, "", 0},
    {"ESC O alone after the timeout is Alt-O", "\x1bO", true, Ext(0x18), 2},
    {"unfinished CSI after the timeout is dropped", "\x1b[19", true, "", 4},
    {"unknown vt220 key has no PC code", "\x1b[99~", false, Ext(kScanWithoutPcKey), 5},
    {"paste marker is swallowed", "\x1b[200~", false, "", 6},
    {"unknown final is swallowed", "\x1b[Y", false, "", 3},
    {"shift tab", "\x1b[Z", false, Ext(0x0F), 3},
    {"report with a private parameter is swallowed", "\x1b[?1;2c", false, "", 7},
    {"sequence broken by a control byte", "\x1b[1\r", false, "", 3},
    {"DEL is backspace", "\x7f", false, "\b", 1},
    {"BS stays backspace", "\b", false, "\b", 1},
    {"CR is Enter", "\r", false, "\r", 1},
    {"LF as typed", "\n", false, "\n", 1},
    {"one key of several", "ab", false, "a", 1},
    {"CP437 byte as itself", "\x82", false, "\x82", 1},
    {"NUL is dropped", std::string(1, '\0'), false, "", 1},
    {"nothing", "", false, "", 0},
};

class Decoder : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Decoder, GivesThePcKey) {
  const KeyCase& c = GetParam();
  const DecodedKey d = DecodeKey(c.bytes, c.timedOut);
  EXPECT_EQ(d.key, c.key);
  // The count matters as much as the key: one byte too many loses the start of the next key, and
  // one too few turns the rest of a sequence into typed characters.
  EXPECT_EQ(d.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Decoder, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
  // GoogleTest accepts only letters, digits and underscores in these names, and they must be
  // unique. "F8 xterm" becomes F8_xterm, so two cases must not differ in punctuation alone.
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The caller's side differs where a caller's terminal means something else: LF is Enter (some
// clients send it for Enter), and ESC before a letter is the ESC key with the letter behind it.
const KeyCase kCallerKeyCases[] = {
    {"LF is Enter", "\n", false, "\r", 1},
    {"ESC then a letter is the ESC key first", "\x1bq", false, "\x1b", 1},
    {"ESC then a capital is the ESC key first", "\x1bQ", false, "\x1b", 1},
    {"ESC O alone waits", "\x1bO", false, "", 0},
    {"ESC O alone after the timeout is the ESC key", "\x1bO", true, "\x1b", 1},
    {"keypad 5 in application mode", "\x1bOu", false, "5", 3},
    {"keypad Enter", "\x1bOM", false, "\r", 3},
    {"up in application mode", "\x1bOA", false, Ext(0x48), 3},
    {"cursor report is swallowed whole", "\x1b[24;80R", false, "", 8},
    {"delete key", "\x1b[3~", false, Ext(0x53), 4},
    {"DEL is backspace", "\x7f", false, "\b", 1},
    {"lone ESC waits", "\x1b", false, "", 0},
    {"lone ESC after the timeout", "\x1b", true, "\x1b", 1},
    {"split CSI waits", "\x1b[1;", false, "", 0},
    // The ANSI-BBS forms of SyncTERM, NetRunner and Qodem.
    {"ANSI-BBS page up", "\x1b[V", false, Ext(0x49), 3},
    {"ANSI-BBS page down", "\x1b[U", false, Ext(0x51), 3},
    {"ANSI-BBS end", "\x1b[K", false, Ext(0x4F), 3},
    {"ANSI-BBS home", "\x1b[H", false, Ext(0x47), 3},
    {"ANSI-BBS insert", "\x1b[@", false, Ext(0x52), 3},
    {"F1 of SyncTERM", "\x1bOP", false, Ext(0x3B), 3},
    // 8-bit CSI, UTF-8 characters and strings.
    {"8-bit CSI up",
     "\x9b"
     "A",
     false, Ext(0x48), 2},
    {"8-bit CSI report",
     "\x9b"
     "12;40R",
     false, "", 7},
    {"8-bit CSI waits",
     "\x9b"
     "1",
     false, "", 0},
    {"UTF-8 character is one key",
     "\xc5\x9b"
     "A",
     false, "\xc5", 2},
    {"UTF-8 character waits for its rest", "\xe2\x82", false, "", 0},
    {"UTF-8 character cut short",
     "\xe2"
     "A",
     false, "\xe2", 1},
    {"UTF-8 character cut short by the timeout", "\xe2\x82", true, "\xe2", 2},
    {"OSC starts a drop", "\x1b]11;rgb:0/0/0\x07", false, "", 2},
    {"DCS starts a drop", "\x1bP1$r0m\x1b\\", false, "", 2},
    {"APC starts a drop", "\x1b_G;OK\x1b\\", false, "", 2},
    {"8-bit OSC starts a drop",
     "\x9d"
     "0;t\x9c",
     false, "", 1},
    {"nothing", "", false, "", 0},
};

class CallerDecoder : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CallerDecoder, GivesTheKey) {
  const KeyCase& c = GetParam();
  // For a string such as an OSC, only the introducer is consumed here, 2 bytes or 1 in the 8-bit
  // form; its body is dropped by CallerKeys as it arrives. A UTF-8 character gives its first byte
  // as the key and consumes the rest: in C5 9B the 9B is a continuation byte and must not be taken
  // for an 8-bit CSI.
  const DecodedKey d = DecodeCallerKey(c.bytes, c.timedOut);
  EXPECT_EQ(d.key, c.key);
  EXPECT_EQ(d.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerDecoder, ::testing::ValuesIn(kCallerKeyCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// [SECTION] The caller's keys as they arrive, byte by byte

// Every key `bytes` gives when they come one at a time with no pause, then the time-out.
std::vector<std::string> KeysOf(std::string_view bytes) {
  // The state between bytes lives in this object, which lets a sequence be recognised, or a string
  // be dropped, although its bytes come one at a time.
  CallerKeys k;
  std::vector<std::string> keys;
  for (char c : bytes) {
    // Keys that are ready are taken out before the next byte goes in, as with a caller whose bytes
    // trickle in. False says that time is not up, so an unfinished sequence stays where it is.
    for (std::string key = CallerKeysNext(k, false); !key.empty(); key = CallerKeysNext(k, false)) keys.push_back(key);
    CallerKeysTake(k, c);
  }
  for (std::string key = CallerKeysNext(k, false); !key.empty(); key = CallerKeysNext(k, false)) keys.push_back(key);
  // Only now is the time up, which settles a lone ESC or a string that was cut short.
  for (std::string key = CallerKeysNext(k, true); !key.empty(); key = CallerKeysNext(k, true)) keys.push_back(key);
  // After the time-out nothing may be left half read, or it would swallow the start of what the
  // caller types next.
  EXPECT_FALSE(CallerKeysUnfinished(k));
  return keys;
}

TEST(CallerKeys, LongSequencesAndStringsAreDroppedWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  };
  const std::string digits(5000, '1');
  // The introducer takes 2 bytes, so the string reaches the bound exactly with its last "x". The
  // "y" and "z" behind it must come out as keys, so a string that is never closed cannot swallow
  // input without end.
  const std::string longBody(kLongestSequence - 2, 'x');  // with ESC "]", as long as a sequence may be
  // Most cases end in "y" to show that the drop stops in the right place: losing the "y" means too
  // much was dropped, and extra keys mean too little. The last case needs memory from one key to
  // the next, because an LF counts as Enter unless it follows a CR.
  const std::vector<Case> cases = {
      {"a 5000-digit CSI", "\x1b[" + digits + "Ay", {"y"}},
      {"a 5000-digit 8-bit CSI", "\x9b" + digits + "~y", {"y"}},
      {"a long CSI broken off by a control byte", "\x1b[" + digits + "\ry", {"\r", "y"}},
      {"an OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07y", {"y"}},
      {"an OSC ended by ST", "\x1b]0;" + digits + "\x1b\\y", {"y"}},
      {"a DCS ended by 8-bit ST", "\x1bP" + digits + "\x9cy", {"y"}},
      {"an APC, a PM and an SOS", "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\y", {"y"}},
      {"an ESC in a string begins the next key", "\x1b]0;t\x1b[Ay", {Ext(0x48), "y"}},
      {"a string longer than the bound ends there", "\x1b]" + longBody + "yz", {"y", "z"}},
      {"a string cut short by the time-out", "\x1b]0;title", {}},
      {"keys around a report", "a\x1b[12;40Rb", {"a", "b"}},
      {"CR LF is one Enter", "\r\ny", {"\r", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.bytes), c.keys) << c.name;
}

// Reads keys until one comes (bounded), as the door's key poll does.
std::string NextKey() {
  // 400 tries with 5 ms between them give up after about two seconds. An empty read is not yet a
  // failure, because a lone ESC comes out only after its time-out.
  for (int i = 0; i < 400; ++i) {
    std::string k = LocalReadKey();
    if (!k.empty()) return k;
    usleep(5000);
  }
  return "";
}

TEST(LocalKeyboard, QueuedKeysComeBeforeTerminalBytes) {
  PtyPair pty;
  ASSERT_TRUE(KeyboardOpen(pty.slave));
  WriteAllFd(pty.master, "z");
  // The "z" must already be waiting at the terminal when the key is pushed. Otherwise F8 could
  // come first merely because nothing else had arrived.
  ASSERT_TRUE(WaitReadable(pty.slave));
  LocalKeyPush(Ext(0x42));
  EXPECT_TRUE(LocalKeyPending());
  EXPECT_EQ(LocalReadKey(), Ext(0x42));
  EXPECT_EQ(NextKey(), "z");
  // The open keyboard is shared state of the process, so each of these tests closes it before its
  // terminal goes away.
  KeyboardClose();
}

TEST(LocalKeyboard, OneKeyPerReadFromTheTerminal) {
  PtyPair pty;
  ASSERT_TRUE(KeyboardOpen(pty.slave));
  // F8, Alt-X, DEL and CR are written in one go. Each read has to give one key and keep the other
  // bytes for the reads that follow.
  WriteAllFd(pty.master, "\x1b[19~\x1bx\x7f\r");
  ASSERT_TRUE(WaitReadable(pty.slave));
  EXPECT_EQ(NextKey(), Ext(0x42));
  EXPECT_EQ(NextKey(), Ext(0x2D));
  EXPECT_EQ(NextKey(), "\b");
  EXPECT_EQ(NextKey(), "\r");
  // The fourth key used up the last byte, and a read with nothing waiting returns empty instead of
  // blocking.
  EXPECT_EQ(LocalReadKey(), "");
  KeyboardClose();
}

TEST(LocalKeyboard, ALoneEscComesOutAsTheEscKey) {
  PtyPair pty;
  ASSERT_TRUE(KeyboardOpen(pty.slave));
  WriteAllFd(pty.master, "\x1b");
  ASSERT_TRUE(WaitReadable(pty.slave));
  EXPECT_EQ(NextKey(), "\x1b");
  // With the ESC delivered, no unfinished sequence is left to wait for, and -1 says that no
  // time-out is running.
  EXPECT_EQ(LocalKeyTimeoutMs(), -1);
  KeyboardClose();
}

TEST(LocalKeyboard, RawModeAndRestore) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // Checks that the terminal starts in line mode; otherwise the raw mode tested below would prove
  // nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(KeyboardOpen(pty.slave));
  termios raw{};
  tcgetattr(pty.slave, &raw);
  // Without ICANON a key arrives before Enter is pressed, without ECHO it is not printed by the
  // terminal, and without ISIG Ctrl-C arrives as a byte instead of raising a signal.
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  // With ICRNL on, the terminal would turn CR into LF, and the decoder could no longer tell Enter
  // from a typed LF.
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  EXPECT_EQ(KeyboardFd(), pty.slave);
  KeyboardClose();
  // The second close must change nothing: the settings restored by the first one have to be still
  // in place below.
  KeyboardClose();
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(KeyboardFd(), -1);
}

TEST(LocalKeyboard, NotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(KeyboardOpen(p[0]));
  EXPECT_EQ(KeyboardFd(), -1);
  // A refused open leaves no keyboard behind, so a read gives an empty key at once and does not
  // touch the pipe.
  EXPECT_EQ(LocalReadKey(), "");
  close(p[0]);
  close(p[1]);
}

}  // namespace
