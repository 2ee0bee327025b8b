// The telnet filter as byte streams a caller's client sends: commands, sub-negotiations, IAC
// IAC, CR NUL and CR LF, answers to the door's own offers and requests it refuses. Every
// stream is fed whole, split at every point into two reads, and one byte at a time; all three
// must give the same keys and the same answers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/telnet.h"

namespace {

// [SECTION] Helpers

const std::string IAC = "\xFF";
// The command strings include their leading IAC, so a whole request is a command plus an option:
// DO + ECHO is FF FD 01. They must be defined above the case tables, which are built from them at
// start-up in file order.
const std::string DONT = "\xFF\xFE";
const std::string DO = "\xFF\xFD";
const std::string WONT = "\xFF\xFC";
const std::string WILL = "\xFF\xFB";
// A sub-negotiation is SB, the option, its payload and SE; a 255 inside the payload has to be
// written twice.
const std::string SB = "\xFF\xFA";
const std::string SE = "\xFF\xF0";
// Built by count, because the literal "\0" alone would convert to an empty string.
const std::string BINARY(1, '\0');
const std::string ECHO = "\x01";
const std::string SGA = "\x03";
const std::string TTYPE = "\x18";
const std::string NAWS = "\x1F";
const std::string LINEMODE = "\x22";

// The totals over all pieces of one stream: the keys left for the door, and the bytes to send back
// to the caller.
struct Filtered {
  std::string data;
  std::string answers;
};

// Feeds `in` to a filter in pieces cut at `cuts` (ascending offsets).
Filtered Feed(const std::string& in, const std::vector<size_t>& cuts, bool opened) {
  // One state lives across all the pieces, as it would for one connection; it is what carries a
  // command cut between two reads.
  TelnetState st;
  // Called for its effect on the state alone. It records what the door has offered and asked for,
  // so that the caller's replies are not taken for new requests.
  if (opened) TelnetOpening(st);
  Filtered f;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  // The end of the stream closes the last piece, so an empty list of cuts feeds everything in one
  // call.
  ends.push_back(in.size());
  for (size_t end : ends) {
    const size_t n = end - from;
    std::vector<unsigned char> data(n + 1);
    // Answers can be longer than the piece that causes them: the last byte of a command split
    // earlier is one byte in and three bytes out.
    std::vector<unsigned char> answers(n + 3);
    size_t answerLength = 0;
    const size_t kept = TelnetReceive(st, reinterpret_cast<const unsigned char*>(in.data()) + from, n, data.data(),
                                      answers.data(), answerLength);
    // Copied by length, since a NUL can be a valid key and must not end the data.
    f.data.append(reinterpret_cast<const char*>(data.data()), kept);
    f.answers.append(reinterpret_cast<const char*>(answers.data()), answerLength);
    from = end;
  }
  return f;
}

// A caller that keeps turning the door's echo off and on again.
std::string Flapping() {
  std::string s;
  // Each round is two changes, so 100 rounds make 200 requests in 600 bytes.
  for (int i = 0; i < 100; ++i) s += DONT + ECHO + DO + ECHO;
  return s;
}
// The door answers the first changes of a flapping option and then stops.
std::string FlappingAnswers() {
  std::string s;
  // Eight rounds are 16 answers, the point where the filter falls silent for this option.
  for (int i = 0; i < 8; ++i) s += WONT + ECHO + WILL + ECHO;
  return s;
}

// The opened flag decides how the same bytes are read: DO ECHO after the opening accepts an offer
// and gets no answer, while unasked it is a request and gets WILL ECHO.
struct FilterCase {
  const char* what;
  bool opened;  // the door sent its opening negotiation first
  std::string in;
  std::string data;
  std::string answers;
};

// Test names in reports: the case's own words.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

// Strings holding a NUL are given with their length, and literals are split after \xFF where the
// next letter would be read as another hex digit. In the Linux client case DO ECHO, WILL NAWS, DO
// SGA and WILL BINARY reply to the opening and stay unanswered. Terminal type, option 0x20 and
// LINEMODE are each refused with DONT, the window report disappears, and CR LF leaves one CR.
const FilterCase kFilterCases[] = {
    {"plain keys pass", true, "86\r", "86\r", ""},
    {"CR LF from the caller is one CR", true, "Y\r\nN\r\n", "Y\rN\r", ""},
    {"CR NUL from the caller is one CR", true, std::string("Y\r\0N", 4), "Y\rN", ""},
    {"two Enters stay two", true, "\r\r\n\r\n", "\r\r\r", ""},
    {"a lone LF is a key of its own", true, "a\nb", "a\nb", ""},
    {"NUL and LF count only right after a CR", true, std::string("\rx\n\0", 4), std::string("\rx\n\0", 4), ""},
    {"IAC IAC is the byte 255", true, "a" + IAC + IAC + "b",
     "a\xFF"
     "b",
     ""},
    {"IAC IAC after CR: the CR takes no 255 as its partner", true, "\r" + IAC + IAC + "\n", "\r\xFF\n", ""},
    {"a command between CR and LF leaves them one Enter", true, "\r" + IAC + "\xF1" + "\n", "\r", ""},
    {"NOP, AYT, interrupt and go-ahead are dropped", true,
     "8" + IAC + "\xF1" + "6" + IAC + "\xF6" + IAC + "\xF4" + IAC + "\xF9" + "2", "862", ""},
    {"window size in a sub-negotiation never becomes keys", true,
     "x" + SB + NAWS + std::string("\0\x50\0\x18", 4) + SE + "y", "xy", ""},
    {"a 255 inside a sub-negotiation is doubled and stays inside", true,
     SB + NAWS + std::string("\0", 1) + IAC + IAC + std::string("\0\x18", 2) + SE + "q", "q", ""},
    {"the terminal type answer with its name", true, SB + TTYPE + std::string("\0", 1) + "ANSI" + SE + "\r", "\r", ""},
    {"a sub-negotiation never closed ends at the next command", true, SB + TTYPE + "XTERM" + WILL + LINEMODE + "k", "k",
     DONT + LINEMODE},
    {"answers to the door's offers are not answered", true, DO + ECHO + DO + SGA + WILL + BINARY + DO + BINARY, "", ""},
    {"refusals of the door's offers are not answered", true, DONT + ECHO + WONT + BINARY + DONT + BINARY, "", ""},
    {"an option the door does not do is refused once", true, DO + TTYPE + DO + TTYPE + "z", "z", WONT + TTYPE},
    {"an option the caller offers is refused once", true, WILL + TTYPE + WILL + TTYPE + WILL + LINEMODE, "",
     DONT + TTYPE + DONT + LINEMODE},
    {"the window size offered unasked is accepted once", false, WILL + NAWS + WILL + NAWS, "", DO + NAWS},
    {"the window size offered as the door asked is not answered", true, WILL + NAWS, "", ""},
    {"the caller offering to echo is refused: the door echoes", true, WILL + ECHO, "", DONT + ECHO},
    {"the caller offering SGA unasked is accepted once", true, WILL + SGA + WILL + SGA, "", DO + SGA},
    {"asked for echo without an offer, the door agrees", false, DO + ECHO + DO + ECHO, "", WILL + ECHO},
    {"echo turned off after it was agreed is confirmed", true, DO + ECHO + DONT + ECHO + DONT + ECHO, "", WONT + ECHO},
    {"binary withdrawn by the caller is confirmed", true, WILL + BINARY + WONT + BINARY, "", DONT + BINARY},
    {"a caller that keeps flipping an option gets a bounded number of answers", true, DO + ECHO + Flapping(), "",
     FlappingAnswers()},
    {"a Linux telnet client's first bytes", true,
     DO + ECHO + WILL + TTYPE + WILL + NAWS + DO + SGA + WILL + "\x20" + WILL + LINEMODE + WILL + BINARY + SB + NAWS +
         std::string("\0\x50\0\x19", 4) + SE + "\r\n",
     "\r", DONT + TTYPE + DONT + "\x20" + DONT + LINEMODE},
    {"a command byte without IAC is data", true, "\xFB\xFD", "\xFB\xFD", ""},
};

class TelnetFilter : public ::testing::TestWithParam<FilterCase> {};

}  // namespace

// The whole stream is checked first, so a wrong rule fails there, while a failure only in the
// later runs points at state lost between reads.
TEST_P(TelnetFilter, KeysAndAnswersHoweverTheBytesArrive) {
  const FilterCase& c = GetParam();
  const Filtered whole = Feed(c.in, {}, c.opened);
  EXPECT_EQ(whole.data, c.data);
  EXPECT_EQ(whole.answers, c.answers);
  // Cuts run from 1 to the length less one, so neither piece is empty: "86\r" is cut at 1 and at
  // 2. The work grows with the square of the stream's length; the flapping case has 603 bytes and
  // so is fed 602 times here.
  for (size_t cut = 1; cut < c.in.size(); ++cut) {
    const Filtered split = Feed(c.in, {cut}, c.opened);
    EXPECT_EQ(split.data, c.data) << "cut at " << cut;
    EXPECT_EQ(split.answers, c.answers) << "cut at " << cut;
  }
  std::vector<size_t> everyByte;
  for (size_t cut = 1; cut < c.in.size(); ++cut) everyByte.push_back(cut);
  const Filtered bytes = Feed(c.in, everyByte, c.opened);
  EXPECT_EQ(bytes.data, c.data);
  EXPECT_EQ(bytes.answers, c.answers);
}

// No name function is given, so these tests are numbered, and the case's words reach the report
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(Streams, TelnetFilter, ::testing::ValuesIn(kFilterCases));

// The exact bytes and their order are fixed here: five requests of three bytes each. Changing the
// opening also changes which replies the cases above may expect to go unanswered.
TEST(TelnetOpening, OffersEchoAndSgaAndAsksForBinaryBothWays) {
  TelnetState st;
  EXPECT_EQ(std::string(TelnetOpening(st)), WILL + ECHO + WILL + SGA + DO + BINARY + WILL + BINARY + DO + NAWS);
}

// The caller's window size from NAWS: taken once the caller agreed to send it, each report
// counted (a drag sends many), 255 doubled inside it, a size of 0 or a short report ignored,
// and the same however the bytes arrive.
TEST(TelnetWindow, SizesFromTheCallersReports) {
  // Zero columns and rows mean that no usable size has arrived, and the report count must then be
  // 0 too.
  struct Case {
    const char* what;
    std::string in;
    int cols;
    int rows;
    uint32_t reports;
  };
  // Width and height are two bytes each, high byte first: 00 64 is 100 columns and 00 1E is 30
  // rows.
  const std::string size100x30 = SB + NAWS + std::string("\0\x64\0\x1E", 4) + SE;
  // The drag sends 80x24, 90x26 and 100x30, so the last size holds and the count is 3. In the
  // doubled case the payload 00 FF FF 00 2B is read as 00 FF and 00 2B, or 255x43.
  const Case cases[] = {
      {"one report after the agreement", WILL + NAWS + size100x30, 100, 30, 1},
      {"three reports of a drag, the last one holds",
       WILL + NAWS + SB + NAWS + std::string("\0\x50\0\x18", 4) + SE + SB + NAWS + std::string("\0\x5A\0\x1A", 4) + SE +
           size100x30,
       100, 30, 3},
      {"a width of 255 comes doubled",
       WILL + NAWS + SB + NAWS + std::string("\0", 1) + IAC + IAC + std::string("\0\x2B", 2) + SE, 255, 43, 1},
      {"no report before the agreement", size100x30, 0, 0, 0},
      {"refused by the caller", WONT + NAWS + size100x30, 0, 0, 0},
      {"a size of 0 says nothing", WILL + NAWS + SB + NAWS + std::string("\0\0\0\x18", 4) + SE, 0, 0, 0},
      {"a short report says nothing", WILL + NAWS + SB + NAWS + std::string("\0\x50\0", 3) + SE, 0, 0, 0},
      {"keys around the reports pass", "8" + WILL + NAWS + "6" + size100x30 + "2", 100, 30, 1},
  };
  for (const Case& c : cases) {
    // A step of the full length feeds the stream in one call, and a step of 1 feeds it byte by
    // byte.
    for (size_t step : {c.in.size(), size_t{1}}) {
      TelnetState st;
      // The opening asks for the window size, which makes the caller's WILL NAWS an agreement to
      // that request.
      TelnetOpening(st);
      for (size_t at = 0; at < c.in.size(); at += step) {
        const std::string part = c.in.substr(at, step);
        // Room for a whole stream in one call: the longest, the drag, has 30 bytes, 3 for the
        // agreement and 9 for each report. A longer case needs larger buffers.
        unsigned char data[64];
        unsigned char answers[70];
        size_t answerLength = 0;
        TelnetReceive(st, reinterpret_cast<const unsigned char*>(part.data()), part.size(), data, answers,
                      answerLength);
      }
      EXPECT_EQ(st.windowCols, c.cols) << c.what << ", " << step;
      EXPECT_EQ(st.windowRows, c.rows) << c.what << ", " << step;
      EXPECT_EQ(st.windowReports, c.reports) << c.what << ", " << step;
    }
  }
}

struct EscapeCase {
  const char* what;
  std::string in;
  std::string out;
};

// Test names in reports: the case's own words.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.what; }

// To a telnet client 255 starts a command, so an output byte of that value has to go out twice.
// The values 240-254 mean something only after a 255 and pass as they are.
const EscapeCase kEscapeCases[] = {
    {"text without 255 is sent as it is", "\x1b[0;1;37;40mRemaining = 31\r\n", "\x1b[0;1;37;40mRemaining = 31\r\n"},
    {"one 255 (a CP437 non-breaking blank) is doubled",
     "a\xFF"
     "b",
     "a\xFF\xFF"
     "b"},
    {"255s side by side are each doubled", "\xFF\xFF", "\xFF\xFF\xFF\xFF"},
    {"bytes 240-254 are not touched", "\xF0\xFB\xFE", "\xF0\xFB\xFE"},
};

class TelnetOutput : public ::testing::TestWithParam<EscapeCase> {};

// TelnetNeedsEscape must say yes exactly when escaping would change the text, so the expected
// answer comes from comparing the two strings of the case.
TEST_P(TelnetOutput, Only255IsDoubled) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(TelnetNeedsEscape(c.in), c.in != c.out);
  // Filled beforehand to show that TelnetEscape replaces the contents of its output string and
  // does not append to them.
  std::string out = "left over from the last line";
  TelnetEscape(c.in, out);
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Sends, TelnetOutput, ::testing::ValuesIn(kEscapeCases));
