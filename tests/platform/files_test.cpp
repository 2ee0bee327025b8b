// Files: the DOS-style name resolver, text reading, whole-file replacement and locks.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/lock.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

namespace {

// The error code a call raises, 0 when it raises none.
template <typename F>
int16_t CodeOf(F&& f) {
  // Just DoorRuntimeError is turned into a code. Another exception type passes through and fails
  // the test, so it cannot be mistaken for a 0 or for one of the door's codes.
  try {
    f();
  } catch (const DoorRuntimeError& e) {
    return e.code;
  }
  return 0;
}

// Names in a folder other than "." and "..".
std::vector<std::string> Entries(const std::string& dir) {
  // The names come in the order readdir gives them, which is not defined, so a test that expects
  // more than one name sorts the list first. A folder that cannot be opened gives the same empty
  // list as an empty one.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Runs `body` in a child process and gives its exit status (0: all its checks held).
template <typename F>
int InChild(F&& body) {
  // The child works on a copy of the process: a resource limit, an ignored signal or a closed
  // descriptor in `body` leaves the suite itself as it was.
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      // _exit ends the child without unwinding, so the parent's TempDir is not removed by the copy
      // of its destructor, and buffered test output is not flushed a second time.
      _exit(body() ? 0 : 1);
    } catch (...) {
      _exit(2);  // never let the child run on into the rest of the suite
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that was killed by a signal. It differs from 0, 1 and 2, so a failing
  // check shows how the child ended.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// [SECTION] Resolver

struct MixedCaseTree {
  TempDir dir;
  MixedCaseTree() {
    mkdir((dir / "BBS").c_str(), 0755);
    mkdir((dir / "BBS/Node1").c_str(), 0755);
    WriteFile(dir / "BBS/Node1/door.sys", "1");
    // The names in this folder differ only in case, so the tree needs a case-sensitive file
    // system. Capitals sort before small letters in byte order: SCORE.DAT comes before Score.dat
    // and score.dat, and Bulletin.Txt before bulletin.txt. No BULLETIN.TXT exists, which leaves
    // byte order alone to decide for that pair.
    mkdir((dir / "BBS/both").c_str(), 0755);
    WriteFile(dir / "BBS/both/Score.dat", "a");
    WriteFile(dir / "BBS/both/SCORE.DAT", "b");
    WriteFile(dir / "BBS/both/score.dat", "c");
    WriteFile(dir / "BBS/both/Bulletin.Txt", "d");
    WriteFile(dir / "BBS/both/bulletin.txt", "e");
  }
};

TEST(Resolver, FindsDosStyleNamesInAMixedCaseTree) {
  MixedCaseTree t;
  const std::string& root = t.dir.path;
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"upper-case name finds the lower-case file", root + "/BBS/NODE1/DOOR.SYS", root + "/BBS/Node1/door.sys"},
      {"backslashes", root + "\\bbs\\node1\\Door.Sys", root + "/BBS/Node1/door.sys"},
      {"drive letter dropped", "C:" + root + "\\BBS\\NODE1\\DOOR.SYS", root + "/BBS/Node1/door.sys"},
      {"lower-case drive letter", "d:" + root + "/bbs/node1/door.sys", root + "/BBS/Node1/door.sys"},
      {"exact match wins", root + "/BBS/both/score.dat", root + "/BBS/both/score.dat"},
      {"exact match wins over an earlier one", root + "/BBS/both/Score.dat", root + "/BBS/both/Score.dat"},
      {"first in byte order of several", root + "/BBS/BOTH/SCORE.Dat", root + "/BBS/both/SCORE.DAT"},
      {"first in byte order, mixed", root + "/bbs/BOTH/BULLETIN.TXT", root + "/BBS/both/Bulletin.Txt"},
      {"missing component kept as written", root + "/BBS/NOPE/file.TXT", root + "/BBS/NOPE/file.TXT"},
      {"new file takes its folder", root + "/bbs/node1/NEW.TXT", root + "/BBS/Node1/NEW.TXT"},
      {"doubled separators", root + "//BBS\\\\Node1//door.sys", root + "/BBS/Node1/door.sys"},
      {"a 300-character component", root + "/" + std::string(300, 'x'), root + "/" + std::string(300, 'x')},
      // A part not there as written: its spelling in capitals when there, else the first in
      // byte order; the parts above it as written.
      {"last part in capitals", root + "/BBS/both/Score.DAT", root + "/BBS/both/SCORE.DAT"},
      {"a folder in the middle", root + "/bbs/Node1/door.sys", root + "/BBS/Node1/door.sys"},
      {"the folder written, the file not", root + "/BBS/Node1/Door.Sys", root + "/BBS/Node1/door.sys"},
      {"none in capitals, first in byte order", root + "/BBS/both/bulletin.TXT", root + "/BBS/both/Bulletin.Txt"},
      {"under a missing folder", root + "/bbs/gone/x/y.txt", root + "/BBS/gone/x/y.txt"},
      {"under a file", root + "/bbs/node1/door.sys/x", root + "/BBS/Node1/door.sys/x"},
      {"a file under a file that exists as written", root + "/BBS/Node1/door.sys/x", root + "/BBS/Node1/door.sys/x"},
  };
  // The resolver reports no errors of its own here: a path that leads nowhere still comes back as
  // a string, with the parts that were found respelled and the rest as written. /bbs/gone/x/y.txt,
  // for example, becomes /BBS/gone/x/y.txt.
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.in), c.out) << c.what;
}

TEST(Resolver, RelativePathsStayRelative) {
  MixedCaseTree t;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working folder belongs to the whole process, so it has to be put back for later tests. The
  // checks in between are EXPECTs, which carry on after a failure, so the second chdir is still
  // reached.
  ASSERT_EQ(chdir(t.dir.path.c_str()), 0);
  EXPECT_EQ(ResolvePath("bbs\\NODE1\\DOOR.SYS"), "BBS/Node1/door.sys");
  // A drive letter without a slash behind it loses only "C:". What is left is relative to the
  // current folder and must not turn into a path from the root.
  EXPECT_EQ(ResolvePath("C:BBS/NODE1/door.sys"), "BBS/Node1/door.sys");
  EXPECT_EQ(ResolvePath("NEW.CFG"), "NEW.CFG");
  // The leading "." is kept as a part of its own, and the parts behind it are still matched
  // without regard to case.
  EXPECT_EQ(ResolvePath("./bbs/node1"), "./BBS/Node1");
  ASSERT_EQ(chdir(cwd), 0);
}

// [SECTION] Reading text

TEST(TextFiles, OpenRefusesWhatIsNotARegularFile) {
  TempDir dir;
  WriteFile(dir / "FILE.TXT", "x\r\n");
  mkdir((dir / "Folder").c_str(), 0755);
  mkfifo((dir / "FIFO").c_str(), 0644);
  const struct {
    std::string path;
    int16_t code;
  } cases[] = {
      {dir / "file.txt", 0},
      {dir / "MISSING.TXT", kErrFileNotFound},
      {dir / "NOFOLDER/FILE.TXT", kErrPathNotFound},
      {dir / "FILE.TXT/INSIDE", kErrPathNotFound},
      {dir / "Folder", kErrPathFileAccess},
      {dir / "FIFO", kErrPathFileAccess},  // refused at once, no wait for a writer
      {dir.path + "/" + std::string(300, 'N'), kErrBadFileName},
  };
  for (const auto& c : cases) {
    // A new reader for each case, so that no state of an earlier open can decide the next one.
    TextReader r;
    EXPECT_EQ(CodeOf([&] { TextOpen(r, c.path, 42); }), c.code) << c.path;
    // This runs after the refused opens too, so closing a reader that holds no file has to do
    // nothing.
    TextClose(r);
  }
}

TEST(TextFiles, LinesEndInCrLfOrLf) {
  TempDir dir;
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"lone\rcr\r\n", {"lone\rcr"}},
      {"last line without end", {"last line without end"}},
      {"\r\n", {""}},
      // A Ctrl-Z, as DOS editors and COPY CON leave it, ends the text.
      {"a\r\nb\r\n\x1a", {"a", "b"}},
      {"a\r\nb\x1a\r\nhidden\r\n", {"a", "b"}},
      {"a\r\n\x1a\r\nhidden\r\n\x1a", {"a"}},
      {"\x1a", {}},
      {"a\r\n\x1a\x1a", {"a"}},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "T.TXT", c.content);
    TextReader r;
    TextOpen(r, dir / "T.TXT", 1);
    std::vector<std::string> got;
    std::string line;
    while (TextReadLine(r, line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.content;
    // The end stays the end: once the loop has stopped, the strict read raises instead of
    // returning a line. This also holds where a Ctrl-Z ended the text and bytes such as "hidden"
    // still follow it in the file.
    EXPECT_EQ(CodeOf([&] { TextReadLineOrFail(r, line, 7); }), kErrReadPastEnd);
    TextClose(r);
    // A second close of the same reader must be harmless.
    TextClose(r);
  }
}

TEST(TextFiles, TellAndSeekAreByteOffsets) {
  TempDir dir;
  WriteFile(dir / "T.TXT", "one\r\ntwo\nthree\r\n");
  TextReader r;
  TextOpen(r, dir / "T.TXT", 1);
  std::string line;
  ASSERT_TRUE(TextReadLine(r, line));
  // The offset counts the bytes of the file, line ends included, and not what has been buffered:
  // "one" and CR LF make 5.
  EXPECT_EQ(TextTell(r), 5);
  ASSERT_TRUE(TextReadLine(r, line));
  // This line ends in a bare LF, so it adds 4 bytes and not 5: 5 + 4 = 9.
  EXPECT_EQ(TextTell(r), 9);
  // 5 is the offset told after the first line, so an offset from TextTell can be handed back to
  // TextSeek to read the same line again.
  TextSeek(r, 5, 1);
  ASSERT_TRUE(TextReadLine(r, line));
  EXPECT_EQ(line, "two");
  TextSeek(r, 0, 1);
  ASSERT_TRUE(TextReadLine(r, line));
  EXPECT_EQ(line, "one");
  TextClose(r);
}

// A viewer that pages back seeks to a line before the mark and reads it again.
TEST(TextFiles, SeekingBackBeforeTheEndMarkReadsOn) {
  TempDir dir;
  // The mark is byte 10, right behind two lines of 5 bytes each. The escape \x1a ends before the
  // "g" because that is no hex digit.
  WriteFile(dir / "T.TXT", "one\r\ntwo\r\n\x1agarbage\r\n");
  TextReader r;
  TextOpen(r, dir / "T.TXT", 1);
  std::string line;
  // Reads up to the mark, so that the reader has already seen the end of the text before it is
  // moved back.
  while (TextReadLine(r, line)) {
  }
  // The seek has to clear the end that was reached. If that were remembered, the next read would
  // fail although a whole line lies before the mark.
  TextSeek(r, 5, 1);
  ASSERT_TRUE(TextReadLine(r, line));
  EXPECT_EQ(line, "two");
  // Reading on meets the mark a second time, and it ends the text again; "garbage" is never given
  // out.
  EXPECT_FALSE(TextReadLine(r, line));
  int64_t consumed = 0;
  bool cut = false;
  TextSeek(r, 0, 1);
  // The cap is 2 characters, so of "one" only "on" is returned, and `cut` tells that the line was
  // longer.
  ASSERT_TRUE(TextReadLineCapped(r, line, 2, consumed, cut, 1));
  EXPECT_EQ(line, "on");
  EXPECT_TRUE(cut);
}

TEST(TextFiles, ReadBytesStopsAtTheLimit) {
  TempDir dir;
  // The length is given because the text holds a NUL; without it the string would end after "ab".
  WriteFile(dir / "B.BIN", std::string("ab\0cd", 5));
  TextReader r;
  ASSERT_TRUE(TextTryOpen(r, dir / "b.bin", false));
  // A limit above the file's size is no error: 100 bytes are asked for and the 5 that exist are
  // returned, the NUL among them.
  EXPECT_EQ(TextReadBytes(r, 100, 1), std::string("ab\0cd", 5));
  // The same reader is opened again with no TextClose here, and it must start at the first byte,
  // not where the last read stopped.
  ASSERT_TRUE(TextTryOpen(r, dir / "B.BIN", false));
  // The NUL counts towards the limit like any other byte, so 3 bytes are "ab" and the NUL.
  EXPECT_EQ(TextReadBytes(r, 3, 1), std::string("ab\0", 3));
  EXPECT_FALSE(TextTryOpen(r, dir / "NONE", false));
  EXPECT_EQ(CodeOf([&] { TextOpen(r, dir / "NONE", 1); }), kErrFileNotFound);
}

// The open that finds no regular file says so and raises nothing: the caller tells why.
TEST(TextFiles, TryOpenRefusesWhatIsNotARegularFile) {
  TempDir dir;
  WriteFile(dir / "F.TXT", "x\r\n");
  mkdir((dir / "SUB").c_str(), 0755);
  mkfifo((dir / "PIPE").c_str(), 0644);
  symlink((dir / "F.TXT").c_str(), (dir / "LINK").c_str());
  TextReader r;
  EXPECT_TRUE(TextTryOpen(r, dir / "f.txt", false));
  EXPECT_FALSE(TextTryOpen(r, dir / "SUB", false));
  // A refused open must leave no file in the reader, even though the reader had F.TXT open just
  // before.
  EXPECT_FALSE(r.file);
  EXPECT_FALSE(TextTryOpen(r, dir / "PIPE", false));
  EXPECT_TRUE(TextTryOpen(r, dir / "LINK", false));
  // The last argument decides about links. With false, a link to a regular file opens like the
  // file itself; with true, the same link is refused.
  EXPECT_FALSE(TextTryOpen(r, dir / "LINK", true));
}

// [SECTION] Writing

TEST(AtomicWrite, ReplacesWholeAndKeepsThePermissions) {
  TempDir dir;
  WriteFileAtomic(dir / "NEW.SCR", "first\r\n", 1);
  struct stat st {};
  ASSERT_EQ(stat((dir / "NEW.SCR").c_str(), &st), 0);
  // A file that did not exist before gets 0644. The next write shows that this is only the default
  // and that an existing file's own mode wins.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  chmod((dir / "NEW.SCR").c_str(), 0660);
  // The lower-case name has to be resolved to NEW.SCR before the replacement. Otherwise a second
  // file would appear beside the old one, which the folder listing below would show.
  WriteFileAtomic(dir / "new.scr", "second\r\n", 1);
  EXPECT_EQ(ReadFile(dir / "NEW.SCR"), "second\r\n");
  ASSERT_EQ(stat((dir / "NEW.SCR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // One entry proves two things: the temporary is gone, and new.scr was not created next to
  // NEW.SCR.
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"NEW.SCR"});
}

TEST(AtomicWrite, AFailureLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "OLD.SCR", "old\r\n");
  WriteFile(dir / "LOCKED.BUL", "kept\r\n");
  // Replacing a file by rename needs write permission on the folder only, so the system alone
  // would let a read-only file be replaced. The refusal expected below has to come from a look at
  // the file itself.
  chmod((dir / "LOCKED.BUL").c_str(), 0444);
  mkdir((dir / "Table").c_str(), 0755);
  WriteFile(dir / "Table/inside", "z");
  const struct {
    const char* what;
    std::string target;
    int16_t code;
  } cases[] = {
      {"folder missing", dir / "GONE/OLD.SCR", kErrPathNotFound},
      {"target is a folder", dir / "Table", kErrPathFileAccess},
      {"read-only file in a writable folder", dir / "LOCKED.BUL", kErrPermissionDenied},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf([&] { WriteFileAtomic(c.target, "new", 5); }), c.code) << c.what;
  EXPECT_EQ(ReadFile(dir / "OLD.SCR"), "old\r\n");
  EXPECT_EQ(ReadFile(dir / "LOCKED.BUL"), "kept\r\n");
  auto names = Entries(dir.path);
  std::sort(names.begin(), names.end());
  // No name beyond the three made above: a write that fails at any of these points leaves no
  // temporary behind.
  EXPECT_EQ(names, (std::vector<std::string>{"LOCKED.BUL", "OLD.SCR", "Table"}));
}

TEST(AtomicWrite, DiskFullKeepsTheOldFile) {
  TempDir dir;
  WriteFile(dir / "OLD.SCR", "old\r\n");
  // In a child: the file-size limit stands for a full disk.
  const int status = InChild([&] {
    // By default SIGXFSZ kills the process that writes past its limit. Ignored, it lets the write
    // fail with an error instead, which the code under test can then report.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes fit and the 1000 of the new text do not, so the write breaks off part of the way
    // and the failure comes when a temporary may already hold data.
    rlimit lim{16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    return CodeOf([&] { WriteFileAtomic(dir / "OLD.SCR", std::string(1000, 'n'), 5); }) == kErrDiskFull;
  });
  EXPECT_EQ(status, 0);
  // The limit ended with the child, but the folder is shared, so the parent sees what the child's
  // failed save left there.
  EXPECT_EQ(ReadFile(dir / "OLD.SCR"), "old\r\n");
  EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"OLD.SCR"});
}

TEST(AppendFile, CreatesThenAppends) {
  TempDir dir;
  AppendFile(dir / "BRISTOK.ERR", "one\r\n", 1);
  AppendFile(dir / "bristok.err", "two\r\n", 1);
  EXPECT_EQ(ReadFile(dir / "BRISTOK.ERR"), "one\r\ntwo\r\n");
  EXPECT_EQ(CodeOf([&] { AppendFile(dir / "NO/X.ERR", "x", 1); }), kErrPathNotFound);
  mkfifo((dir / "FIFO").c_str(), 0644);
  // Opening a FIFO that has no reader for writing would block by default. The append has to come
  // back with an error at once, or the test would hang here.
  EXPECT_EQ(CodeOf([&] { AppendFile(dir / "FIFO", "x", 1); }), kErrDeviceUnavailable);
}

// [SECTION] What the door never writes through

// Files the door writes, each way it writes them.
const struct Writer {
  const char* what;
  // A plain function pointer is enough because the lambdas capture nothing. Each makes its own
  // reader or lock, so no state passes from one target to the next.
  void (*write)(const std::string& path);
} kWriters[] = {
    {"whole-file replace", [](const std::string& p) { WriteFileAtomic(p, "NEW\r\n", 5); }},
    {"append", [](const std::string& p) { AppendFile(p, "NEW\r\n", 5); }},
    {"owned read",
     [](const std::string& p) {
       TextReader r;
       TextOpenOwned(r, p, 5);
       TextClose(r);
     }},
    {"lock",
     [](const std::string& p) {
       // Acquiring a lock creates a missing file, so a lock counts as a writer: through a dangling
       // link it could create the file the link points to.
       FileLock l;
       FileLockAcquire(l, p, true, 5);
       FileLockRelease(l);
     }},
};

// A symlink (to a root-only file, dangling, or a lower-case name the resolver picks), a FIFO and
// a device node in the door's folder: every writer refuses with 75, follows nothing, replaces
// nothing and creates nothing.
TEST(OwnedFiles, NoLinkFifoOrDeviceIsWrittenThroughOrReplaced) {
  TempDir dir;
  // The link targets live in a second folder, so a file created through a link would show up there
  // and not in the listing of the door's folder.
  TempDir elsewhere;
  WriteFile(elsewhere / "SECRET", "root only\r\n");
  chmod((elsewhere / "SECRET").c_str(), 0600);
  // Making a device node needs privileges the test may not have. Without them the device is left
  // out of the targets and of the expected names, and the other cases still run.
  const bool haveDevice = mknod((dir / "NULLDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  ASSERT_EQ(symlink((elsewhere / "SECRET").c_str(), (dir / "VOLTARI.SCR").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "NOLOGIN").c_str(), (dir / "DANGLING.ERR").c_str()), 0);
  // The target list asks for BRISTOK.ERR, so this link is reached only through the resolver. The
  // check for links has to apply to the name it picked, not to the one that was asked for.
  ASSERT_EQ(symlink((elsewhere / "SECRET").c_str(), (dir / "bristok.err").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "FIFO.BUL").c_str(), 0644), 0);
  std::vector<std::string> targets = {"VOLTARI.SCR", "DANGLING.ERR", "BRISTOK.ERR", "FIFO.BUL"};
  if (haveDevice) targets.push_back("NULLDEV");
  for (const Writer& w : kWriters) {
    for (const std::string& t : targets) {
      // A FIFO without a reader refuses the open itself for the append (68); nothing is written either way.
      const int16_t code = CodeOf([&] { w.write(dir / t); });
      if (t == "FIFO.BUL" && std::string(w.what) == "append")
        EXPECT_TRUE(code == kErrPathFileAccess || code == kErrDeviceUnavailable) << w.what << " " << t;
      else
        EXPECT_EQ(code, kErrPathFileAccess) << w.what << " " << t;
    }
  }
  EXPECT_EQ(ReadFile(elsewhere / "SECRET"), "root only\r\n");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "NOLOGIN"));
  struct stat st {};
  for (const char* link : {"VOLTARI.SCR", "DANGLING.ERR", "bristok.err"}) {
    // lstat looks at the link itself. stat would follow it and report the secret's type, or fail
    // for the dangling one.
    ASSERT_EQ(lstat((dir / link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  ASSERT_EQ(lstat((dir / "FIFO.BUL").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (haveDevice) {
    ASSERT_EQ(lstat((dir / "NULLDEV").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  auto names = Entries(dir.path);
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"DANGLING.ERR", "FIFO.BUL", "VOLTARI.SCR", "bristok.err"};
  // Keeps the list in byte order: NULLDEV belongs between FIFO.BUL and VOLTARI.SCR, while
  // bristok.err comes last because small letters sort after capitals.
  if (haveDevice) want.insert(want.begin() + 2, "NULLDEV");
  EXPECT_EQ(names, want);
}

// A replaced file keeps its permissions but never a setuid, setgid or sticky bit.
TEST(OwnedFiles, ReplacedFilesDropSetuidSetgidAndSticky) {
  TempDir dir;
  // One mode for setuid, one for setgid, one for sticky, and one with setuid and setgid together.
  for (mode_t mode : {04755u, 02770u, 01644u, 06775u}) {
    WriteFile(dir / "BULL.TXT", "old");
    ASSERT_EQ(chmod((dir / "BULL.TXT").c_str(), mode), 0);
    WriteFileAtomic(dir / "BULL.TXT", "new", 5);
    struct stat st {};
    ASSERT_EQ(stat((dir / "BULL.TXT").c_str(), &st), 0);
    // The file's mode is masked with 07777 so that a surviving special bit shows, while the wanted
    // mode is cut to 0777: 04755 has to come out as 0755.
    EXPECT_EQ(st.st_mode & 07777, mode & 0777) << std::oct << mode;
  }
}

// Temporaries a killed save left (this user's, older than the age) go; a live one, another
// user's, a link and names of another pattern stay.
TEST(OwnedFiles, StaleTemporariesAreRemoved) {
  TempDir dir;
  WriteFile(dir / "VOLTARI.SCR", "table");
  const auto age = [&](const std::string& name, int secondsAgo) {
    // Both times are set, and for a link they are its own: without AT_SYMLINK_NOFOLLOW the call
    // would age VOLTARI.SCR and leave the link fresh.
    const timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  // A temporary is a dot, the file's name, a dot and six characters. "toolong1" has eight and
  // .OTHER.SCR belongs to another file, so these two miss the pattern. fresh1, theirs and link01
  // fit it, and only age, owner or type can save them.
  for (const char* name : {".VOLTARI.SCR.a1B2c3", ".VOLTARI.SCR.zzzzzz", ".VOLTARI.SCR.fresh1", ".VOLTARI.SCR.toolong1",
                           ".OTHER.SCR.a1B2c3", ".VOLTARI.SCR.theirs"}) {
    WriteFile(dir / name, "partial");
  }
  ASSERT_EQ(symlink("VOLTARI.SCR", (dir / ".VOLTARI.SCR.link01").c_str()), 0);
  // fresh1 is missing from this list on purpose: it keeps its present time and stands for a save
  // that is still running. The others become an hour old, well past the 300 seconds given below.
  for (const char* name : {".VOLTARI.SCR.a1B2c3", ".VOLTARI.SCR.zzzzzz", ".VOLTARI.SCR.toolong1", ".OTHER.SCR.a1B2c3",
                           ".VOLTARI.SCR.theirs", ".VOLTARI.SCR.link01"}) {
    age(name, 3600);
  }
  // Only root can give a file away. Without that, "theirs" still belongs to this user, and it is
  // then expected to be removed like any stale temporary.
  const bool chowned = geteuid() == 0 && chown((dir / ".VOLTARI.SCR.theirs").c_str(), 65534, 65534) == 0;
  // The name is given in small letters, so it has to be resolved to VOLTARI.SCR before the
  // temporaries' names are derived from it.
  RemoveStaleTemporaries(dir / "voltari.scr", 300);
  auto names = Entries(dir.path);
  std::sort(names.begin(), names.end());
  // Built in byte order to match the sorted listing: the dot names come before VOLTARI.SCR, and
  // "theirs" goes between link01 and toolong1.
  std::vector<std::string> want = {".OTHER.SCR.a1B2c3", ".VOLTARI.SCR.fresh1", ".VOLTARI.SCR.link01"};
  if (chowned) want.push_back(".VOLTARI.SCR.theirs");
  want.push_back(".VOLTARI.SCR.toolong1");
  want.push_back("VOLTARI.SCR");
  EXPECT_EQ(names, want);
}

// [SECTION] Locks

mode_t CurrentUmask() {
  // The mask can only be read by setting it, so it is 0 for a moment and then put back.
  const mode_t m = umask(0);
  umask(m);
  return m;
}

TEST(FileLocks, MadeWhenMissingAndConflicts) {
  TempDir dir;
  // The wait is a setting shared by all locks in the process. It is short here so that the refused
  // lock below does not hold up the suite, and it is set to 2 again at the end.
  FileLockSetWait(0.2);
  FileLock missing;
  EXPECT_EQ(CodeOf([&] { FileLockAcquire(missing, dir / "NO/VOLTARI.LCK", true, 9); }), kErrPathNotFound);
  FileLock made;
  FileLockAcquire(made, dir / "VOLTARI.LCK", true, 9);
  struct stat st {};
  ASSERT_EQ(stat((dir / "VOLTARI.LCK").c_str(), &st), 0);
  // A new lock file is subject to the umask: with 022, for example, 0660 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0660u & ~CurrentUmask());
  FileLockRelease(made);
  // A lock file left open to others is closed to them again.
  chmod((dir / "VOLTARI.LCK").c_str(), 0666);
  // Even a shared lock on an existing file takes the access of others away. The umask plays no
  // part in this, so the mode expected below is exactly 0660.
  FileLockAcquire(made, dir / "VOLTARI.LCK", false, 9);
  FileLockRelease(made);
  ASSERT_EQ(stat((dir / "VOLTARI.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  WriteFile(dir / "VOLTARI.SCR", "table");

  FileLock a, b;
  FileLockAcquire(a, dir / "voltari.scr", false, 9);
  FileLockAcquire(b, dir / "VOLTARI.SCR", false, 9);  // shared locks agree
  FileLockRelease(b);
  // Both locks are in one process and still conflict. The lock must therefore belong to the open
  // file; classic fcntl record locks of one process never conflict with each other.
  EXPECT_EQ(CodeOf([&] { FileLockAcquire(b, dir / "VOLTARI.SCR", true, 9); }), kErrPermissionDenied);
  FileLockRelease(a);
  // The refused attempt must leave `b` usable, and with the last shared lock gone the exclusive
  // one is granted.
  FileLockAcquire(b, dir / "VOLTARI.SCR", true, 9);
  FileLockRelease(b);
  FileLockRelease(b);
  FileLockSetWait(2);
}

TEST(FileLocks, ReadingTheLockedFileDoesNotDropTheLock) {
  TempDir dir;
  WriteFile(dir / "VOLTARI.SCR", "table\r\n");
  FileLock held;
  FileLockAcquire(held, dir / "VOLTARI.SCR", true, 9);
  TextReader r;
  // With classic fcntl record locks, closing any descriptor of a file drops all locks the process
  // has on it. This open and close would then lose the lock without a sign.
  TextOpen(r, dir / "VOLTARI.SCR", 9);
  TextClose(r);
  const int status = InChild([&] {
    // The child inherited a copy of the descriptor for the same open file. Closing the copy does
    // not unlock while the parent still has its own.
    close(held.fd);  // the parent's lock must hold on its own
    FileLockSetWait(0.2);
    FileLock other;
    return CodeOf([&] { FileLockAcquire(other, dir / "VOLTARI.SCR", true, 9); }) == kErrPermissionDenied;
  });
  EXPECT_EQ(status, 0);
  FileLockRelease(held);
}

TEST(FileLocks, AWaiterEndsUpHoldingTheReplacedFile) {
  TempDir dir;
  WriteFile(dir / "VOLTARI.SCR", "old");
  FileLock held;
  FileLockAcquire(held, dir / "VOLTARI.SCR", true, 9);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // InChild would wait for the child to end, but here the parent has to replace the file while the
  // child is waiting for the lock.
  const pid_t pid = fork();
  if (pid == 0) {
    // The child shares the parent's locked open file through this descriptor; drop it.
    close(held.fd);
    close(ready[0]);
    try {
      // Much longer than the parent's pause of a tenth of a second, so the child does not give up
      // before the lock is released.
      FileLockSetWait(10);
      (void)!write(ready[1], "r", 1);
      FileLock mine;
      // The waiter may have opened the old file, whose name has gone to the new one by the time
      // the lock is granted. A lock on the old file would protect nothing, so the acquire must end
      // up on the file that now has the name.
      FileLockAcquire(mine, dir / "VOLTARI.SCR", true, 9);
      struct stat lockedFile {
      }, named{};
      fstat(mine.fd, &lockedFile);
      stat((dir / "VOLTARI.SCR").c_str(), &named);
      char buf[8] = {};
      const ssize_t n = pread(mine.fd, buf, sizeof buf - 1, 0);
      // The same inode number shows that the locked file is the one the name leads to, and the
      // text read through the lock's own descriptor shows that it is the replacement. 2 is kept
      // for an exception, such as a lock that was never granted.
      _exit(lockedFile.st_ino == named.st_ino && n == 3 && std::string(buf) == "new" ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  // With the parent's write end closed, the read below returns 0 if the child dies early, instead
  // of blocking for ever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  usleep(100000);  // lets the child start waiting on the old file (the outcome holds either way)
  // The replacement comes before the release. The other way round, the child could lock the old
  // file while it still had the name, and its checks would fail.
  WriteFileAtomic(dir / "VOLTARI.SCR", "new", 9);
  FileLockRelease(held);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
