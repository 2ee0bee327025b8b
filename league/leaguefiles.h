// The league's files on disk: reading with a size limit, durable writes, the log, the
// Binkley-style outbound and file boxes, and the quarantine. Every failure is a text for the
// log, never an exception.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "league/leaguedata.h"

// Puts all of the league library's state back to its start values (it holds none to put back).
void LeagueReset();
// Reads a regular file (never through a symlink) up to `limit` bytes; `tooLong` set when it
// holds more. False with `error` when it cannot be read.
bool ReadLimited(const std::string& path, size_t limit, std::string& out, bool& tooLong, std::string& error);
// Replaces a file whole, durably: temporary beside it, flushed, renamed, folder flushed; only a
// regular file or nothing is replaced, never a link. A new file gets `mode`, a replaced one keeps
// its own.
bool ReplaceFileDurably(const std::string& path, std::string_view bytes, std::string& error, unsigned mode = 0644);
// Makes a new file that must not exist yet, with `mode`, flushed with its folder.
bool CreateFileDurably(const std::string& path, std::string_view bytes, unsigned mode, std::string& error);
// Makes a folder (and its parents) when missing, with `mode` (0770: shared with the mailer's group).
bool MakeFolders(const std::string& path, std::string& error, unsigned mode = 0750);
// Flushes a folder's entries to disk, so that the renames, links and removals made in it last
// through a crash; false with `error` set when they may not.
bool SyncFolder(const std::string& path, std::string& error);
// The regular files in a folder (names only, in byte order); false when it cannot be read.
bool ListFiles(const std::string& folder, std::vector<std::string>& names, std::string& error);
// Appends one line, with the time in UTC in front, to the log (made 0640 when missing).
void AppendLog(const std::string& logPath, std::string_view line);

// [SECTION] Outbound
// The flow file and busy file of a link in a Binkley-style outbound whose folder serves
// `outboundZone`.
struct BsoNames {
  std::string folder;  // the folder they live in
  std::string flow;
  std::string busy;
};
BsoNames BsoNamesFor(const std::string& outbound, uint32_t outboundZone, const FtnAddress& link, Flavour f);
// A link's name for folders of our own: zone.net.node.point.
std::string LinkFolderName(const FtnAddress& link);
// Hands the packets waiting in `pendingFolder` to binkd: under the link's busy file, a line
// "^path" per packet in its flow file (once), the packet moved beside the others sent. False
// with `error` when the link is busy or a step fails; the packets then wait for the next run.
bool FlushToBso(const std::string& pendingFolder, const std::string& sentFolder, const BsoNames& names,
                std::string& error);
// The same for a file box: each waiting packet moved into the box.
bool FlushToBox(const std::string& pendingFolder, const std::string& box, std::string& error);
// A busy file older than this was left by a mailer or a league run that died.
constexpr int64_t kStaleBusySecs = 12 * 3600;  // as binkd's sample kill-old-bsy

// [SECTION] Quarantine
// Moves a refused file into the quarantine folder, with a file beside it giving the reason;
// the inbound file is removed only once both are on disk. The quarantined name is returned.
bool Quarantine(const std::string& inboundPath, std::string_view bytes, const std::string& folder,
                std::string_view reason, std::string& placed, std::string& error);
