// The line's state and the send and receive core that the picker (comm.cpp) and the files of
// the line kinds (comm_none, comm_serial, comm_handed, comm_socket) share; the rest of the door
// goes through comm.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/comm_kind.h"
#include "platform/comm_tty.h"
#include "platform/telnet.h"

// The receive ring's room, and so the most one read takes off the line. A caller types far less
// than this between two key polls; a paste that is longer waits in the system's own buffer, so
// nothing is lost. The ring lives in every node's private pages, and a telnet line's receive
// holds two more of its size on the stack, so it is kept small.
constexpr size_t kReceiveSize = 1024;

// What differs between the kinds of line; each kind's file fills one.
struct LineOps {
  // Work once the line is open (a serial device looks for modem lines, a socket starts telnet).
  void (*opened)();
  // Keeps `n` bytes read off the line as received bytes (a socket takes its telnet commands out).
  void (*received)(const unsigned char* bytes, size_t n);
  // Sends every byte of `s` (a socket doubles its 255s).
  void (*send)(std::string_view s);
  // Whether the line's own signals still show a carrier (a serial device's carrier detect).
  bool (*carrier)();
  // Raises (true) or drops (false) DTR where there is one.
  void (*setDtr)(bool on);
};

struct Line {
  LineKind kind = LineKind::None;
  const LineOps* ops = nullptr;  // the picker's choice; only a line of a kind has any
  int inFd = -1;
  int outFd = -1;
  bool closeIn = false;  // the door owns the descriptor and closes it
  bool closeOut = false;
  int inFlags = -1;  // descriptor flags found at open (-1: not changed)
  int outFlags = -1;
  TtySaved tty;        // termios found on inFd
  std::string device;  // a serial device's name, to open it again after a hang-up
  bool modemLines = false;
  double nextModemPoll = 0;
  bool carrierLost = false;
  bool gone = false;     // the descriptor itself reported the end (not just carrier detect)
  bool stalled = false;  // a send gave up for lack of progress; later ones do not wait again
  // The line was found empty (a read took less than it had room for, or a whole wait saw
  // nothing) and no wait has seen it ready since: ComCharsReady makes no read.
  bool drained = false;
  int16_t watch = 2;
  double sendTimeout = 10;
  // The receive ring.
  unsigned char ring[kReceiveSize];
  size_t head = 0;
  size_t count = 0;
  // A telnet line: the receive filter and the copy of a send whose 255s are doubled.
  TelnetState telnet;
  std::string escaped;
};

// The one line of the process.
Line& ComLine();
// Appends received bytes to the ring; bytes past its room are dropped.
void ComStoreReceived(const unsigned char* bytes, size_t n);
// Writes every byte, waiting for the line to take them; gives up (as a lost carrier) on a
// write error, a hang-up, or no progress for the send timeout.
void ComSendRaw(std::string_view s);
// Counts the carrier as lost (a signal of the line's own or SIGHUP).
void ComMarkLost();
// The line reported its own end: end of file, an error, a hang-up on the descriptor, a send
// that made no progress. Nothing sent afterwards can reach anyone.
void ComMarkGone();
// Whether the carrier is lost, as SIGHUP and the kind's own signals tell: ComCarrierLost's
// work, which the picker's public call and the core's sends share.
bool ComLineCarrierLost();
