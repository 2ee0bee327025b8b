// A handed-over line: bytes pass unchanged both ways, and there is no modem to ask or drive.
#include "platform/comm_handed.h"

#include "platform/comm_line.h"

namespace {

void Opened() {}
bool Carrier() { return true; }
void SetDtr(bool) {}

constexpr LineOps kOps = {Opened, ComStoreReceived, ComSendRaw, Carrier, SetDtr};

}  // namespace

const LineOps& HandedLineOps() { return kOps; }
