// Files of the league. The writes follow the score file's rules: a replaced file is written to a
// temporary, flushed and renamed, so a kill at any moment leaves the old file or the new one.
#include "league/leaguefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::string Errno(std::string_view what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes a new file at `path` (which must not exist), flushed; false with errno set.
bool WriteNew(const std::string& path, std::string_view bytes, unsigned mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    errno = err;
    return false;
  }
  return close(fd) == 0;
}

// A name for a temporary beside `path` that nobody else uses.
std::string TempName(const std::string& path) {
  // Counts for the life of the process and survives LeagueReset on purpose: started again, it
  // could hand a second session in one process a temporary's name the first one used.
  static unsigned counter = 0;
  return FolderOf(path) + "/." + BaseOf(path) + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

}  // namespace

// The league keeps no state between calls: its settings, roster and tables are read afresh by
// every run and every league screen, so there is nothing to put back.
void LeagueReset() {}

bool ReadLimited(const std::string& path, size_t limit, std::string& out, bool& tooLong, std::string& error) {
  out.clear();
  tooLong = false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = Errno("cannot read", path, errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Errno("cannot read", path, errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) {
      tooLong = true;
      out.resize(limit);
      break;
    }
  }
  close(fd);
  return true;
}

bool SyncFolder(const std::string& path, std::string& error) {
  const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = dir >= 0 && fsync(dir) == 0;
  if (!ok) error = Errno("cannot flush the folder", path, errno);
  if (dir >= 0) close(dir);
  return ok;
}

bool ReplaceFileDurably(const std::string& path, std::string_view bytes, std::string& error, unsigned newMode) {
  struct stat old {};
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    error = "will not replace " + path + ": not a regular file (a link, a folder or a device)";
    return false;
  }
  const unsigned mode = exists ? (old.st_mode & 0777) : newMode;
  const std::string temp = TempName(path);
  if (!WriteNew(temp, bytes, mode)) {
    error = Errno("cannot write", temp, errno);
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = Errno("cannot rename onto", path, errno);
    unlink(temp.c_str());
    return false;
  }
  // The new file is in place, but a crash could still bring the old one back: not durable.
  return SyncFolder(FolderOf(path), error);
}

bool CreateFileDurably(const std::string& path, std::string_view bytes, unsigned mode, std::string& error) {
  if (!WriteNew(path, bytes, mode)) {
    error = Errno("cannot make", path, errno);
    return false;
  }
  return SyncFolder(FolderOf(path), error);
}

bool MakeFolders(const std::string& path, std::string& error, unsigned mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = path + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(path);
  if (parent != path && !MakeFolders(parent, error, mode)) return false;
  if (mkdir(path.c_str(), mode) != 0) {
    if (errno == EEXIST) return true;
    error = Errno("cannot make the folder", path, errno);
    return false;
  }
  // As asked, whatever the umask took away; the set-group-ID bit a shared parent passed on stays,
  // so what is made inside keeps the group the mailer shares.
  struct stat made {};
  const unsigned inherited = stat(path.c_str(), &made) == 0 ? (made.st_mode & S_ISGID) : 0;
  chmod(path.c_str(), mode | inherited);
  return SyncFolder(parent, error);
}

bool ListFiles(const std::string& folder, std::vector<std::string>& names, std::string& error) {
  names.clear();
  DIR* d = opendir(folder.c_str());
  if (!d) {
    error = Errno("cannot read the folder", folder, errno);
    return false;
  }
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

void AppendLog(const std::string& logPath, std::string_view line) {
  const time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
  std::string text = stamp;
  // One line each, whatever a message carries.
  for (const char c : line) text += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  text += "\n";
  const int fd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) WriteAll(fd, text);
  close(fd);
}

// [SECTION] Outbound
std::string LinkFolderName(const FtnAddress& a) {
  return std::to_string(a.zone) + "." + std::to_string(a.net) + "." + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

BsoNames BsoNamesFor(const std::string& outbound, uint32_t outboundZone, const FtnAddress& link, Flavour f) {
  static const char* kFlow[] = {"flo", "clo", "dlo", "hlo", "ilo"};
  BsoNames n;
  n.folder = outbound;
  if (link.zone != outboundZone) {
    char zone[8];
    std::snprintf(zone, sizeof zone, ".%03x", link.zone);
    n.folder += zone;
  }
  char base[16];
  std::snprintf(base, sizeof base, "%04x%04x", link.net, link.node);
  std::string stem;
  if (link.point != 0) {
    char point[16];
    std::snprintf(point, sizeof point, "%08x", link.point);
    n.folder += "/" + std::string(base) + ".pnt";
    stem = point;
  } else {
    stem = base;
  }
  n.flow = n.folder + "/" + stem + "." + kFlow[static_cast<int>(f)];
  n.busy = n.folder + "/" + stem + ".bsy";
  return n;
}

bool FlushToBso(const std::string& pendingFolder, const std::string& sentFolder, const BsoNames& names,
                std::string& error) {
  std::vector<std::string> waiting;
  if (!ListFiles(pendingFolder, waiting, error)) return false;
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const std::string& n) { return n[0] == '.'; }),
                waiting.end());
  if (waiting.empty()) return true;
  // The mailer deletes what it sent and rewrites the flow file: both are its group's to change.
  if (!MakeFolders(names.folder, error, 0770) || !MakeFolders(sentFolder, error, 0770)) return false;
  // The busy file: made exclusively; one older than kStaleBusySecs was left by a dead process.
  int busy = open(names.busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (busy < 0 && errno == EEXIST) {
    struct stat st {};
    if (lstat(names.busy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && time(nullptr) - st.st_mtime > kStaleBusySecs) {
      unlink(names.busy.c_str());
      busy = open(names.busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
  }
  if (busy < 0) {
    error = errno == EEXIST ? "the link is busy (" + names.busy + "); the packets wait for the next run"
                            : Errno("cannot make the busy file", names.busy, errno);
    return false;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  WriteAll(busy, pid);
  close(busy);
  bool ok = true;
  std::string flow;
  bool tooLong = false;
  std::string ignored;
  ReadLimited(names.flow, 1 << 20, flow, tooLong, ignored);
  std::string lines;
  for (const std::string& name : waiting) {
    const std::string sent = sentFolder + "/" + name;
    const std::string line = "^" + sent + "\n";
    // A run killed after its flow line and before its move has the line already.
    if (flow.find(line) == std::string::npos) lines += line;
  }
  if (!lines.empty()) {
    int fd = open(names.flow.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd >= 0) {
      fchmod(fd, 0664);  // a new flow file the mailer's group may rewrite
    } else if (errno == EEXIST) {
      fd = open(names.flow.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !WriteAll(fd, lines) || fsync(fd) != 0) {
      error = Errno("cannot append to the flow file", names.flow, errno);
      ok = false;
    }
    if (fd >= 0) close(fd);
    if (ok && !SyncFolder(names.folder, error)) ok = false;
  }
  // Moved only after the lines are on disk; binkd reads none of this while the busy file stands.
  for (size_t i = 0; ok && i < waiting.size(); ++i) {
    if (rename((pendingFolder + "/" + waiting[i]).c_str(), (sentFolder + "/" + waiting[i]).c_str()) != 0) {
      error = Errno("cannot move", pendingFolder + "/" + waiting[i], errno);
      ok = false;
    }
  }
  // A move the disk does not hold yet could be undone by a crash and sent again: the peer drops
  // it as a replay. Still a fault, said once.
  std::string flushError;
  const bool sentFlushed = SyncFolder(sentFolder, flushError);
  const bool pendingFlushed = SyncFolder(pendingFolder, flushError);
  if (ok && !(sentFlushed && pendingFlushed)) {
    error = flushError;
    ok = false;
  }
  unlink(names.busy.c_str());
  return ok;
}

bool FlushToBox(const std::string& pendingFolder, const std::string& box, std::string& error) {
  std::vector<std::string> waiting;
  if (!ListFiles(pendingFolder, waiting, error)) return false;
  if (!MakeFolders(box, error, 0770)) return false;
  for (const std::string& name : waiting) {
    if (name[0] == '.') continue;
    // A rename, so the mailer never sees half a file.
    if (rename((pendingFolder + "/" + name).c_str(), (box + "/" + name).c_str()) != 0) {
      error = Errno("cannot move into the box", box + "/" + name, errno) +
              (errno == EXDEV ? " (the box must be on the same file system as the spool folder)" : "");
      return false;
    }
  }
  return SyncFolder(box, error) && SyncFolder(pendingFolder, error);
}

// [SECTION] Quarantine
bool Quarantine(const std::string& inboundPath, std::string_view bytes, const std::string& folder,
                std::string_view reason, std::string& placed, std::string& error) {
  if (!MakeFolders(folder, error)) return false;
  std::string base = BaseOf(inboundPath);
  for (char& c : base) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '/') c = '_';
  }
  const time_t now = time(nullptr);
  for (int n = 0; n < 1000; ++n) {
    const std::string name = std::to_string(now) + "-" + std::to_string(n) + "-" + base;
    const std::string target = folder + "/" + name;
    // The file itself when the folders share a file system (all of it, even past the read
    // limit), else a copy of what was read.
    if (link(inboundPath.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (!WriteNew(target, bytes, 0640)) {
        if (errno == EEXIST) continue;
        error = Errno("cannot write", target, errno);
        return false;
      }
    }
    const std::string why = std::string(reason) + "\nfrom " + inboundPath + "\n";
    if (!WriteNew(target + ".why", why, 0640)) {
      error = Errno("cannot write", target + ".why", errno);
      return false;
    }
    // The inbound copy goes only once the quarantined one is on disk.
    if (!SyncFolder(folder, error)) return false;
    if (unlink(inboundPath.c_str()) != 0 && errno != ENOENT) {
      error = Errno("cannot remove", inboundPath, errno);
      return false;
    }
    placed = target;
    return SyncFolder(FolderOf(inboundPath), error);
  }
  error = "no free name in " + folder;
  return false;
}
