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

#include "faults/door_process.h"

namespace {

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = bytes.find("\r\n", at)) != std::string::npos; at = nl + 2) lines.push_back(bytes.substr(at, nl - at));
  if (at < bytes.size()) lines.push_back(bytes.substr(at));
  return lines;
}

// The score file's 20 CR LF lines, whole.
void ExpectWholeScoreFile(const std::string& bytes) {
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(SplitCrLf(bytes).size(), 20u) << bytes;
}

void SetScoreLine(const DoorFolder& folder, size_t line, const std::string& text) {
  std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  lines[line - 1] = text;
  WriteFile(folder.Path("VOLTARI.SCR"), CrLfLines(lines));
}

// Plays the short game to its end and answers the score question; false when the door did
// not get there.
bool PlayShortGame(DoorProcess& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitFor("for scores")) return false;
  d.TypeSlowly(ShortGameKeys());
  return d.WaitFor("No more jumps");
}

DoorProcess::Options Remote() {
  DoorProcess::Options o;
  o.args.push_back("FOSSIL");
  return o;
}

// [SECTION] Bulletins and a full disk

struct WriteFailure {
  const char* what;
  std::function<void(DoorFolder&, DoorProcess::Options&)> spoil;
  const char* logged;  // the start of the log line
  bool newScoreSaved;  // the score file is saved before the bulletins are written
};

bool Root() { return geteuid() == 0; }

// Runs the door as an ordinary user when the tests run as root, who writes any file.
void AsOrdinaryUser(DoorFolder& folder, DoorProcess::Options& o) {
  if (!Root()) return;
  chmod(folder.dir.path.c_str(), 0777);
  for (const auto& e : std::filesystem::directory_iterator(folder.dir.path)) chmod(e.path().c_str(), 0666);
  o.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

const WriteFailure kWriteFailures[] = {
    {"BulletinFolderMissing",
     [](DoorFolder& f, DoorProcess::Options&) { SetScoreLine(f, 2, f.Path("no-such-folder/PLAIN.BUL")); },
     "VOLTARI Error 76 in Line ", true},
    {"BulletinFolderReadOnly",
     [](DoorFolder& f, DoorProcess::Options& o) {
       std::filesystem::create_directory(f.Path("bulletins"));
       WriteFile(f.Path("bulletins/PLAIN.BUL"), "old bulletin\r\n");
       SetScoreLine(f, 2, f.Path("bulletins/PLAIN.BUL"));
       AsOrdinaryUser(f, o);
       chmod(f.Path("bulletins/PLAIN.BUL").c_str(), 0444);
       chmod(f.Path("bulletins").c_str(), 0555);
     },
     "VOLTARI Error 70 in Line ", true},
    {"FileSizeLimit",
     [](DoorFolder&, DoorProcess::Options& o) { o.launcher = {"prlimit", "--fsize=600"}; },
     "VOLTARI Error 61 in Line ", false},
};

class WriteFails : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFails, LoggedAndScoreFileWhole) {
  const WriteFailure& c = GetParam();
  // An ignored SIGXFSZ stays ignored across exec, so a file over the size limit is EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  DoorFolder folder;
  folder.WriteDoorSys("WRITER");
  DoorProcess::Options o = Remote();
  c.spoil(folder, o);
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  DoorProcess door;
  door.Start(folder, o);
  ASSERT_TRUE(PlayShortGame(door)) << door.Text();
  EXPECT_EQ(door.WaitExit(30), 0);
  chmod(folder.dir.path.c_str(), 0755);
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
  DoorFolder folder;
  folder.WriteDoorSys("FULL DISK");
  TempDir disk;
  if (mount("tmpfs", disk.path.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs here";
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
  DoorProcess::Options o = Remote();
  o.workDir = disk.path;
  {
    DoorProcess door;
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
  EXPECT_EQ(names, (std::vector<std::string>{"DOOR.CFG", "VOLTARI.HLP", "VOLTARI.SCR"}));
  umount(disk.path.c_str());
}

}  // namespace
