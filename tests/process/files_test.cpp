// Files that fail the door: a bulletin it cannot write, a full disk, a library text file cut
// short, numbers out of range in a drop file, a drop file or display file that is not a file,
// and a display file of 100,000 lines. Each ends in the run-time error in BRISTOK.ERR (or
// the documented result), exit code 0, and a score file that is whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include "door_process.h"

namespace {

// The score file's 20 CR LF lines, whole.
void ExpectWholeScoreFile(const std::string& bytes) {
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(SplitCrLf(bytes).size(), 20u) << bytes;
}

void SetScoreLine(const Installation& folder, size_t line, const std::string& text) {
  std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  lines[line - 1] = text;
  WriteFile(folder.Path("VOLTARI.SCR"), CrLfLines(lines));
}

// Plays the short game to its end and answers the score question; false when the door did
// not get there.
bool PlayShortGame(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  d.TypeSlowly(ShortGameKeys());
  return d.WaitForText("No more jumps");
}

// [SECTION] Bulletins and a full disk

struct WriteFailure {
  const char* what;
  std::function<void(Installation&, LaunchOptions&)> spoil;
  const char* logged;  // the start of the log line
  bool newScoreSaved;  // the score file is saved before the bulletins are written
};

bool Root() { return geteuid() == 0; }

// Runs the door as an ordinary user when the tests run as root, who writes any file.
void AsOrdinaryUser(Installation& folder, LaunchOptions& o) {
  if (!Root()) return;
  chmod(folder.dir.path.c_str(), 0777);
  for (const auto& e : std::filesystem::directory_iterator(folder.dir.path)) chmod(e.path().c_str(), 0666);
  o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

const WriteFailure kWriteFailures[] = {
    {"BulletinFolderMissing",
     [](Installation& f, LaunchOptions&) { SetScoreLine(f, 2, f.Path("no-such-folder/PLAIN.BUL")); },
     "VOLTARI Error 76 in Line ", true},
    {"BulletinFolderReadOnly",
     [](Installation& f, LaunchOptions& o) {
       std::filesystem::create_directory(f.Path("bulletins"));
       WriteFile(f.Path("bulletins/PLAIN.BUL"), "old bulletin\r\n");
       SetScoreLine(f, 2, f.Path("bulletins/PLAIN.BUL"));
       AsOrdinaryUser(f, o);
       chmod(f.Path("bulletins/PLAIN.BUL").c_str(), 0444);
       chmod(f.Path("bulletins").c_str(), 0555);
     },
     "VOLTARI Error 70 in Line ", true},
    {"FileSizeLimit",
     [](Installation&, LaunchOptions& o) {
       o.prefix = {"prlimit", "--fsize=600"};
     },
     "VOLTARI Error 61 in Line ", false},
};

class WriteFails : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFails, LoggedAndScoreFileWhole) {
  const WriteFailure& c = GetParam();
  // An ignored SIGXFSZ stays ignored across exec, so a file over the size limit is EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  Installation folder;
  WriteDoorSys(folder, "WRITER");
  LaunchOptions o = Remote();
  c.spoil(folder, o);
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  door.Start(folder, o);
  ASSERT_TRUE(PlayShortGame(door)) << door.Text();
  // A game in the table is told as saved, whatever became of the bulletins.
  if (c.newScoreSaved) {
    EXPECT_TRUE(door.Answer("see the scores", 'N') && door.Answer("play again", 'N')) << door.Text();
  }
  EXPECT_EQ(door.WaitExit(30), 0);
  // Writable again, so the temporary folder can be removed by an ordinary user too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder.dir.path))
    if (e.is_directory()) chmod(e.path().c_str(), 0755);
  const std::string log = ReadFile(folder.Path("BRISTOK.ERR"));
  EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
  const std::string after = ReadFile(folder.Path("VOLTARI.SCR"));
  ExpectWholeScoreFile(after);
  if (c.newScoreSaved) {
    EXPECT_NE(after.find("26,WRITER,"), std::string::npos) << after;
  } else {
    EXPECT_EQ(after, before);
  }
  signal(SIGXFSZ, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFails, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.what); });

// A full disk where the score file lives (the library text and the log are elsewhere).
TEST(FullDisk, ScoreFileKeptAndFailureLogged) {
  if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root; FileSizeLimit covers the write failure";
  Installation folder;
  WriteDoorSys(folder, "FULL DISK");
  TempDir disk;
  // Unmounted on every way out, before the folder under it is removed.
  struct Mounted {
    const std::string& at;
    bool ok;
    ~Mounted() {
      if (ok) umount(at.c_str());
    }
  } mounted{disk.path, mount("tmpfs", disk.path.c_str(), "tmpfs", 0, "size=64k") == 0};
  if (!mounted.ok) GTEST_SKIP() << "no tmpfs here";
  const std::string scores = ReadFile(folder.Path("VOLTARI.SCR"));
  WriteFile(disk / "VOLTARI.SCR", scores);
  WriteFile(disk / "VOLTARI.HLP", ReadFile(folder.Path("VOLTARI.HLP")));
  WriteFile(disk / "DOOR.CFG", ReadFile(folder.Path("DOOR.CFG")));
  {
    const std::string block(1024, 'x');
    FILE* fill = std::fopen((disk / "FILLER").c_str(), "wb");
    while (fill && std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
    }
    if (fill) std::fclose(fill);
  }
  LaunchOptions o = Remote();
  o.workDir = disk.path;
  {
    Node door;
    door.Start(folder, o);
    EXPECT_TRUE(PlayShortGame(door)) << door.Text();
    EXPECT_EQ(door.WaitExit(30), 0);
  }
  const std::string log = ReadFile(folder.Path("BRISTOK.ERR"));
  EXPECT_EQ(log.rfind("VOLTARI Error 61 in Line ", 0), 0u) << log;
  EXPECT_EQ(ReadFile(disk / "VOLTARI.SCR"), scores);
  std::filesystem::remove(disk / "FILLER");
  // Nothing but what was there: no temporary file left on the full disk.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(disk.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DOOR.CFG", "VOLTARI.HLP", "VOLTARI.LCK", "VOLTARI.SCR"}));
}

// [SECTION] The library text file cut short

struct ShortLibrary {
  const char* what;
  size_t linesKept;
  const char* secondsLeft;  // DOOR.SYS line 18
  const char* logged;
};

// Time used up at the first check reads line 16 (then 27 for the closing screen); 150 s left
// warns at once with line 17; a node number too large fails with a description in line 41.
const ShortLibrary kShortLibraries[] = {
    {"Line16Missing", 15, "-60", "BRISTOK Error 62 in Line 6"},
    {"Line17Missing", 16, "150", "BRISTOK Error 62 in Line 6"},
    {"Line27Missing", 26, "-60", "BRISTOK Error 62 in Line 6"},
    {"Line90MissingWithAFailure", 89, "3600", "BRISTOK Error 6 in Line 6"},
};

class LibraryCut : public ::testing::TestWithParam<ShortLibrary> {};

TEST_P(LibraryCut, TrappedLoggedAndEndsCleanly) {
  const ShortLibrary& c = GetParam();
  Installation folder;
  std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("BRISTOK.TXT")));
  lines.resize(c.linesKept);
  WriteFile(folder.Path("BRISTOK.TXT"), CrLfLines(lines));
  std::vector<std::string> drop(20, "");
  drop[0] = "COM1:";
  drop[3] = c.linesKept == 89 ? "99999" : "1";
  drop[9] = "SHORT TEXT";
  drop[17] = c.secondsLeft;
  drop[19] = "GR";
  WriteFile(folder.Path("DOOR.SYS"), CrLfLines(drop));
  const std::string scores = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  door.Start(folder, Remote());
  EXPECT_EQ(door.WaitExit(30), 0);
  // The time-up text once, then the closing screen as far as the library text goes.
  const std::string text = door.Text();
  if (c.linesKept > 16 && std::string(c.secondsLeft) == "-60") {
    EXPECT_EQ(text.find("used up"), text.rfind("used up")) << text;
    EXPECT_NE(text.find("V O L T A R I", text.find("used up")), std::string::npos) << text;
  }
  const std::vector<std::string> log = SplitCrLf(ReadFile(folder.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(c.logged, 0), 0u) << log[0];
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scores);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryCut, ::testing::ValuesIn(kShortLibraries),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] Numbers out of range in a drop file

struct BadNumber {
  const char* what;
  const char* fileName;
  size_t line;
  const char* value;
};

// Every numeric line of every text format, each with a value its field cannot hold.
const BadNumber kBadNumbers[] = {
    {"DoorSysNode", "DOOR.SYS", 4, "99999"},
    {"DoorSysSeconds", "DOOR.SYS", 18, "9999999999"},
    {"CallinfoMinutes", "CALLINFO.BBS", 5, "99999999"},
    {"CallinfoNode", "CALLINFO.BBS", 35, "40000"},
    {"SfdoorsRate", "SFDOORS.DAT", 5, "1e10"},
    {"SfdoorsPort", "SFDOORS.DAT", 6, "99999"},
    {"SfdoorsMinutes", "SFDOORS.DAT", 7, "-99999999"},
    {"SfdoorsNode", "SFDOORS.DAT", 24, "32768"},
    {"UserinfoRate", "USERINFO.DAT", 2, "3000000000"},
    {"UserinfoMinutes", "USERINFO.DAT", 8, "36000000"},
    {"TribbsMinutes", "TRIBBS.SYS", 7, "1e9"},
    {"TribbsNode", "TRIBBS.SYS", 11, "70000"},
    {"TribbsPort", "TRIBBS.SYS", 12, "-32769"},
    {"ChainAnsi", "CHAIN.TXT", 14, "65536"},
    {"ChainLocalMarker", "CHAIN.TXT", 15, "1e6"},
    {"ChainSeconds", "CHAIN.TXT", 16, "2147483648"},
    {"ChainPort", "CHAIN.TXT", 21, "99999"},
    {"DorinfoRate", "DORINFO1.DEF", 5, "9999999999 BAUD,N,8,1"},
    {"DorinfoAnsi", "DORINFO1.DEF", 10, "99999"},
    {"DorinfoMinutes", "DORINFO1.DEF", 12, "40000000"},
    {"JumperSeconds", "JUMPER01.DAT", 8, "5e9"},
    {"JumperPort", "JUMPER01.DAT", 9, "123456"},
};

// All cases at once: each door spends its time in the fixed pauses of the error trap and the
// closing screen, so they run side by side, each in a folder of its own.
TEST(DropNumber, IsTheOverflowErrorNotAWrongValue) {
  struct Run {
    const BadNumber& c;
    Installation folder;
    Node door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const BadNumber& c : kBadNumbers) {
    auto& r = *runs.emplace_back(new Run{c, {}, {}});
    WriteFile(r.folder.Path("DOOR.CFG"),
              CrLfLines({r.folder.Path(c.fileName), "Test Board BBS", "Test Sysop", "", ""}));
    // A remote caller on COM1 in every format, so only the bad line can make the session fail.
    std::vector<std::string> lines(40, "1");
    lines[c.line - 1] = c.value;
    WriteFile(r.folder.Path(c.fileName), CrLfLines(lines));
    r.door.Start(r.folder, Remote());
  }
  for (auto& r : runs) {
    SCOPED_TRACE(r->c.what);
    EXPECT_EQ(r->door.WaitExit(30), 0);
    const std::string log = ReadFile(r->folder.Path("BRISTOK.ERR"));
    EXPECT_EQ(log.rfind("BRISTOK Error 6 in Line ", 0), 0u) << log;
  }
}

// [SECTION] Files that are not files

enum class Which { DropFile, DisplayFile };

struct NotAFile {
  const char* what;
  Which which;
  void (*make)(const std::string& path);
};

void MakeDirectory(const std::string& path) { std::filesystem::create_directory(path); }
void MakeFifo(const std::string& path) { mkfifo(path.c_str(), 0644); }
void MakeZeroLink(const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }

const NotAFile kNotFiles[] = {
    {"DropFileDirectory", Which::DropFile, MakeDirectory}, {"DropFileFifo", Which::DropFile, MakeFifo},
    {"DropFileDevZero", Which::DropFile, MakeZeroLink},    {"DisplayFileDirectory", Which::DisplayFile, MakeDirectory},
    {"DisplayFileFifo", Which::DisplayFile, MakeFifo},     {"DisplayFileDevZero", Which::DisplayFile, MakeZeroLink},
};

class NotFile : public ::testing::TestWithParam<NotAFile> {};

TEST_P(NotFile, NoHang) {
  const NotAFile& c = GetParam();
  Installation folder;
  WriteDoorSys(folder, "ODD FILE");
  const std::string scores = ReadFile(folder.Path("VOLTARI.SCR"));
  const std::string target = folder.Path(c.which == Which::DropFile ? "DOOR.SYS" : "VOLTARI.HLP");
  std::filesystem::remove(target);
  c.make(target);
  Node door;
  LaunchOptions o = Remote();
  // With no drop file to name the line, the FIFO and /dev/zero cases still run remote.
  o.env["PORT"] = "1";
  door.Start(folder, o);
  if (c.which == Which::DisplayFile) {
    ASSERT_TRUE(door.Answer("instructions", 'Y')) << door.Text();
  }
  EXPECT_EQ(door.WaitExit(30), 0);
  // Neither missing nor a file to read: the door says so, on its screen and in the log, with
  // the name the file has on this system.
  const std::vector<std::string> log = SplitCrLf(ReadFile(folder.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("BRISTOK Fatal on ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("A file the door needs is not a regular file: "), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(target), std::string::npos) << log[0];
  EXPECT_NE(door.Stderr().find("is not a regular file"), std::string::npos) << door.Stderr();
  EXPECT_EQ(door.Text().find("not a regular file"), std::string::npos) << door.Text();
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scores);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotFile, ::testing::ValuesIn(kNotFiles),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] A display file of 100,000 lines

TEST(HugeDisplayFile, IndexedUpToItsLimitAndLeftCleanly) {
  Installation folder;
  WriteDoorSys(folder, "LONG READER");
  std::string text;
  for (int i = 1; i <= 100000; ++i) text += "Line number " + std::to_string(i) + " of the long file\r\n";
  WriteFile(folder.Path("VOLTARI.HLP"), text);
  Node door;
  door.Start(folder, Remote());
  ASSERT_TRUE(door.Answer("instructions", 'Y'));
  // The index holds 16,384 lines; the rest of the file is not shown.
  EXPECT_TRUE(door.WaitForText("Line 23 of 16384", 60)) << door.Text().substr(door.Text().size() - 300);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")), "");
}

}  // namespace
