// The door attacked as a local user and as a caller would attack it, on the real binary: bulletin
// paths that name a device or a FIFO, symlinks planted for the files it writes, another user
// holding the score lock, hostile names seen by other callers, a log that cannot be written, a
// score header that is not a number, a huge help file with a hang-up, saves killed midway, and
// start-up failures the sysop must be able to see.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "door_process.h"

namespace {

constexpr char kClosing[] = "Returning you to Test Board BBS";

bool Root() { return geteuid() == 0; }

void WriteConfig(const Installation& folder, const std::string& dropFile) {
  WriteFile(folder.Path("DOOR.CFG"), CrLfLines({dropFile, "Test Board BBS", "Test Sysop", "", ""}));
}

// Replaces line `n` (1-based) of the score file.
void SetScoreLine(const Installation& folder, size_t n, const std::string& text) {
  std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  lines.resize(std::max(lines.size(), n));
  lines[n - 1] = text;
  WriteFile(folder.Path("VOLTARI.SCR"), CrLfLines(lines));
}

// From the start to the end of a short game (26 pegs left).
bool PlayShortGame(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  d.TypeSlowly(ShortGameKeys());
  return d.WaitForText("No more jumps");
}

// A short game, no score screen, no second game: the door ends.
bool PlayAndLeave(Node& d) {
  return PlayShortGame(d) && d.Answer("see the scores", 'N') && d.Answer("play again", 'N');
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// [SECTION] Bulletin paths that are no regular file

// A sysop who throws the bulletins away with /dev/null, or points one at a FIFO: the door
// refuses to replace what is there (75, logged), and the device or FIFO is still what it was.
// The game was saved before, so the caller is told it was and goes on.
class NotRegular : public ::testing::TestWithParam<mode_t> {};

TEST_P(NotRegular, BulletinOnADeviceOrFifoIsRefusedAndKept) {
  const mode_t kind = GetParam();
  Installation folder;
  WriteDoorSys(folder, "DEVICE TESTER");
  const std::string node = folder.Path("NULL.BUL");
  if (kind == S_IFCHR) {
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here (not root)";
  } else {
    ASSERT_EQ(mkfifo(node.c_str(), 0666), 0);
  }
  SetScoreLine(folder, 2, node);
  Node door;
  door.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(door)) << door.Text();
  EXPECT_EQ(door.WaitExit(30), 0);
  EXPECT_NE(door.Text().find(kClosing), std::string::npos) << door.Text();
  EXPECT_EQ(ModeOf(node) & S_IFMT, kind);
  EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")).rfind("VOLTARI Error 75 in Line ", 0), 0u);
  // The score file is saved before the bulletins are written.
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find("26,DEVICE TESTER,"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotRegular, ::testing::Values(S_IFCHR, S_IFIFO), [](const auto& info) {
  return std::string(info.param == S_IFCHR ? "CharacterDevice" : "Fifo");
});

// [SECTION] Symlinks planted in the door's folder

struct PlantedLink {
  const char* what;
  // Plants the link in `folder` to a file in `elsewhere`; returns the link's name.
  std::function<std::string(const Installation& folder, const TempDir& elsewhere)> plant;
  const char* logged;  // start of the log line ("" when the log itself is the link)
  bool plays;          // whether the caller gets to the board
};

const PlantedLink kLinks[] = {
    {"BRISTOK.ERR to a root-only file",
     [](const Installation& f, const TempDir& e) {
       symlink((e / "SECRET").c_str(), f.Path("BRISTOK.ERR").c_str());
       SetScoreLine(f, 2, f.Path("NO/SUCH/FOLDER/B.BUL"));  // a failure to log
       return std::string("BRISTOK.ERR");
     },
     "", true},
    {"bristok.err (lower case) to a root-only file",
     [](const Installation& f, const TempDir& e) {
       symlink((e / "SECRET").c_str(), f.Path("bristok.err").c_str());
       SetScoreLine(f, 2, f.Path("NO/SUCH/FOLDER/B.BUL"));
       return std::string("bristok.err");
     },
     "", true},
    {"BRISTOK.ERR dangling, to a file to be created",
     [](const Installation& f, const TempDir& e) {
       symlink((e / "nologin").c_str(), f.Path("BRISTOK.ERR").c_str());
       SetScoreLine(f, 2, f.Path("NO/SUCH/FOLDER/B.BUL"));
       return std::string("BRISTOK.ERR");
     },
     "", true},
    {"VOLTARI.SCR to a root-only file of 20 lines",
     [](const Installation& f, const TempDir& e) {
       std::vector<std::string> lines = SplitCrLf(ReadFile(f.Path("VOLTARI.SCR")));
       for (size_t i = 1; i < lines.size(); ++i) lines[i] = "SECRET LINE " + std::to_string(i);
       WriteFile(e / "SECRET", CrLfLines(lines));
       chmod((e / "SECRET").c_str(), 0600);
       std::filesystem::remove(f.Path("VOLTARI.SCR"));
       symlink((e / "SECRET").c_str(), f.Path("VOLTARI.SCR").c_str());
       return std::string("VOLTARI.SCR");
     },
     "VOLTARI Error 75 in Line ", false},
    {"a bulletin to a setuid file",
     [](const Installation& f, const TempDir& e) {
       chmod((e / "SECRET").c_str(), 04755);
       symlink((e / "SECRET").c_str(), f.Path("LEADERS.BUL").c_str());
       SetScoreLine(f, 2, f.Path("LEADERS.BUL"));
       return std::string("LEADERS.BUL");
     },
     "VOLTARI Error 75 in Line ", true},
};

void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.what; }

class Links : public ::testing::TestWithParam<PlantedLink> {};

// Nothing is written, read or created through the link, the link stays a link, the failure is
// the door's run-time error (logged where a log can be written, on standard error otherwise), and
// the caller still gets the closing screen.
TEST_P(Links, AreNeverFollowed) {
  const PlantedLink& c = GetParam();
  Installation folder;
  TempDir elsewhere;
  WriteDoorSys(folder, "LINK TESTER");
  WriteFile(elsewhere / "SECRET", "root only\r\n");
  chmod((elsewhere / "SECRET").c_str(), 0600);
  const std::string link = c.plant(folder, elsewhere);
  const std::string secretBefore = ReadFile(elsewhere / "SECRET");
  const mode_t secretMode = ModeOf(elsewhere / "SECRET");
  LaunchOptions o = Remote();
  Node door;
  door.Start(folder, o);
  if (c.plays) {
    // The failure comes after the game was saved, so the caller is told it was and goes on.
    ASSERT_TRUE(PlayAndLeave(door)) << door.Text();
  }
  EXPECT_EQ(door.WaitExit(30), 0);
  EXPECT_NE(door.Text().find(kClosing), std::string::npos) << door.Text();
  EXPECT_EQ(door.Text().find("SECRET"), std::string::npos);
  EXPECT_EQ(ReadFile(elsewhere / "SECRET"), secretBefore);
  EXPECT_EQ(ModeOf(elsewhere / "SECRET"), secretMode);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "nologin"));
  EXPECT_TRUE(S_ISLNK(ModeOf(folder.Path(link))));
  const std::string stderrText = door.Stderr();
  if (std::string(c.logged).empty()) {
    EXPECT_NE(stderrText.find("could not be written"), std::string::npos) << stderrText;
  } else {
    EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")).rfind(c.logged, 0), 0u);
  }
  // No temporary left behind.
  for (const auto& e : std::filesystem::directory_iterator(folder.dir.path)) {
    const std::string name = e.path().filename().string();
    if (name != ".gitattributes") {
      EXPECT_NE(name.front(), '.') << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Planted, Links, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<PlantedLink>& i) {
                           return "Link" + std::to_string(i.index);
                         });

// [SECTION] Another user and the score lock

// A user made for the test (removed again), or none where users cannot be made.
struct ScratchUser {
  std::string name = "voltari_t" + std::to_string(getpid() % 100000);
  uid_t uid = 0;
  gid_t gid = 0;
  bool made = false;
  ScratchUser() {
    if (!Root()) return;
    const std::string cmd = "useradd -M -N -s /usr/sbin/nologin " + name + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    const passwd* pw = getpwnam(name.c_str());
    if (!pw) return;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    made = true;
  }
  ~ScratchUser() {
    if (made) std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
  }
};

// Another user who may read VOLTARI.SCR holds a read lock on it, and tries the lock file too:
// every game is still recorded at once.
TEST(OtherUser, AReadLockOnTheScoreFileStopsNoSave) {
  ScratchUser user;
  if (!user.made) GTEST_SKIP() << "cannot make a second user here (needs root and useradd)";
  Installation folder;
  WriteDoorSys(folder, "LOCKED OUT");
  chmod(folder.dir.path.c_str(), 0755);
  chmod(folder.Path("VOLTARI.SCR").c_str(), 0644);  // readable by others, as older installs left it
  chmod(folder.Path("VOLTARI.LCK").c_str(), 0660);  // as the install leaves it
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(1);
    const int scr = open(folder.Path("VOLTARI.SCR").c_str(), O_RDONLY);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    const bool scoreLocked = scr >= 0 && fcntl(scr, F_OFD_SETLK, &fl) == 0;
    const bool lockOpened = open(folder.Path("VOLTARI.LCK").c_str(), O_RDONLY) >= 0;
    const char report = scoreLocked && !lockOpened ? 'y' : 'n';
    (void)!write(ready[1], &report, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char report = 0;
  ASSERT_EQ(read(ready[0], &report, 1), 1);
  close(ready[0]);
  EXPECT_EQ(report, 'y') << "the other user should hold the score file and not open the lock file";
  Node door;
  door.Start(folder, Remote());
  const bool played = PlayAndLeave(door);
  const int code = door.WaitExit(30);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(played) << door.Text();
  EXPECT_EQ(code, 0);
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find("26,LOCKED OUT,"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.Path("BRISTOK.ERR")));
}

// [SECTION] Hostile names

// A caller whose BBS record holds escape sequences, a BEL and an @X code records a game; a second
// caller's score screen and both bulletins show the name as plain text.
TEST(HostileName, ReachesNoOtherCallerAsCommands) {
  const std::string hostile = "EVIL\x1b]0;OWNED\x07\x1b[2J\x1b[6n@X1FBLUE";
  // The drop file reader upper-cases the name, as DOS BBSes hand names over.
  const std::string shown = "EVIL ]0;OWNED  [2J [6N@x1FBLUE";
  Installation folder;
  SetScoreLine(folder, 2, "PLAIN.BUL");
  SetScoreLine(folder, 3, "COLOR.BUL");
  WriteDoorSys(folder, hostile);
  {
    Node first;
    first.Start(folder, Remote());
    ASSERT_TRUE(PlayAndLeave(first)) << first.Text();
    EXPECT_EQ(first.WaitExit(30), 0);
  }
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find("26," + shown + ","), std::string::npos)
      << ReadFile(folder.Path("VOLTARI.SCR"));
  for (const char* bulletin : {"PLAIN.BUL", "COLOR.BUL"}) {
    const std::string b = ReadFile(folder.Path(bulletin));
    EXPECT_NE(b.find(shown), std::string::npos) << bulletin;
    EXPECT_EQ(b.find('\x07'), std::string::npos) << bulletin;
    EXPECT_EQ(b.find("@X1F"), std::string::npos) << bulletin;
    EXPECT_EQ(b.find("\x1b]"), std::string::npos) << bulletin;
    EXPECT_EQ(b.find("\x1b[2J"), std::string::npos) << bulletin;
  }
  WriteDoorSys(folder, "SECOND CALLER");
  Node second;
  second.Start(folder, Remote());
  ASSERT_TRUE(second.Answer("instructions", 'N') && second.WaitForText("for scores")) << second.Text();
  const size_t before = second.received.size();
  second.Type("S");
  ASSERT_TRUE(second.WaitForText(shown)) << second.Text();
  const std::string screen = second.received.substr(before);
  for (const std::string forbidden : {"\x1b]", "\x07", "\x1b[6n", "OWNED\x07"})
    EXPECT_EQ(screen.find(forbidden), std::string::npos) << forbidden;
  // Exactly one clear on the score screen: the door's own.
  EXPECT_EQ(screen.find("\x1b[2J", screen.find("\x1b[2J") + 1), std::string::npos);
  // The @x code shows as text, not as a colour.
  EXPECT_NE(second.Text().find("@x1FBLUE"), std::string::npos);
}

// [SECTION] A log that cannot be written

// LIB (and the door's folder) on a full tmpfs, one without free inodes, and a read-only one: the
// save fails, the log cannot take the line, and the sysop reads both on standard error while the
// caller still gets the closing screen. The door ends with exit code 0.
struct LogDisk {
  const char* what;  // the test's name
  const char* options;
  bool fillBlocks;
  bool fillInodes;
  bool readOnly;
  const char* code;
};

const LogDisk kLogDisks[] = {
    {"FullDisk", "size=256k", true, false, false, "61"},
    {"NoFreeInodes", "size=4m,nr_inodes=16", false, true, false, "61"},
    {"ReadOnlyDisk", "size=1m", false, false, true, "70"},
};

class UnwritableLog : public ::testing::TestWithParam<LogDisk> {};

TEST_P(UnwritableLog, IsReportedOnStderrAndTheClosingScreenStillComes) {
  if (!Root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const LogDisk& c = GetParam();
  Installation folder;
  WriteDoorSys(folder, "FULL DISK");
  TempDir disk;
  if (mount("tmpfs", disk.path.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "no tmpfs here";
  struct Unmount {
    const std::string& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk.path};
  for (const char* name : {"VOLTARI.SCR", "VOLTARI.HLP", "VOLTARI.LCK", "BRISTOK.TXT", "DOOR.CFG", "DOOR.SYS"})
    WriteFile(disk / name, ReadFile(folder.Path(name)));
  if (c.fillBlocks) {
    const std::string block(4096, 'x');
    FILE* fill = std::fopen((disk / "FILLER").c_str(), "wb");
    while (fill && std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
    }
    if (fill) std::fclose(fill);
  }
  if (c.fillInodes) {
    for (int i = 0; i < 64; ++i) {
      const int fd = open((disk / ("F" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) break;
      close(fd);
    }
  }
  if (c.readOnly) {
    ASSERT_EQ(mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }
  const std::string scoresBefore = ReadFile(disk / "VOLTARI.SCR");
  LaunchOptions o = Remote();
  o.workDir = disk.path;
  o.env["LIB"] = disk.path;
  Node door;
  door.Start(folder, o);
  ASSERT_TRUE(PlayShortGame(door)) << door.Text();
  EXPECT_EQ(door.WaitExit(30), 0);
  EXPECT_NE(door.Text().find(kClosing), std::string::npos) << door.Text();
  const std::string stderrText = door.Stderr();
  EXPECT_NE(stderrText.find("Error " + std::string(c.code) + " in Line"), std::string::npos) << stderrText;
  EXPECT_NE(stderrText.find("could not be written"), std::string::npos) << stderrText;
  EXPECT_EQ(door.Text().find("could not be written"), std::string::npos);
  EXPECT_EQ(ReadFile(disk / "VOLTARI.SCR"), scoresBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableLog, ::testing::ValuesIn(kLogDisks),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] A score header that is not a number

// The count item flipped to "x3", and a file of 21 random lines: the door stops with error 9
// and leaves the file as it was, instead of reading 0 and overwriting the table game by game.
struct SpoiledHeader {
  const char* what;  // the test's name
  std::function<void(const Installation&)> spoil;
};

const SpoiledHeader kSpoiledHeaders[] = {
    {"CountItemFlipped",
     [](const Installation& f) {
       SetScoreLine(f, 1, " 1,-1, 0, 0,x3, 0, 1,");
       SetScoreLine(f, 8, "3,ALICE,,,,,0,,1,01-01-2027");
     }},
    {"TwentyOneRandomLines",
     [](const Installation& f) {
       std::vector<std::string> lines;
       for (int i = 0; i < 21; ++i) lines.push_back("random text line " + std::to_string(i * 7919 % 1000));
       WriteFile(f.Path("VOLTARI.SCR"), CrLfLines(lines));
     }},
};

class BadHeader : public ::testing::TestWithParam<SpoiledHeader> {};

TEST_P(BadHeader, IsAnErrorAndTheFileIsUntouched) {
  const SpoiledHeader& c = GetParam();
  Installation folder;
  WriteDoorSys(folder, "HEADER TESTER");
  c.spoil(folder);
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  door.Start(folder, Remote());
  EXPECT_EQ(door.WaitExit(30), 0);
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), before);
  EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")).rfind("VOLTARI Error 9 in Line ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHeader, ::testing::ValuesIn(kSpoiledHeaders),
                         [](const auto& info) { return std::string(info.param.what); });

// A count followed by letters ("3x", as a hand edit or an old tool leaves it) is read as its
// number, as the DOS door read it: the door starts, records the game and writes the count back
// as a number.
TEST(BadHeader, ANumberWithLettersAfterItIsRead) {
  Installation folder;
  WriteDoorSys(folder, "HEADER TESTER");
  SetScoreLine(folder, 1, " 1,-1, 0, 0, 1x, 0, 1,");
  SetScoreLine(folder, 8, "3,ALICE,,,,,0,,1,01-01-2027");
  Node door;
  door.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(door)) << door.Text();
  EXPECT_EQ(door.WaitExit(30), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path("BRISTOK.ERR"))) << ReadFile(folder.Path("BRISTOK.ERR"));
  const std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], " 1,-1, 0, 0, 2, 0, 1,");
  EXPECT_EQ(lines[7].rfind("3,ALICE,", 0), 0u) << lines[7];
  EXPECT_EQ(lines[8].rfind("26,HEADER TESTER,", 0), 0u) << lines[8];
}

// [SECTION] A huge help file and a hang-up

// A 4 GB help file without a line end (sparse, so it costs no disk): the caller asks for the
// instructions and hangs up; the door ends with the carrier.
TEST(HugeHelp, ANodeLeftByItsCallerEnds) {
  Installation folder;
  WriteDoorSys(folder, "HELP READER");
  const int fd = open(folder.Path("VOLTARI.HLP").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4LL << 30), 0);
  close(fd);
  Node door;
  door.Start(folder, Remote());
  ASSERT_TRUE(door.Answer("instructions", 'Y')) << door.Text();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(20), 0);
}

// [SECTION] Saves killed midway

// Doors killed while they save leave temporaries behind; the next game, under the lock, removes
// those older than a few minutes, and the table stays whole.
TEST(KilledSaves, LeaveTemporariesTheNextGameRemoves) {
  Installation folder;
  SetScoreLine(folder, 2, "PLAIN.BUL");
  WriteDoorSys(folder, "KILLED SAVER");
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder.dir.path)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".VOLTARI.SCR.", 0) == 0 || name.rfind(".PLAIN.BUL.", 0) == 0) found.push_back(name);
    }
    return found;
  };
  for (int round = 0; round < 8 && temporaries().empty(); ++round) {
    Node door;
    door.Start(folder, Remote());
    ASSERT_TRUE(door.Answer("instructions", 'N') && door.WaitForText("for scores")) << door.Text();
    door.TypeSlowly(ShortGameKeys());
    // The save starts with the last jump; kill at a moment that moves through it round by round.
    usleep(static_cast<useconds_t>(round * 700));
    kill(door.pid, SIGKILL);
    door.WaitExit(10);
  }
  // Where no kill landed inside a save, the kind of file one leaves stands in for it.
  if (temporaries().empty()) WriteFile(folder.Path(".VOLTARI.SCR.k1LLed"), " 1,-1, 0");
  for (const std::string& t : temporaries()) {
    const std::string path = folder.Path(t);
    const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, 0);
  }
  Node clean;
  clean.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(clean)) << clean.Text();
  EXPECT_EQ(clean.WaitExit(30), 0);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  const std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  EXPECT_EQ(lines.size(), 20u);
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find("26,KILLED SAVER,"), std::string::npos);
}

// Every file a game replaces leaves the same kind of temporary when its save is killed: the
// score file, the plain, colour and ANSI bulletins. The next game removes each old one and
// leaves a fresh one (a save running now on another node) alone.
TEST(KilledSaves, EveryFileAGameWritesHasItsOldTemporaryRemoved) {
  Installation folder;
  SetScoreLine(folder, 2, "PLAIN.BUL");
  SetScoreLine(folder, 3, "COLOR.BUL");
  SetScoreLine(folder, 21, "ANSI.BUL");
  WriteDoorSys(folder, "KILLED SAVER");
  const timespec old[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  const std::vector<std::string> left = {".VOLTARI.SCR.k1LLed", ".PLAIN.BUL.k1LLed", ".COLOR.BUL.k1LLed",
                                         ".ANSI.BUL.k1LLed"};
  for (const std::string& name : left) {
    WriteFile(folder.Path(name), "half");
    utimensat(AT_FDCWD, folder.Path(name).c_str(), old, 0);
  }
  WriteFile(folder.Path(".ANSI.BUL.n0wNow"), "being written");
  Node clean;
  clean.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(clean)) << clean.Text();
  EXPECT_EQ(clean.WaitExit(30), 0);
  for (const std::string& name : left) EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(folder.Path(".ANSI.BUL.n0wNow")));
  EXPECT_NE(ReadFile(folder.Path("ANSI.BUL")), "");
}

// [SECTION] Start-up failures the sysop can see

// A failure trapped before the local screen is drawn, with no terminal showing that screen:
// the trap's message is repeated on standard error, never on the caller's line.
struct StartupFailure {
  const char* what;  // the test's name
  std::function<void(const Installation&)> prepare;
  const char* message;
};

const StartupFailure kStartupFailures[] = {
    {"FourLineConfig",  // DOOR.CFG of four lines
     [](const Installation& f) {
       WriteFile(f.Path("DOOR.CFG"), CrLfLines({f.Path("DOOR.SYS"), "Test Board BBS", "Test Sysop", ""}));
       WriteDoorSys(f, "START TESTER");
     },
     "Error 62 in Line"},
    {"DoorSysNode99999",  // DOOR.SYS whose node is 99999
     [](const Installation& f) {
       WriteDoorSys(f, "START TESTER");
       std::vector<std::string> lines = SplitCrLf(ReadFile(f.Path("DOOR.SYS")));
       lines[3] = "99999";
       WriteFile(f.Path("DOOR.SYS"), CrLfLines(lines));
     },
     "Error 6 in Line"},
    {"PcboardSysOf110Bytes",
     [](const Installation& f) {
       WriteConfig(f, f.Path("PCBOARD.SYS"));
       WriteFile(f.Path("PCBOARD.SYS"), std::string(110, ' '));
     },
     "Error"},
};

class StartupTrap : public ::testing::TestWithParam<std::tuple<StartupFailure, LineMode>> {};

TEST_P(StartupTrap, IsRepeatedOnStderrAndNotOnTheLine) {
  const StartupFailure& c = std::get<0>(GetParam());
  const LineMode line = std::get<1>(GetParam());
  Installation folder;
  c.prepare(folder);
  LaunchOptions o = line == LineMode::Socket ? Remote() : LaunchOptions{};
  o.line = line;
  Node door;
  door.Start(folder, o);
  EXPECT_EQ(door.WaitExit(30), 0);
  const std::string stderrText = door.Stderr();
  EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
  const std::string log = ReadFile(folder.Path("BRISTOK.ERR"));
  EXPECT_NE(log.find("Error"), std::string::npos) << log;
  EXPECT_EQ(door.Text().find(" in Line"), std::string::npos) << door.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupTrap,
                         ::testing::Combine(::testing::ValuesIn(kStartupFailures),
                                            ::testing::Values(LineMode::Socket, LineMode::SerialPty)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) +
                                  (std::get<1>(info.param) == LineMode::Socket ? "OnASocket" : "OnASerialLine");
                         });

}  // namespace
