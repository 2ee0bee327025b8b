// Loopback TCP for the socket-line tests: a connection on 127.0.0.1, and the real door started
// as a socket-door BBS starts it, with the accepted socket inherited as a numbered descriptor
// and the caller's side kept as a telnet client with a screen model.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/node.h"

// The two ends of one TCP connection on 127.0.0.1 (an ephemeral port); false on failure.
bool LoopbackPair(int& client, int& server);

// The descriptor number the door inherits its socket as.
inline constexpr int kDoorSocketFd = 5;

// The door process and the caller's telnet client on its socket.
struct SocketNode {
  pid_t pid = -1;
  int client = -1;
  std::string raw;          // every byte the door sent, telnet commands included
  std::string commands;     // the telnet commands alone (IAC and what follows)
  std::string text;         // what the caller's terminal is given: commands removed, IAC IAC one 255
  bool utf8 = false;        // the screen model decodes UTF-8 back to code page 437

  ~SocketNode();
  // Starts the binary in `inst`'s folder with LIB set and the socket as kDoorSocketFd; standard
  // input and output are /dev/null, as for a socket door.
  bool Start(const Installation& inst, const std::vector<std::string>& args);
  // Reads what arrives within `ms` of quiet; false once the door closed the connection.
  bool Pump(int ms = 20);
  // Pumps until `text` (in `text`, from `from` on) arrives; false after `seconds` or a close.
  bool WaitFor(std::string_view wanted, double seconds = 15, size_t from = 0);
  // Sends bytes as the caller's client.
  void Send(std::string_view bytes);
  // Answers a yes/no question with `key`, typed again until its echo arrives, then Enter.
  bool Answer(char key);
  // Closes the caller's side (the caller hangs up).
  void HangUp();
  // Waits for the door to end; its exit code, or -1 (and the process killed) after `seconds`.
  int WaitExit(double seconds = 20);
  // The caller's screen, rows 1-25 joined with newlines (code page 437).
  std::string Screen() const;

 private:
  int state_ = 0;           // where the telnet decoder stands between reads
  std::string pendingUtf8_;
  void Decode(const char* bytes, size_t n);
  void Show(unsigned char b);
};
