// Files: the DOS-style name resolver used by every open, text reading with CR LF or LF line
// ends and the DOS end-of-file mark, whole-file replacement that never leaves a truncated file,
// and appends. Failures raise the DOS-style run-time errors.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The POSIX path of a DOS-style name: "\" as "/", a drive letter dropped, and each component
// that does not exist as written matched case-insensitively (exact match first, then the first
// in byte order). A name that does not exist keeps its last component as written.
std::string ResolvePath(std::string_view dosPath);

// [SECTION] Reading text
// An open text file read line by line, closed when it goes out of scope (a read past the end
// or a door end thrown from a key poll included). A Ctrl-Z (byte 26), which DOS editors and
// COPY CON leave at the end, ends the text: nothing after it is read.
struct TextReader {
  FILE* file = nullptr;
  std::string path;
  // The stream's buffer, given to it so that opening a file does not also ask the system for
  // the size of a buffer to allocate; on the heap while the file is open, as stdio's own is.
  std::unique_ptr<char[]> buffer;
  bool atEndMark = false;  // the Ctrl-Z was read
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();
};
// Opens a regular file for reading (a FIFO, device or directory is refused with 75).
void TextOpen(TextReader& r, std::string_view dosPath, int32_t where);
// TextOpen for a file the door itself writes: a symlink as its last part is refused too (75).
void TextOpenOwned(TextReader& r, std::string_view dosPath, int32_t where);
// TextOpen, refusing a symlink in the last part when `noFollow` is set.
void TextOpenAs(TextReader& r, std::string_view dosPath, bool noFollow, int32_t where);
// TextOpenAs without raising: false (and `r` closed) when the name does not open as a regular file.
bool TextTryOpen(TextReader& r, std::string_view dosPath, bool noFollow);
// Up to `limit` bytes from the reader's position on.
std::string TextReadBytes(TextReader& r, size_t limit, int32_t where);
// The next line without its CR LF or LF; false at the end of the file or of the text.
bool TextReadLine(TextReader& r, std::string& line);
// TextReadLine keeping at most `cap` bytes: a longer line is cut there (one byte past it read,
// the rest of it left unread) and `cut` set. `consumed` grows by the bytes read, line end
// included; a read error raises 57 at `where`.
bool TextReadLineCapped(TextReader& r, std::string& line, size_t cap, int64_t& consumed, bool& cut, int32_t where);
// The next line; the end of the file raises 62 (input past end) at `where`.
void TextReadLineOrFail(TextReader& r, std::string& line, int32_t where);
// Byte offset of the next read (0-based).
int64_t TextTell(TextReader& r);
// Moves the next read to byte offset `pos` (0-based), before the end mark if it was read.
void TextSeek(TextReader& r, int64_t pos, int32_t where);
// Closes the file (safe when closed).
void TextClose(TextReader& r);
// Which file a name named when it was opened: device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};
// What TryReadOwnedFile returns for a name that is no regular file (a folder, a FIFO, a device).
inline constexpr int kNotRegularFile = -1;
// Reads up to `limit` bytes of a file the door writes through one descriptor opened afresh by
// its POSIX path (never through a symlink), and which file that was. Returns 0, the errno of
// the failed open or read, or kNotRegularFile; a read shorter than the size the open file
// reports is EAGAIN (a folder shared by several hosts can show a replaced file so).
int TryReadOwnedFile(const std::string& path, size_t limit, std::string& out, FileIdentity& id);
// Whether the name (not followed when a symlink) still names that file.
bool FileStillIs(std::string_view dosPath, const FileIdentity& id);
// The size of the file the name names (not followed when a symlink), -1 when there is none.
int64_t FileSizeAt(std::string_view dosPath);

// Opens a file the door writes or locks (`flags`: the access mode and O_APPEND and the like):
// never through a symlink in the last part of the name, created only exclusively when missing
// (so no link planted meanwhile is followed either), and only when it is a regular file.
int OpenOwnedFile(const std::string& path, int flags, mode_t createMode, int32_t where);

// [SECTION] Writing
// Writes every byte to a blocking descriptor, retrying after signals; false (errno set) on failure.
bool WriteAllBytes(int fd, std::string_view bytes);
// A replacement written to a temporary beside its file, not yet renamed over it; a replacement
// never committed is removed when it goes out of scope.
struct PendingReplacement {
  std::string path;  // the file's POSIX path
  std::string temp;  // the temporary's, "" once committed or abandoned
  PendingReplacement() = default;
  PendingReplacement(const PendingReplacement&) = delete;
  PendingReplacement& operator=(const PendingReplacement&) = delete;
  ~PendingReplacement();
};
// Writes the new content to a temporary in the file's folder, flushed to disk (the checks and
// permissions of WriteFileAtomic).
void PrepareReplacement(PendingReplacement& r, std::string_view dosPath, std::string_view content, int32_t where);
// Renames the prepared temporary over the file. The folder is not flushed: SyncFolderOf does
// that, once for every file replaced in it.
void CommitReplacement(PendingReplacement& r, int32_t where);
// Flushes the folder holding the POSIX path, so that the renames made in it last through a
// crash: 0, or the errno of the failure (the renamed files are in place and read by every
// node, but a crash could still bring the old ones back).
int SyncFolderOf(const std::string& path);
// Removes the prepared temporary (safe when none).
void AbandonReplacement(PendingReplacement& r);
// Replaces the file whole: temporary file in the same folder, flushed, renamed over the old one,
// the folder flushed.
// Only a regular file, or a name where nothing is, is replaced (else 75); the new file keeps the
// old one's permissions without setuid, setgid or sticky bits (0644 when there was none).
void WriteFileAtomic(std::string_view dosPath, std::string_view content, int32_t where);
// Appends bytes to a regular file, never through a symlink, creating it exclusively when missing.
void AppendFile(std::string_view dosPath, std::string_view content, int32_t where);
// Raises 75 when the name's last part is a symlink (which the door never follows to write).
void RefuseSymlink(std::string_view dosPath, int32_t where);
// Removes this user's WriteFileAtomic temporaries of the file that are older than the age given
// (left by a save that was killed).
void RemoveStaleTemporaries(std::string_view dosPath, int64_t olderThanSecs);

// [SECTION] Errors
// The DOS error code for a failed open of `path` with errno `err` (a missing folder is 76).
int16_t OpenErrorCode(const std::string& path, int err);
