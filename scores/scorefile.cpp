// The score file VOLTARI.SCR: a header line, six text lines, twelve entries and a closing
// line, shared by every node, and its lock file. Nodes read it under a shared lock, and save it
// under an exclusive one that spans the read, the update and the write (the save's steps are
// here; the end of a game runs them, scores/scorerecord.cpp). The file is replaced whole
// (temporary file and rename).
#include "scores/scorefile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "door/errortrap.h"
#include "door/exit.h"
#include "door/libtext.h"
#include "door/session.h"
#include "door/textlines.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "scores/scoreformat.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; this file and the format 1000-1199)
constexpr int32_t kLocOpen = 1001;
constexpr int32_t kLocSharedLock = 1020;
constexpr int32_t kLocExclusiveLock = 1021;
constexpr int32_t kLocWrite = 1030;
constexpr int32_t kLocLink = 1070;
constexpr int32_t kLocNote = 1081;

// A temporary of a save older than this was left by a save that was killed (a live save holds
// the lock and takes milliseconds).
constexpr int64_t kStaleTemporarySecs = 300;

// On a filesystem shared by several hosts, a score file that cannot be read just after another
// node replaced it (a stale handle, an I/O error while a server comes back, the name missing, a
// short read), or that is not the table the last save noted, is read again for up to this long:
// longer than such a folder was seen to show a replaced file.
constexpr double kFreshReadSecs = 2.0;

// More than any score file the door writes; a longer file is read this far.
constexpr size_t kScoreFileLimit = 1 << 20;

// [SECTION] Guards
// Releases the lock on every way out.
struct LockGuard {
  FileLock lock;
  ~LockGuard() { FileLockRelease(lock); }
};

// [SECTION] The table as last saved
// Each save leaves a note in the lock file: a generation counted up by every save, and the
// length and hash of the table it wrote. A node that holds the lock reads the note, then the
// score file by name; on a shared folder, a table other than the noted one is one a cache of
// the folder still shows (or a note this host still shows from before), and both are read
// again. The score file's own bytes stay as they always were.
struct SavedTable {
  bool known = false;
  uint64_t generation = 0;
  uint64_t length = 0;
  uint64_t hash = 0;
};

uint64_t TableHash(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

SavedTable ParseNote(const std::string& note) {
  SavedTable t;
  char tail = 0;
  t.known = std::sscanf(note.c_str(), "VOLTARI SCORES %" SCNu64 " %" SCNu64 " %" SCNx64 "%c", &t.generation, &t.length,
                        &t.hash, &tail) == 4 &&
            tail == '\r';
  return t;
}

std::string NoteText(uint64_t generation, std::string_view table) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "VOLTARI SCORES %" PRIu64 " %zu %016" PRIx64 "\r\n", generation, table.size(),
                TableHash(table));
  return buf;
}

// The lines of the file's bytes as a text reader gives them (CR LF or LF ends), up to `max`.
std::vector<std::string> TextLines(std::string_view bytes, size_t max) {
  std::vector<std::string> lines;
  lines.reserve(std::min<size_t>(max, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1));
  size_t pos = 0;
  while (pos < bytes.size() && lines.size() < max) {
    size_t end = bytes.find('\n', pos);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = bytes.size();
    std::string line(bytes.substr(pos, end - pos));
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// What a locked read found: which file it was, to see later whether it was replaced, the note
// beside it, and whether it was taken without matching that note.
struct TableRead {
  FileIdentity file;
  SavedTable saved;
  std::string note;
  uint64_t length = 0;
  uint64_t hash = 0;
  bool unnoted = false;
};

// Reads the score file under the held lock: opened afresh by name and read through that one
// descriptor. On a shared filesystem the note and the table are read again (until `deadline`,
// at most kFreshReadSecs) while the table fails as a file replaced on another host can (stale
// handle, I/O error, missing, short), or differs from the table the note names; the note is
// read each time, since another host's rewrite of it in place can show late too. A table that
// still differs then is taken as it is: a sysop put it there, or a save ended between its
// rename and its note. On a local filesystem every read shows the latest table at once.
TableRead ReadScoreFile(std::string_view dosPath, const FileLock& lock, double deadline) {
  TableRead t;
  const double until = lock.shared ? std::min(FileLockClock() + kFreshReadSecs, deadline) : 0;
  std::string bytes;
  for (;;) {
    t.note = FileLockReadNote(lock);
    t.saved = ParseNote(t.note);
    const std::string path = ResolvePath(dosPath);
    const int err = TryReadOwnedFile(path, kScoreFileLimit, bytes, t.file);
    if (err == kNotRegularFile) {
      RequireFile(dosPath);
      RaiseError(kErrPathFileAccess, kLocOpen);
    }
    const bool noted = err == 0 && t.saved.known && bytes.size() == t.saved.length && TableHash(bytes) == t.saved.hash;
    // An empty lock file: no save has noted a table yet.
    if (err == 0 && (noted || t.note.empty())) break;
    const bool passing = err == 0 || err == ESTALE || err == EIO || err == EAGAIN || err == ENOENT;
    if (!passing || FileLockClock() >= until) {
      t.unnoted = err == 0;
      if (err == 0) break;
      // Missing, unreadable or no regular file all this while: the door ends as it does at
      // start-up without its files, saying which; a file that opens after all is an error.
      RequireFile(dosPath);
      RaiseError(OpenErrorCode(path, err), kLocOpen);
    }
    FileLockPause();
  }
  t.length = bytes.size();
  t.hash = TableHash(bytes);
  ParseScoreFile(TextLines(bytes, ScoreFileMaxLines(scores)), scores);
  return t;
}

// Notes a table that was taken without matching the note (changed by hand, say) as the latest,
// so that the reads after it do not wait again: with the lock held exclusively (one try, no
// wait; a read-only folder stays as it is), and only while neither the note nor the table has
// changed since it was taken. That table stood for the whole wait, as long as a replaced one
// was ever seen to stay stale, so a node that trusts the note now trusts what it would take
// after waiting.
void NoteTakenTable(std::string_view path, const TableRead& read) {
  LockGuard g;
  if (!FileLockTry(g.lock, ScoreLockPath(path), true) || FileLockReadNote(g.lock) != read.note) return;
  std::string bytes;
  FileIdentity file;
  if (TryReadOwnedFile(ResolvePath(path), kScoreFileLimit, bytes, file) != 0 || file.device != read.file.device ||
      file.inode != read.file.inode || bytes.size() != read.length || TableHash(bytes) != read.hash)
    return;
  // Not written: the next read waits once more, as it would have.
  FileLockWriteNote(g.lock, NoteText(read.saved.generation, bytes));
}

// Whether the caller has gone while a read waits for the score lock. A line that shows its
// end only to a read is read (the keys typed meanwhile are kept for later).
bool CallerGoneDuringWait() {
  ComCharsWaiting();
  return DoorCallerGone();
}

// The check that the score file is there and readable, before its lock is taken, where no lock
// file is beside it (an installation without its files). With a lock file the read under the
// lock checks: just after another host's save, a folder shared by several hosts can show the
// replaced file as missing or as a stale handle for a moment, and only under the lock does no
// other node replace it meanwhile.
void RequireScoreFile(std::string_view path) {
  if (FileSizeAt(ScoreLockPath(path)) < 0) RequireFile(path);
}

}  // namespace

// [SECTION] The file
std::string ScoreLockPath(std::string_view scoreFile) {
  const std::string path(scoreFile);
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".LCK";
}

void LoadScores(std::string_view path) {
  RefuseSymlink(path, kLocLink);
  RequireScoreFile(path);
  TableRead read;
  {
    LockGuard g;
    // A caller who hangs up while a save elsewhere holds the lock is not kept waiting for it.
    if (!FileLockAcquireWithin(g.lock, ScoreLockPath(path), false, FileLockWait(), kLocSharedLock,
                               CallerGoneDuringWait))
      DoorExit();
    read = ReadScoreFile(path, g.lock, FileLockClock() + kFreshReadSecs);
  }
  if (read.unnoted) NoteTakenTable(path, read);
}

void LogSavedGameFaults(const std::vector<SavedGameFault>& faults) {
  if (faults.empty()) return;
  std::string note = "The game was saved; " + faults[0].what;
  for (size_t i = 1; i < faults.size(); ++i) {
    note += "; also error " + std::to_string(faults[i].code) + " in line " + std::to_string(faults[i].where) + ": " +
            faults[i].what;
  }
  DoorLogNonFatal(faults[0].code, faults[0].where, note + ".");
}

// [SECTION] A save
ScoreSave::~ScoreSave() { FileLockRelease(lock); }

double ScoreSaveStart() {
  RefuseSymlink(scores.scoreFileName, kLocLink);
  RequireScoreFile(scores.scoreFileName);
  return FileLockClock() + FileLockWait();
}

void ScoreSaveBegin(ScoreSave& save, double deadline) {
  FileLockAcquireWithin(save.lock, ScoreLockPath(scores.scoreFileName), true, deadline - FileLockClock(),
                        kLocExclusiveLock);
  const TableRead read = ReadScoreFile(scores.scoreFileName, save.lock, deadline);
  save.file = read.file;
  save.generation = read.saved.generation;
  // Under the lock no other node is saving, so an old temporary is one a killed save left.
  for (const std::string* written :
       {&scores.scoreFileName, &scores.plainBulletinPath, &scores.colorBulletinPath, &scores.ansiBulletinPath}) {
    if (!written->empty()) RemoveStaleTemporaries(*written, kStaleTemporarySecs);
  }
}

bool ScoreSaveCommit(ScoreSave& save, std::vector<SavedGameFault>& faults) {
  const std::string table = FormatScoreFile(scores);
  PendingReplacement r;
  PrepareReplacement(r, scores.scoreFileName, table, kLocWrite);
  // A lock file removed while this node held it lets another node lock the new one and save
  // too; what it saved would be lost under this rename. Either shows here, and the save then
  // starts over on the lock file and the table as they are now.
  if (!FileLockStillNamed(save.lock) || !FileStillIs(scores.scoreFileName, save.file)) {
    AbandonReplacement(r);
    return false;
  }
  CommitReplacement(r, kLocWrite);
  save.path = r.path;
  // A note not written costs a wait on a shared folder until the next save writes it again.
  if (!FileLockWriteNote(save.lock, NoteText(save.generation + 1, table))) {
    faults.push_back({ErrorCodeFromErrno(errno), kLocNote,
                      "the note in " + ScoreLockPath(scores.scoreFileName) + " not written (the next save writes it)"});
  }
  return true;
}

// [SECTION] Start-up
void StartScores() {
  scores.scoreFileName = door.gameBaseName + ".SCR";
  LoadCallerScore();
  // Set only after the first load, so the list read at start-up holds no placeholder entry.
  scores.scoreRecordTemplate = "0," + ConfigLine(kTextScorePlaceholder) + ",0,0,,,1,,0,01-01-1980";
}

void LoadCallerScore() {
  LoadScores(scores.scoreFileName);
  scores.callerEntry = FindCallerEntry(ScoreEntryName(door.callerName), ScoreEntryName(door.callerRealName));
  scores.gameScore = 0;
  scores.entryDataText = "";
  scores.gamesPlayed = 0;
  if (scores.callerEntry == 0) return;
  ParseScoreEntry(scores.callerEntry);
  std::string_view score = scores.parsedScoreText;
  if (!score.empty() && score.front() == '$') score.remove_prefix(1);
  scores.gameScore = NumberFromText(score);
  scores.entryDataText = scores.parsedField8;
  scores.gamesPlayed = scores.parsedGames;
}
