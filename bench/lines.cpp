#include "lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A connected loopback TCP pair: the caller's end and the BBS's accepted end, both close-on-exec.
void LoopbackPair(int& caller, int& door) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Die("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Die("listen");
  caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (caller < 0 || connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
  door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (door < 0) Die("accept");
  close(listener);
}

}  // namespace

const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::Socketpair:
      return "socketpair";
    case LineKind::Pty:
      return "pty";
    case LineKind::Tcp:
      return "TCP";
  }
  return "?";
}

int LineFd(LineKind kind) { return kind == LineKind::Tcp ? kTcpLineFd : 0; }

std::vector<std::string> DoorArgs(LineKind kind, const std::string& config) {
  return {config, kind == LineKind::Tcp ? "SOCKET:" + std::to_string(kTcpLineFd) : "FOSSIL"};
}

void StartOnLine(Node& n, LineKind kind, const std::string& dir, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env) {
  int caller = -1;
  int door = -1;
  switch (kind) {
    case LineKind::Socketpair: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Die("socketpair");
      caller = sv[0];
      door = sv[1];
      break;
    }
    case LineKind::Pty: {
      termios mode{};
      cfmakeraw(&mode);
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      if (openpty(&caller, &door, nullptr, &mode, &size) != 0) Die("openpty");
      fcntl(caller, F_SETFD, FD_CLOEXEC);
      fcntl(door, F_SETFD, FD_CLOEXEC);
      break;
    }
    case LineKind::Tcp:
      LoopbackPair(caller, door);
      break;
  }
  n.received.clear();
  n.arrivals.clear();
  // Everything the child needs is prepared before the fork, so the clock starts at the fork.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view key = entry.substr(0, entry.find('='));
    if (key == "LIB" || key == "NODE" || key == "FOSSIL" || key == "PORT") continue;
    envText.emplace_back(entry);
  }
  for (const std::string& e : env) envText.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) Die("/dev/null");

  // The child tells the moment just before its exec, so start-up figures count from the exec,
  // not from the benchmark's fork.
  int clock[2];
  if (pipe2(clock, O_CLOEXEC) != 0) Die("pipe");
  n.pid = fork();
  if (n.pid < 0) Die("fork");
  if (n.pid == 0) {
    // A session of its own: the program must not find the benchmark's terminal. A pty line
    // is its controlling terminal, as a BBS that runs doors on a pty makes it.
    setsid();
    if (kind == LineKind::Pty) ioctl(door, TIOCSCTTY, 0);
    const int lineFd = LineFd(kind);
    if (kind == LineKind::Tcp) {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    // dup2 clears close-on-exec on the copy; onto itself it does not, so that is cleared here.
    if (door == lineFd ? fcntl(door, F_SETFD, 0) != 0 : dup2(door, lineFd) < 0) _exit(126);
    if (kind != LineKind::Tcp) dup2(door, 1);
    dup2(devnull, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const double exec = Now();
    if (write(clock[1], &exec, sizeof exec) != sizeof exec) _exit(125);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(clock[1]);
  if (read(clock[0], &n.startedAt, sizeof n.startedAt) != sizeof n.startedAt) Die("start");
  close(clock[0]);
  close(devnull);
  close(door);
  n.caller = caller;
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
}

void StartDoorOnLine(Node& n, LineKind kind, const Installation& inst, const std::vector<std::string>& env,
                     const std::string& config) {
  std::vector<std::string> argv = {VOLTARI_BINARY};
  for (std::string& a : DoorArgs(kind, config)) argv.push_back(std::move(a));
  std::vector<std::string> fullEnv = {"LIB=" + inst.dir.path};
  fullEnv.insert(fullEnv.end(), env.begin(), env.end());
  StartOnLine(n, kind, inst.dir.path, argv, fullEnv);
}

void Send(Node& n, std::string_view keys) {
  size_t off = 0;
  while (off < keys.size()) {
    const ssize_t w = write(n.caller, keys.data() + off, keys.size() - off);
    if (w > 0) {
      off += static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{n.caller, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

bool DoorToBoard(Node& n) {
  if (!n.WaitFor("instructions", 10)) return false;
  n.Drain(50);
  const size_t mark = n.received.size();
  Send(n, "N\r");
  // The chooser's first mark: the cursor put left of the centre hole.
  if (!n.WaitFor("\x1b[11;20H ", 10, mark)) return false;
  n.Drain(50);
  return true;
}

std::vector<double> AwaitExits(const std::vector<Node*>& nodes, const std::vector<double>& since, double seconds) {
  std::vector<double> out(nodes.size(), -1);
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, nodes[i]->pid, 0));
    if (pidfd < 0) continue;
    fds.push_back({pidfd, POLLIN, 0});
    which.push_back(i);
  }
  const double end = Now() + seconds;
  size_t left = fds.size();
  while (left > 0 && Now() < end) {
    if (poll(fds.data(), fds.size(), static_cast<int>((end - Now()) * 1000) + 1) <= 0) continue;
    const double when = Now();
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & POLLIN)) continue;
      Node& n = *nodes[which[k]];
      out[which[k]] = when - since[which[k]];
      waitpid(n.pid, nullptr, 0);
      n.pid = -1;
      close(fds[k].fd);
      fds[k].fd = -1;
      --left;
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  return out;
}
