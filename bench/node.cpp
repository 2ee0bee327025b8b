#include "node.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Folder::Folder() {
  char name[] = "/tmp/voltari-bench-XXXXXX";
  if (!mkdtemp(name)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path = name;
}

Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteText(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

Installation::Installation() {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(VOLTARI_SOURCE_DIR) / "dist")) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir.path) / entry.path().filename());
  }
  WriteText(Path("DOOR.CFG"), CrLf({Path("DOOR.SYS"), "Bench Board BBS", "Bench Sysop", "", ""}));
  std::vector<std::string> drop(52, "");
  drop[0] = "COM1:";
  drop[1] = "38400";
  drop[2] = "8";
  drop[3] = "1";
  drop[9] = "Bench Caller";
  drop[17] = "3600";
  drop[18] = "60";
  drop[19] = "GR";
  WriteText(Path("DOOR.SYS"), CrLf(drop));
}

ProcessUse ReadProcessUse(pid_t pid) {
  ProcessUse use;
  const std::string proc = "/proc/" + std::to_string(pid);
  // schedstat counts nanoseconds; stat's utime and stime only whole clock ticks, too coarse
  // for a process that is meant to use almost nothing.
  std::istringstream sched(ReadText(proc + "/schedstat"));
  long long ns = -1;
  if (sched >> ns && ns >= 0) {
    use.cpuSeconds = static_cast<double>(ns) * 1e-9;
  } else {
    const std::string stat = ReadText(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(stat.substr(close + 2));
      std::string field;
      long long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
      }
      use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::istringstream status(ReadText(proc + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.voluntarySwitches = std::atoll(line.c_str() + 24);
  }
  return use;
}

int64_t PeakResidentKb(pid_t pid) {
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

Node::~Node() { Stop(); }

void Node::Start(const Installation& inst, const std::map<std::string, std::string>& env) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  received.clear();
  arrivals.clear();
  // Everything the child needs is prepared before the fork, so the clock starts at the fork.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view key = entry.substr(0, entry.find('='));
    if (key == "LIB" || key == "NODE" || key == "FOSSIL" || key == "PORT" || env.count(std::string(key))) continue;
    envText.emplace_back(entry);
  }
  envText.push_back("LIB=" + inst.dir.path);
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = VOLTARI_BINARY;
  std::string cfg = "DOOR.CFG";
  std::string fossil = "FOSSIL";
  char* argv[] = {binary.data(), cfg.data(), fossil.data(), nullptr};
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

  startedAt = Now();
  pid = fork();
  if (pid == 0) {
    // A session of its own: the door must not find the benchmark's terminal.
    setsid();
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    dup2(devnull, 2);
    if (chdir(inst.dir.path.c_str()) != 0) _exit(127);
    execve(binary.c_str(), argv, envp.data());
    _exit(127);
  }
  close(devnull);
  close(sv[1]);
  caller = sv[0];
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
}

bool Node::ReadSome(int ms) {
  pollfd p{caller, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n > 0) {
      arrivals.emplace_back(received.size(), Now());
      received.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

bool Node::WaitFor(std::string_view text, double seconds, size_t from) {
  const double end = Now() + seconds;
  for (;;) {
    if (received.size() >= from && received.find(text, from) != std::string::npos) return true;
    const double left = end - Now();
    if (left <= 0) return false;
    if (!ReadSome(static_cast<int>(left * 1000) + 1)) return received.find(text, from) != std::string::npos;
  }
}

void Node::Drain(int quietMs) {
  for (;;) {
    const size_t before = received.size();
    if (!ReadSome(quietMs) || received.size() == before) return;
  }
}

void Node::Type(std::string_view keys) {
  size_t off = 0;
  while (off < keys.size()) {
    const ssize_t n = send(caller, keys.data() + off, keys.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{caller, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

bool Node::ToBoard(const Installation& inst, const std::map<std::string, std::string>& env) {
  Start(inst, env);
  if (!WaitFor("instructions", 10)) return false;
  Drain(50);
  const size_t mark = received.size();
  Type("N\r");
  // The chooser's first mark: the cursor put left of the centre hole.
  if (!WaitFor("\x1b[11;20H ", 10, mark)) return false;
  Drain(50);
  return true;
}

void Node::Stop() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (caller >= 0) close(caller);
  caller = -1;
}
