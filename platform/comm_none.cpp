// No line: a local session. Every part of the line's work does nothing.
#include "platform/comm_none.h"

#include "platform/comm_line.h"

namespace {

void Opened() {}
void Received(const unsigned char*, size_t) {}
void Send(std::string_view) {}
bool Carrier() { return true; }
void SetDtr(bool) {}

constexpr LineOps kOps = {Opened, Received, Send, Carrier, SetDtr};

}  // namespace

const LineOps& NoLineOps() { return kOps; }
