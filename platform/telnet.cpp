// Telnet on a TCP socket line. The caller's client negotiates as it likes; the door offers to
// echo and to suppress go-ahead, asks for binary both ways, and otherwise refuses. Each answer
// follows a change the caller asked for, never an answer to the door's own offers, so two
// programs cannot keep answering each other; a caller that keeps flipping an option gets a
// bounded number of answers.
#include "platform/telnet.h"

#include <cstring>

namespace {

// [SECTION] Protocol bytes

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;
constexpr unsigned char kNaws = 31;
constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

enum Phase : uint8_t { kData, kAfterIac, kOption, kSub, kSubIac };

constexpr unsigned char kOpening[] = {kIac,    kWill, kEcho, kIac,    kWill, kSga, kIac, kDo,
                                      kBinary, kIac,  kWill, kBinary, kIac,  kDo,  kNaws};

// The bit of an option the door supports on its own side (it performs it), 0 for others.
uint8_t UsBit(unsigned char option) {
  switch (option) {
    case kBinary: return 1;
    case kEcho: return 2;
    case kSga: return 4;
    default: return 0;
  }
}

// The bit of an option the door lets the caller perform; the caller echoing the door's
// output back would garble the screen, so ECHO is not among them. NAWS: the caller reports
// its window size, so a resized window can be drawn again.
uint8_t HimBit(unsigned char option) {
  switch (option) {
    case kBinary: return 1;
    case kSga: return 4;
    case kNaws: return 8;
    default: return 0;
  }
}

// Marks `option` refused in `set`; false when it was already (the refusal is not repeated).
bool RefuseOnce(uint32_t* set, unsigned char option) {
  const uint32_t bit = 1u << (option % 32);
  uint32_t& word = set[option / 32];
  if (word & bit) return false;
  word |= bit;
  return true;
}

struct Answers {
  unsigned char* out;
  size_t length;
  void Add(unsigned char verb, unsigned char option) {
    out[length++] = kIac;
    out[length++] = verb;
    out[length++] = option;
  }
};

// An answer to a change of a supported option, within the budget.
void AddChange(TelnetState& st, Answers& a, unsigned char verb, unsigned char option) {
  if (st.changesLeft == 0) return;
  --st.changesLeft;
  a.Add(verb, option);
}

// [SECTION] Negotiation

void OnVerb(TelnetState& st, unsigned char verb, unsigned char option, Answers& a) {
  switch (verb) {
    case kDo: {
      const uint8_t bit = UsBit(option);
      if (bit == 0) {
        if (RefuseOnce(st.refusedUs, option)) a.Add(kWont, option);
      } else if (!(st.usOn & bit)) {
        st.usOn |= bit;
        if (st.usAsked & bit)
          st.usAsked &= static_cast<uint8_t>(~bit);
        else
          AddChange(st, a, kWill, option);
      }
      break;
    }
    case kDont: {
      const uint8_t bit = UsBit(option);
      if (st.usOn & bit) {
        st.usOn &= static_cast<uint8_t>(~bit);
        AddChange(st, a, kWont, option);
      } else {
        st.usAsked &= static_cast<uint8_t>(~bit);
      }
      break;
    }
    case kWill: {
      const uint8_t bit = HimBit(option);
      if (bit == 0) {
        if (RefuseOnce(st.refusedHim, option)) a.Add(kDont, option);
      } else if (!(st.himOn & bit)) {
        st.himOn |= bit;
        if (st.himAsked & bit)
          st.himAsked &= static_cast<uint8_t>(~bit);
        else
          AddChange(st, a, kDo, option);
      }
      break;
    }
    default: {  // WONT
      const uint8_t bit = HimBit(option);
      if (st.himOn & bit) {
        st.himOn &= static_cast<uint8_t>(~bit);
        AddChange(st, a, kDont, option);
      } else {
        st.himAsked &= static_cast<uint8_t>(~bit);
      }
      break;
    }
  }
}

// [SECTION] Sub-negotiations

// One data byte of a sub-negotiation (IAC IAC already made one 255): the first names the
// option, the next four are kept.
void SubByte(TelnetState& st, unsigned char b) {
  if (st.subLength == 0) {
    st.subOption = b;
  } else if (st.subLength <= sizeof st.subBytes) {
    st.subBytes[st.subLength - 1] = b;
  }
  if (st.subLength < 255) ++st.subLength;
}

// A sub-negotiation closed by IAC SE. A window size (NAWS: width and height, two bytes each,
// high byte first) is taken from a caller that agreed to send it; a size of 0 means unknown.
void SubEnd(TelnetState& st) {
  const bool naws = st.subOption == kNaws && st.subLength == 5 && (st.himOn & HimBit(kNaws));
  st.subLength = 0;
  if (!naws) return;
  const uint16_t cols = static_cast<uint16_t>(st.subBytes[0] << 8 | st.subBytes[1]);
  const uint16_t rows = static_cast<uint16_t>(st.subBytes[2] << 8 | st.subBytes[3]);
  if (cols == 0 || rows == 0) return;
  st.windowCols = cols;
  st.windowRows = rows;
  ++st.windowReports;
}

// [SECTION] Receive filter

// Feeds one byte; returns the data byte it yields, or -1 when it belongs to the protocol.
int OnByte(TelnetState& st, unsigned char b, Answers& a) {
  switch (st.phase) {
    case kData:
      if (b == kIac) {
        st.phase = kAfterIac;
        return -1;
      }
      if (st.afterCr) {
        st.afterCr = false;
        if (b == 0 || b == kLf) return -1;
      }
      st.afterCr = b == kCr;
      return b;
    case kAfterIac:
      if (b == kIac) {
        st.phase = kData;
        st.afterCr = false;
        return b;
      }
      if (b >= kWill && b <= kDont) {
        st.verb = b;
        st.phase = kOption;
      } else {
        // SB opens a sub-negotiation; every other command (NOP, AYT, IP, GA, ...) is dropped.
        st.phase = b == kSb ? kSub : kData;
        st.subLength = 0;
      }
      return -1;
    case kOption:
      st.phase = kData;
      OnVerb(st, st.verb, b, a);
      return -1;
    case kSub:
      if (b == kIac)
        st.phase = kSubIac;
      else
        SubByte(st, b);
      return -1;
    default:  // IAC inside a sub-negotiation
      if (b == kIac) {
        st.phase = kSub;
        SubByte(st, b);
        return -1;
      }
      // SE ends it; any other command ends a sub-negotiation the caller never closed and is
      // taken as the command it is.
      st.phase = kAfterIac;
      if (b == kSe) {
        st.phase = kData;
        SubEnd(st);
        return -1;
      }
      return OnByte(st, b, a);
  }
}

}  // namespace

std::string_view TelnetOpening(TelnetState& st) {
  st.usAsked = static_cast<uint8_t>(UsBit(kEcho) | UsBit(kSga) | UsBit(kBinary));
  st.himAsked = static_cast<uint8_t>(HimBit(kBinary) | HimBit(kNaws));
  return std::string_view(reinterpret_cast<const char*>(kOpening), sizeof kOpening);
}

size_t TelnetReceive(TelnetState& st, const unsigned char* in, size_t n, unsigned char* data, unsigned char* answers,
                     size_t& answerLength) {
  Answers a{answers, 0};
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const int b = OnByte(st, in[i], a);
    if (b >= 0) data[count++] = static_cast<unsigned char>(b);
  }
  answerLength = a.length;
  return count;
}

bool TelnetNeedsEscape(std::string_view s) { return std::memchr(s.data(), kIac, s.size()) != nullptr; }

void TelnetEscape(std::string_view s, std::string& out) {
  out.clear();
  for (char c : s) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
}
