// A telnet socket line: the telnet unit's filter and escapes between the line's core and the
// socket.
#include "platform/comm_socket.h"

#include "platform/comm_line.h"

namespace {

void Opened() { ComSendRaw(TelnetOpening(ComLine().telnet)); }

void Received(const unsigned char* bytes, size_t n) {
  unsigned char data[kReceiveSize];
  unsigned char answers[kReceiveSize + 2];
  size_t answerLength = 0;
  // A read never takes more than the ring's room, so `data` and `answers` are large enough.
  const size_t kept = TelnetReceive(ComLine().telnet, bytes, n, data, answers, answerLength);
  ComStoreReceived(data, kept);
  if (answerLength > 0) ComSendRaw(std::string_view(reinterpret_cast<const char*>(answers), answerLength));
}

void Send(std::string_view s) {
  Line& line = ComLine();
  if (TelnetNeedsEscape(s)) {
    TelnetEscape(s, line.escaped);
    ComSendRaw(line.escaped);
    return;
  }
  ComSendRaw(s);
}

bool Carrier() { return true; }
void SetDtr(bool) {}

constexpr LineOps kOps = {Opened, Received, Send, Carrier, SetDtr};

}  // namespace

const LineOps& SocketLineOps() { return kOps; }
