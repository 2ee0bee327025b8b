// The watcher protocol: frames and keys survive the trip, and every message a broken or hostile
// peer could send is told apart from one that has not fully arrived yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/screen.h"
#include "platform/viewers.h"

namespace {

// Messages are made by the encoders or by hand and given to WatchDecode in a string that stands
// for the receive buffer. Each is a four-byte length, lowest byte first, then a body whose first
// byte gives the kind. A whole message is taken off the front and the rest stays; on Incomplete or
// Bad the buffer is unchanged, so a reader can append bytes and try again. The last test goes
// beyond the bytes: it captures the process's own screen and shows it again after the width has
// changed.
WatchFrame Frame(int width, int row, int col, bool visible) {
  WatchFrame f;
  f.width = width;
  f.cursorRow = row;
  f.cursorCol = col;
  f.cursorVisible = visible;
  // Even 40 columns give 1000 cells, enough to pass through all 256 values. The factor 7 is odd,
  // so the attributes reach each value too, out of step with the characters.
  for (int i = 0; i < kScreenRows * width; ++i) {
    f.cells += static_cast<char>(i % 256);        // every CP437 byte, NUL and 255 included
    f.cells += static_cast<char>((i * 7) % 256);  // every attribute, blink bit included
  }
  return f;
}

std::string Encoded(const WatchFrame& f) {
  std::string out;
  WatchEncodeScreen(f, out);
  return out;
}

// A message with a hand-made body (length prefix computed), for bodies no encoder writes.
std::string Raw(const std::string& body) {
  std::string out;
  const auto n = static_cast<uint32_t>(body.size());
  // Lowest byte first: "Kab" is 3 bytes long and becomes 03 00 00 00 followed by the three
  // letters.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + body;
}

// Checks nothing, so that a test can write fields out of range. `cellBytes` is separate from
// `width` to allow a wrong amount: 80 columns by 25 rows need 4000 bytes, and 3998 is one cell
// short.
std::string ScreenBody(int width, int row, int col, int flags, size_t cellBytes) {
  std::string body = "S";
  body += static_cast<char>(width);
  body += static_cast<char>(row);
  body += static_cast<char>(col);
  body += static_cast<char>(flags);
  return body + std::string(cellBytes, 'x');
}

}  // namespace

TEST(WatchProtocol, FramesRoundTrip) {
  const std::vector<WatchFrame> cases = {
      Frame(80, 1, 1, true),     // a fresh screen
      Frame(80, 25, 80, false),  // the status line just drawn: cursor hidden in the last cell
      Frame(40, 12, 40, true),   // a 40-column screen
  };
  for (const WatchFrame& f : cases) {
    SCOPED_TRACE(testing::Message() << f.width << " cols, cursor " << f.cursorRow << "," << f.cursorCol);
    std::string buffer = Encoded(f);
    WatchMessage m;
    ASSERT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Message);
    EXPECT_EQ(m.kind, WatchKind::Screen);
    EXPECT_EQ(m.frame.width, f.width);
    EXPECT_EQ(m.frame.cursorRow, f.cursorRow);
    EXPECT_EQ(m.frame.cursorCol, f.cursorCol);
    EXPECT_EQ(m.frame.cursorVisible, f.cursorVisible);
    // The strings compare by length and content, so NUL bytes inside the cells count as well.
    EXPECT_EQ(m.frame.cells, f.cells);
    // Nothing may be left over, or the next message would be read from the wrong place.
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(WatchProtocol, KeysRoundTrip) {
  // Extended keys start with a NUL, so they need an explicit length; built from the bare literal,
  // the string would be empty.
  const std::vector<std::string> keys = {
      "a", "\r", "\x1b", std::string("\0B", 2), std::string("\0#", 2), std::string("\0-", 2), std::string("\0H", 2)};
  for (const std::string& key : keys) {
    std::string buffer = WatchEncodeKey(key);
    WatchMessage m;
    ASSERT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Message);
    EXPECT_EQ(m.kind, WatchKind::Key);
    EXPECT_EQ(m.key, key);
  }
}

TEST(WatchProtocol, DecodeTellsUnfinishedFromBroken) {
  // The broken screens are wrong in one thing each. The one of 60 columns, for instance, carries
  // the 3000 bytes that width would need, so its width alone must get it refused.
  struct Case {
    const char* what;
    std::string bytes;
    WatchDecodeResult expected;
  };
  const std::string frame = Encoded(Frame(80, 3, 4, true));
  const std::vector<Case> cases = {
      {"nothing yet", "", WatchDecodeResult::Incomplete},
      {"half a length", std::string("\x05\x00", 2), WatchDecodeResult::Incomplete},
      {"a frame cut short in the socket", frame.substr(0, frame.size() - 1), WatchDecodeResult::Incomplete},
      {"a key whose body has not come", std::string("\x02\x00\x00\x00K", 5), WatchDecodeResult::Incomplete},
      {"an empty body", std::string(4, '\0'), WatchDecodeResult::Bad},
      {"a length no peer sends (would make the node buffer megabytes)", std::string("\xff\xff\xff\x7f", 4),
       WatchDecodeResult::Bad},
      {"an unknown kind", Raw("Z"), WatchDecodeResult::Bad},
      {"a key of no bytes", Raw("K"), WatchDecodeResult::Bad},
      {"three bytes for one key", Raw("Kabc"), WatchDecodeResult::Bad},
      {"two bytes that are no extended key", Raw("Kab"), WatchDecodeResult::Bad},
      {"an end with a tail", Raw("Ex"), WatchDecodeResult::Bad},
      {"a screen of 60 columns", Raw(ScreenBody(60, 1, 1, 1, 25 * 60 * 2)), WatchDecodeResult::Bad},
      {"a cursor on row 0", Raw(ScreenBody(80, 0, 1, 1, 4000)), WatchDecodeResult::Bad},
      {"a cursor below row 25", Raw(ScreenBody(80, 26, 1, 1, 4000)), WatchDecodeResult::Bad},
      {"a cursor past a 40-column screen", Raw(ScreenBody(40, 1, 41, 1, 2000)), WatchDecodeResult::Bad},
      {"unknown flags", Raw(ScreenBody(80, 1, 1, 2, 4000)), WatchDecodeResult::Bad},
      {"one cell short", Raw(ScreenBody(80, 1, 1, 1, 3998)), WatchDecodeResult::Bad},
      {"a whole key", WatchEncodeKey("x"), WatchDecodeResult::Message},
      {"the end", WatchEncodeEnd(), WatchDecodeResult::Message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoding changes its buffer, so it works on a copy and `c.bytes` stays for the comparison.
    std::string buffer = c.bytes;
    WatchMessage m;
    EXPECT_EQ(WatchDecode(buffer, m), c.expected);
    if (c.expected != WatchDecodeResult::Message) {
      // This holds for Bad as well as Incomplete: the decoder does not skip ahead to look for the
      // next message.
      EXPECT_EQ(buffer, c.bytes) << "nothing taken";
    }
  }
}

TEST(WatchProtocol, MessagesArrivingTogetherAreTakenOneByOne) {
  // One read from a stream socket may bring several messages, as the socket keeps no borders
  // between them.
  std::string buffer = WatchEncodeKey("6") + WatchEncodeKey(std::string("\0-", 2)) + WatchEncodeEnd();
  WatchMessage m;
  ASSERT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.key, "6");
  ASSERT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.key, std::string("\0-", 2));
  ASSERT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.kind, WatchKind::End);
  // An empty buffer is Incomplete and not an error, which is what ends a loop that decodes until
  // no message is left.
  EXPECT_EQ(WatchDecode(buffer, m), WatchDecodeResult::Incomplete);
}

TEST(WatchProtocol, CapturedScreenShowsTheSameOnTheWatcher) {
  const std::vector<int> widths = {80, 40};
  for (const int width : widths) {
    SCOPED_TRACE(width);
    ConsoleReset(width);
    ScreenSetCursor(25, 1);
    ScreenWriteDirect("JOHN DOE   \xDA\xC4\xBF", 0x70);
    // Moved away from the end of the text, so that the captured position cannot be just where
    // writing stopped.
    ScreenSetCursor(7, 9);
    ScreenSetCursorVisible(false);
    WatchFrame captured;
    WatchCaptureScreen(captured);

    // Switching to the other width clears the way for the check: the frame itself must bring back
    // its width, text and cursor.
    ConsoleReset(width == 80 ? 40 : 80);
    WatchShowFrame(captured);
    EXPECT_EQ(ScreenWidth(), width);
    // The 14 characters are the name (8), three spaces and three line-drawing bytes, which must
    // come through unchanged.
    EXPECT_EQ(ScreenRowText(25).substr(0, 14), "JOHN DOE   \xDA\xC4\xBF");
    EXPECT_EQ(ScreenCellAt(25, 1).attr, 0x70);
    int row = 0;
    int col = 0;
    ScreenGetCursor(row, col);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 9);
    EXPECT_FALSE(ScreenCursorVisible());
  }
}
