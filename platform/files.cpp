// Files: the DOS-style name resolver, text reading with CR LF or LF line ends and the DOS
// end-of-file mark, whole-file replacement and appends. Failures raise the DOS-style run-time errors.
#include "platform/files.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

constexpr int32_t kLocTextRead = 60020;
// Ctrl-Z: DOS's end of a text file.
constexpr int kEndOfFileMark = 26;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

// The entry of folder `dir` that matches `name` ignoring case, first in byte order; "" if none.
// The folder is read with getdents64 into one buffer: the one place the resolver reads a
// folder, and a folder of a BBS can hold thousands of files.
std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  constexpr size_t kListBuffer = 32768;
  const std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kListBuffer);
  std::string best;
  for (;;) {
    const ssize_t n = getdents64(fd, buf.get(), kListBuffer);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf.get() + off);
      off += e->d_reclen;
      const std::string_view entry(e->d_name);
      if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
  }
  close(fd);
  return best;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Raises 75 unless the open file is a regular one. It was opened without blocking, so a FIFO
// or a device could not hold the open up; on a regular file that flag changes nothing, so it
// is left as it is.
int RequireRegular(int fd, const std::string& path, int32_t where) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    RaiseErrorFor(kErrPathFileAccess, where, path + ": not a regular file");
  }
  return fd;
}

// Opens a regular file for reading without ever blocking on a FIFO or device; raises on failure.
// With `noFollow`, a symlink as the last part of the name is refused (75) instead of followed.
int OpenRegularForRead(const std::string& path, int32_t where, bool noFollow = false) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) RaiseErrorFor(OpenErrorCode(path, errno), where, ErrnoCause(path, errno));
  return RequireRegular(fd, path, where);
}

// A text reader's buffer. The door's text files are short and read once; the buffers of those
// read at start-up are freed among what start-up keeps, and a small one leaves a hole the later
// allocations fill instead of a page of its own in every node's heap.
constexpr size_t kReadBuffer = 2048;

// Gives a newly opened stream its buffer, before its first read.
void GiveBuffer(TextReader& r, FILE* f) {
  r.buffer = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  setvbuf(f, r.buffer.get(), _IOFBF, kReadBuffer);
}

// A read-only stream over an open descriptor, which it closes. Not fdopen, which asks the
// system for the descriptor's flags: a call for each file opened, for what is known already.
FILE* ReadStream(int fd) {
  const cookie_io_functions_t io = {
      .read = [](void* c, char* buf, size_t size) -> ssize_t {
        return read(static_cast<int>(reinterpret_cast<intptr_t>(c)), buf, size);
      },
      .write = nullptr,
      .seek = [](void* c, off64_t* pos, int whence) -> int {
        const off64_t at = lseek64(static_cast<int>(reinterpret_cast<intptr_t>(c)), *pos, whence);
        if (at < 0) return -1;
        *pos = at;
        return 0;
      },
      .close = [](void* c) -> int { return close(static_cast<int>(reinterpret_cast<intptr_t>(c))); },
  };
  return fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "r", io);
}

// The name of `path` in its folder.
std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int OpenOwnedFile(const std::string& path, int flags, mode_t createMode, int32_t where) {
  const int base = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags;
  for (int attempt = 0;; ++attempt) {
    int fd = open(path.c_str(), base);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), base | O_CREAT | O_EXCL, createMode);
      // Someone made the name meanwhile (another node, or a planted link): look again.
      if (fd < 0 && errno == EEXIST && attempt < 3) continue;
    }
    if (fd < 0)
      RaiseErrorFor(errno == EEXIST ? static_cast<int16_t>(kErrPathFileAccess) : OpenErrorCode(path, errno), where,
                    ErrnoCause(path, errno));
    return RequireRegular(fd, path, where);
  }
}

bool WriteAllBytes(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = ENOSPC;
      return false;
    }
  }
  return true;
}

// [SECTION] Names

namespace {

// The name with "\\" as "/" and a drive letter dropped; nothing looked up.
std::string PosixName(std::string_view dosPath) {
  std::string s(dosPath);
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) s.erase(0, 2);
  return s;
}

}  // namespace

namespace {

// The path of the first `count` components, as ResolvePath joins them.
std::string Joined(bool absolute, const std::vector<std::string>& comps, size_t count) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) {
    out += comps[i];
    if (i + 1 < comps.size()) out += '/';
  }
  return out;
}

// The match of `comp` in folder `dir` (a path ending in "/", or "" for the working folder)
// ignoring case; "" when there is none.
std::string MatchIgnoringCase(const std::string& dir, const std::string& comp) {
  // The name in capitals comes first in byte order of all its spellings, so when it is there
  // it is the match, and the folder need not be read.
  const std::string upper = UpperCase(comp);
  struct stat st {};
  if (upper != comp && lstat((dir + upper).c_str(), &st) == 0) return upper;
  return FindIgnoringCase(dir, comp);
}

// ResolvePath of a POSIX name; `missing` when the name is already known not to exist as written.
std::string ResolvePosix(const std::string& s, bool missing) {
  std::vector<std::string> comps;
  for (size_t pos = 0; pos < s.size();) {
    size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    if (end > pos) comps.emplace_back(s, pos, end - pos);
    pos = end + 1;
  }
  const bool absolute = !s.empty() && s[0] == '/';
  // A name that exists as written is the common case: one lstat, and no folder is read.
  struct stat st {};
  int err = ENOENT;
  if (!missing) {
    if (s.empty() || lstat(s.c_str(), &st) == 0) return Joined(absolute, comps, comps.size());
    err = errno;
  }
  if (comps.empty()) return Joined(absolute, comps, 0);
  // The first part that is not there as written, found from the name upwards: the folders
  // above it exist as written and are taken as they are, so a long path is not looked up part
  // by part, and no folder above it is read.
  size_t first = comps.size() - 1;
  while (first > 0 && lstat(Joined(absolute, comps, first).c_str(), &st) != 0) {
    err = errno;
    --first;
  }
  std::string out = Joined(absolute, comps, first);
  bool resolving = err == ENOENT;  // comps[first] is missing
  for (size_t i = first; i < comps.size(); ++i) {
    std::string& comp = comps[i];
    if (resolving && comp != "." && comp != "..") {
      bool there = false;
      if (i > first) {
        there = lstat((out + comp).c_str(), &st) == 0;
        if (!there && errno != ENOENT) resolving = false;
      }
      if (resolving && !there) {
        const std::string found = MatchIgnoringCase(out, comp);
        if (found.empty())
          resolving = false;  // the rest is kept as written (a file about to be created)
        else
          comp = found;
      }
    }
    out += comp;
    if (i + 1 < comps.size()) out += '/';
  }
  return out;
}

}  // namespace

std::string ResolvePath(std::string_view dosPath) { return ResolvePosix(PosixName(dosPath), false); }

int16_t OpenErrorCode(const std::string& path, int err) {
  if (err == ENOENT) {
    struct stat st {};
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
    return kErrFileNotFound;
  }
  return ErrorCodeFromErrno(err);
}

// [SECTION] Reading text

void TextOpen(TextReader& r, std::string_view dosPath, int32_t where) { TextOpenAs(r, dosPath, false, where); }

void TextOpenOwned(TextReader& r, std::string_view dosPath, int32_t where) { TextOpenAs(r, dosPath, true, where); }

void TextOpenAs(TextReader& r, std::string_view dosPath, bool noFollow, int32_t where) {
  TextClose(r);
  const std::string path = ResolvePath(dosPath);
  const int fd = OpenRegularForRead(path, where, noFollow);
  FILE* f = ReadStream(fd);
  if (!f) {
    const int err = errno;
    close(fd);
    RaiseErrnoFor(err, where, path);
  }
  GiveBuffer(r, f);
  r.file = f;
  r.path = path;
}

bool TextTryOpen(TextReader& r, std::string_view dosPath, bool noFollow) {
  TextClose(r);
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  // The name as written first: the open itself is the look-up, and only a name that is not
  // there as written is resolved against its folders.
  std::string path = PosixName(dosPath);
  int fd = open(path.c_str(), flags);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::string resolved = ResolvePosix(path, true);
    if (resolved != path) fd = open(resolved.c_str(), flags);
    path = resolved;
  }
  if (fd < 0) return false;
  struct stat st {};
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ReadStream(fd) : nullptr;
  if (!f) {
    close(fd);
    return false;
  }
  GiveBuffer(r, f);
  r.file = f;
  r.path = path;
  return true;
}

std::string TextReadBytes(TextReader& r, size_t limit, int32_t where) {
  if (!r.file) RaiseError(kErrBadFileNumber, where);
  std::string out;
  char buf[8192];
  while (out.size() < limit) {
    const size_t n = std::fread(buf, 1, std::min(sizeof buf, limit - out.size()), r.file);
    out.append(buf, n);
    if (n == 0) break;
  }
  if (std::ferror(r.file)) RaiseError(kErrDeviceIo, where);
  return out;
}

bool TextReadLineCapped(TextReader& r, std::string& line, size_t cap, int64_t& consumed, bool& cut, int32_t where) {
  line.clear();
  cut = false;
  if (!r.file || r.atEndMark) return false;
  bool any = false;
  for (int c = getc(r.file); c != EOF; c = getc(r.file)) {
    ++consumed;
    if (c == kEndOfFileMark) {
      r.atEndMark = true;
      return any;
    }
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // A CR right after the cap may be the first half of the line end; any other byte there
    // means the line is longer than the cap.
    if (line.size() < cap || (line.size() == cap && c == '\r')) {
      line += static_cast<char>(c);
      continue;
    }
    line.resize(cap);
    cut = true;
    return true;
  }
  if (ferror(r.file)) RaiseErrnoFor(errno, where, r.path);
  return any;
}

bool TextReadLine(TextReader& r, std::string& line) {
  int64_t consumed = 0;
  bool cut = false;
  return TextReadLineCapped(r, line, std::numeric_limits<size_t>::max() - 1, consumed, cut, kLocTextRead);
}

void TextReadLineOrFail(TextReader& r, std::string& line, int32_t where) {
  if (!TextReadLine(r, line)) RaiseErrorFor(kErrReadPastEnd, where, r.path + ": ends before the line wanted");
}

int64_t TextTell(TextReader& r) {
  if (!r.file) return 0;
  const off_t pos = ftello(r.file);
  if (pos < 0) RaiseErrno(errno, 60021);
  return pos;
}

void TextSeek(TextReader& r, int64_t pos, int32_t where) {
  if (!r.file) RaiseError(kErrBadFileNumber, where);
  if (pos < 0 || fseeko(r.file, static_cast<off_t>(pos), SEEK_SET) != 0) RaiseError(kErrDeviceIo, where);
  r.atEndMark = false;
}

TextReader::~TextReader() { TextClose(*this); }

void TextClose(TextReader& r) {
  if (r.file) fclose(r.file);
  r.file = nullptr;
  r.atEndMark = false;
  r.buffer.reset();
}

int TryReadOwnedFile(const std::string& path, size_t limit, std::string& out, FileIdentity& id) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int err = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    close(fd);
    return kNotRegularFile;
  }
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  char buf[8192];
  while (err == 0 && out.size() < limit) {
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      if (out.size() < static_cast<size_t>(st.st_size) && out.size() < limit) err = EAGAIN;
      break;
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  close(fd);
  return err;
}

bool FileStillIs(std::string_view dosPath, const FileIdentity& id) {
  struct stat st {};
  return lstat(ResolvePath(dosPath).c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == id.device &&
         static_cast<uint64_t>(st.st_ino) == id.inode;
}

int64_t FileSizeAt(std::string_view dosPath) {
  struct stat st {};
  return lstat(ResolvePath(dosPath).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// [SECTION] Writing

PendingReplacement::~PendingReplacement() { AbandonReplacement(*this); }

void PrepareReplacement(PendingReplacement& r, std::string_view dosPath, std::string_view content, int32_t where) {
  AbandonReplacement(r);
  const std::string path = ResolvePath(dosPath);
  const std::string folder = FolderOf(path);
  const std::string base = BaseOf(path);
  struct stat old {};
  const bool exists = lstat(path.c_str(), &old) == 0;
  // Only a regular file is replaced: a device or FIFO (a sysop's /dev/null) would be destroyed
  // by the rename, and a symlink could make the door write where its owner may not.
  if (exists && !S_ISREG(old.st_mode)) RaiseErrorFor(kErrPathFileAccess, where, path + ": not a regular file");
  // A file the sysop made read-only, or one this user may not write, is refused as writing it
  // in place would be: the rename would otherwise replace it behind the sysop's back.
  if (exists && ((old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
    RaiseErrorFor(kErrPermissionDenied, where, path + ": read-only");
  // The old file's permissions carry over, but never setuid, setgid or sticky.
  const mode_t mode = exists ? (old.st_mode & 0777) : 0644;
  std::string temp = folder + "/." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) RaiseErrorFor(OpenErrorCode(path, errno), where, ErrnoCause(temp, errno));
  temp = name.data();
  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    RaiseErrnoFor(err, where, temp);
  };
  if (fchmod(fd, mode) != 0) fail(errno);
  if (!WriteAllBytes(fd, content)) fail(errno);
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    RaiseErrnoFor(err, where, temp);
  }
  r.path = path;
  r.temp = temp;
}

void CommitReplacement(PendingReplacement& r, int32_t where) {
  if (r.temp.empty()) RaiseError(kErrBadFileNumber, where);
  if (rename(r.temp.c_str(), r.path.c_str()) != 0) {
    const int err = errno;
    AbandonReplacement(r);
    RaiseErrnoFor(err, where, r.path);
  }
  r.temp.clear();
}

int SyncFolderOf(const std::string& path) {
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int err = fsync(dir) == 0 ? 0 : errno;
  close(dir);
  // EINVAL: a filesystem that cannot flush a folder (its renames are as lasting as it makes
  // them, on the server at once for NFS); nothing the door could do better.
  if (err == EINVAL) err = 0;
  return err;
}

void AbandonReplacement(PendingReplacement& r) {
  if (!r.temp.empty()) unlink(r.temp.c_str());
  r.temp.clear();
}

void WriteFileAtomic(std::string_view dosPath, std::string_view content, int32_t where) {
  PendingReplacement r;
  PrepareReplacement(r, dosPath, content, where);
  CommitReplacement(r, where);
  // The rename itself must reach the disk, or a crash could bring the old file back.
  if (const int err = SyncFolderOf(r.path); err != 0) RaiseErrno(err, where);
}

void AppendFile(std::string_view dosPath, std::string_view content, int32_t where) {
  const std::string path = ResolvePath(dosPath);
  const int fd = OpenOwnedFile(path, O_WRONLY | O_APPEND, 0644, where);
  if (!WriteAllBytes(fd, content)) {
    const int err = errno;
    close(fd);
    RaiseErrnoFor(err, where, path);
  }
  if (close(fd) != 0) RaiseErrnoFor(errno, where, path);
}

void RefuseSymlink(std::string_view dosPath, int32_t where) {
  struct stat st {};
  const std::string path = ResolvePath(dosPath);
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    RaiseErrorFor(kErrPathFileAccess, where, path + ": a symbolic link");
}

void RemoveStaleTemporaries(std::string_view dosPath, int64_t olderThanSecs) {
  const std::string path = ResolvePath(dosPath);
  const std::string prefix = "." + BaseOf(path) + ".";
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* d = fdopendir(dir);
  if (!d) {
    close(dir);
    return;
  }
  const time_t now = time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    const std::string_view entry(e->d_name);
    // The temporaries WriteFileAtomic makes: the name, a dot and mkstemp's six characters.
    if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) continue;
    struct stat st {};
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (now - st.st_mtime < olderThanSecs) continue;
    stale.emplace_back(entry);
  }
  for (const std::string& s : stale) unlinkat(dir, s.c_str(), 0);
  closedir(d);
}
