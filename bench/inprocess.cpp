#include "inprocess.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>

#include "door/libtext.h"
#include "door/output.h"
#include "door/services.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/reset.h"
#include "game/screen.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "platform/screen.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoretable.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

size_t LineWrites::Bytes() const { return std::accumulate(sizes.begin(), sizes.end(), size_t{0}); }

namespace {

// The caller's end of a packet line: one packet per write the door makes, so the writes can
// be counted as well as the bytes.
class PacketCaller {
 public:
  PacketCaller() {
    int sv[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv);
    fd_ = sv[0];
    ComOpenDescriptors(sv[1], sv[1], LineKind::Handed);
    reader_ = std::thread([this] { Read(); });
  }
  ~PacketCaller() {
    Take();
    stop_ = true;
    reader_.join();
    ComClose();
    close(fd_);
  }
  // Everything written since the last call; the door's writes have all been made by then.
  LineWrites Take() {
    // The reader empties the socket; a pause with nothing arriving means it has seen them all.
    for (size_t seen = SIZE_MAX; seen != count_.load();) {
      seen = count_.load();
      usleep(20000);
    }
    LineWrites w;
    const size_t n = count_.load();
    w.sizes.assign(sizes_.begin() + static_cast<long>(taken_), sizes_.begin() + static_cast<long>(n));
    taken_ = n;
    return w;
  }

 private:
  void Read() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      // Only this thread appends, and only past count_, which Take reads.
      sizes_[count_.load()] = static_cast<size_t>(n);
      count_.fetch_add(1);
    }
  }
  int fd_ = -1;
  std::vector<size_t> sizes_ = std::vector<size_t>(1 << 16);
  std::atomic<size_t> count_{0};
  size_t taken_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The chooser's mark: the blank left of the hole's centre, where the terminal cursor stays.
void CursorMark() {
  DoorLocate(flow.boardCursorRow, static_cast<int16_t>(flow.boardCursorCol - 1));
  DoorPrint(" ;");
}

HoleChoice AtCursor() {
  HoleChoice h;
  h.screenRow = flow.boardCursorRow;
  h.screenCol = flow.boardCursorCol;
  h.gridRow = static_cast<int16_t>((h.screenRow + 4) / 3);
  h.gridCol = static_cast<int16_t>((h.screenCol + 9) / 6);
  h.hole = game.holeNumber[h.gridRow][h.gridCol];
  return h;
}

}  // namespace

ScreenWrites DrawScreensInProcess(const std::string& bbsName, const std::string& libraryText) {
  VoltariReset();
  // A clock that stands still: a change of the minutes left would add its display to a screen.
  ClockSetTest(12 * 3600);
  SetGameIdentity();
  door.textFilePath = libraryText;
  door.bbsName = bbsName;
  door.ansiEnabled = 1;
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = door.startSecs;
  flow.creditBbsName = CreditNameFor(door.bbsName);
  PacketCaller caller;
  DoorCheck();

  // The board as it first comes up, then the redraw the R key asks for.
  SetUpBoard();
  DrawGameScreen();
  CursorMark();
  caller.Take();
  ScreenWrites out;
  DrawGameScreen();
  CursorMark();
  out.redraw = caller.Take();

  // "88" Enter "22" Enter: the peg in hole 23 jumps over 32 into the centre.
  MoveCursor(CursorMove::Up);
  CursorMark();
  MoveCursor(CursorMove::Up);
  CursorMark();
  flow.source = AtCursor();
  // The picked peg blinks in white; the board's yellow is set again right after it.
  DoorColor(kWhite + kBlink, kBlack);
  DoorLocate(flow.boardCursorRow, flow.boardCursorCol);
  DoorPrint(flow.pegChar + ";");
  DoorColor(kYellow, kBlack);
  CursorMark();
  MoveCursor(CursorMove::Down);
  CursorMark();
  MoveCursor(CursorMove::Down);
  CursorMark();
  flow.target = AtCursor();
  caller.Take();
  MakeJump(flow.source.hole, flow.target.hole, flow.source.gridRow, flow.source.gridCol);
  RedrawJump();
  CursorMark();
  out.jump = caller.Take();
  ClockUseReal();
  return out;
}

namespace {

struct NodeTimes {
  double start;
  double end;
  int failed;
};

// One node: waits at the gate, then records its game; reports its times on `report`.
void RunNode(int gateFd, int reportFd, const std::string& name, double score) {
  char go;
  NodeTimes t{0, 0, 1};
  if (read(gateFd, &go, 1) == 0) {
    door.callerName = name;
    scores.callerEntry = 0;
    scores.gameScore = score;
    scores.gamesPlayed = 1;
    t.start = SteadySeconds();
    try {
      RecordScoreUpdate();
      t.failed = 0;
    } catch (const DoorRuntimeError&) {
    } catch (const DoorProcessEnd&) {
    }
    t.end = SteadySeconds();
  }
  if (write(reportFd, &t, sizeof t) != sizeof t) _exit(2);
  _exit(0);
}

}  // namespace

ScoreRound RecordScoresTogether(const std::string& folder, int nodes, unsigned seed) {
  ScoreRound round;
  VoltariReset();
  ClockUseReal();
  door.textFilePath = folder + "/BRISTOK.TXT";
  door.gameBaseName = "VOLTARI";
  scores.scoreFileName = folder + "/VOLTARI.SCR";
  scores.scoreRecordTemplate = "0," + ConfigLine(2) + ",0,0,,,1,,0,01-01-1980";
  scores.scoreOrder = -1;
  scores.scoreMode = 1;
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = door.startSecs;
  // The bulletins the score file names are relative to the node's folder.
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(folder.c_str()) != 0) return round;

  // Distinct callers with distinct scores in a shuffled order: the best twelve are known.
  std::vector<int> nodeScores(static_cast<size_t>(nodes));
  std::iota(nodeScores.begin(), nodeScores.end(), 1);
  std::shuffle(nodeScores.begin(), nodeScores.end(), std::mt19937(seed));
  int gate[2];
  int report[2];
  if (pipe(gate) != 0 || pipe(report) != 0) return round;
  std::vector<pid_t> pids;
  for (int score : nodeScores) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      close(report[0]);
      RunNode(gate[0], report[1], "NODE " + std::to_string(score), score);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(report[1]);
  const double opened = SteadySeconds();
  close(gate[1]);  // every node starts at once
  double last = opened;
  for (int i = 0; i < nodes; ++i) {
    NodeTimes t{};
    if (read(report[0], &t, sizeof t) != sizeof t) {
      ++round.failedNodes;
      continue;
    }
    round.failedNodes += t.failed;
    round.recordSeconds.push_back(t.end - t.start);
    last = std::max(last, t.end);
  }
  round.totalSeconds = last - opened;
  close(report[0]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);

  LoadScores(scores.scoreFileName);
  round.tableRight = scores.scoreCount == 12;
  for (int16_t p = 1; p <= 12; ++p) {
    const std::string want = std::to_string(p) + ",NODE " + std::to_string(p) + ",";
    if (scores.scoreList[p].rfind(want, 0) != 0) round.tableRight = false;
  }
  if (chdir(here) != 0) round.tableRight = false;
  return round;
}
