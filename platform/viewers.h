// The sysop's watcher, the node's side and the wire both sides speak (the watcher program
// is watch/): a node that has no local terminal offers its local screen on a Unix
// socket (one per node, in a folder only its owner can enter) and takes the keys the watcher
// sends as keys typed at the local keyboard.
//
// Wire format: every message is a 4-byte little-endian body length, then the body, whose
// first byte is its kind. When a watcher attaches the node sends Caller (when it knows the
// caller's name) and Screen (the whole screen); then Screen whenever the screen changed, and
// End when the node ends. The watcher sends Key. A node that has all the watchers it takes
// sends a further one Caller, Screen and Full, and closes that connection: the list still
// shows the node.
//
// Names: the first node of a number offers its screen as node<N>.sock and is listed as "N";
// a node whose number is already offered by a live node takes node<N>-<K>.sock, listed "N-K".
// A negative number keeps its sign: node-1.sock is listed "-1", node-1-2.sock "-1-2".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct pollfd;

// [SECTION] Protocol

enum class WatchKind : uint8_t {
  Screen = 'S',  // width, cursor row, cursor column, flags (bit 0: cursor shown), 25 x width cells
  Key = 'K',     // one PC key: a character, or NUL plus a scan code
  End = 'E',     // the node is ending
  Caller = 'C',  // the caller's name, CP437 bytes as the drop file gave them
  Full = 'F',    // the node has all the watchers it takes; it closes this connection
};

// The whole local screen as sent to a watcher.
struct WatchFrame {
  int width = 80;
  int cursorRow = 1;
  int cursorCol = 1;
  bool cursorVisible = true;
  std::string cells;  // 25 x width pairs of CP437 byte and PC attribute, row by row
};

// One decoded message: the frame of a Screen, the key of a Key, the name of a Caller.
struct WatchMessage {
  WatchKind kind = WatchKind::End;
  WatchFrame frame;
  std::string key;
  std::string caller;
};

enum class WatchDecodeResult { Incomplete, Message, Bad };

// Largest body either side accepts; a longer length is a broken or hostile peer.
constexpr uint32_t kWatchMaxBody = 8192;

// Appends the Screen message of `frame` to `out`.
void WatchEncodeScreen(const WatchFrame& frame, std::string& out);
// The Key message of `key` (one character, or NUL plus a scan code).
std::string WatchEncodeKey(std::string_view key);
// The End message.
std::string WatchEncodeEnd();
// The Full message.
std::string WatchEncodeFull();
// The Caller message of `name`.
std::string WatchEncodeCaller(std::string_view name);
// Takes the first whole message off the front of `buffer`; Bad when it cannot be valid.
WatchDecodeResult WatchDecode(std::string& buffer, WatchMessage& out);
// Copies the local screen model (cells, width, cursor) into `frame`, reusing its storage.
void WatchCaptureScreen(WatchFrame& frame);
// Loads `frame` into the local screen model, so the renderer draws it.
void WatchShowFrame(const WatchFrame& frame);

// [SECTION] The folder

// Where the sockets live: $VOLTARI_WATCH_DIR, else "watch" under $LIB; "" when neither is set.
std::string WatchFolder();
// The socket of node `node` in `folder` ("node<N>.sock").
std::string WatchSocketPath(const std::string& folder, int node);
// The socket listed as `name` ("N" or "N-K") in `folder`.
std::string WatchSocketPathOf(const std::string& folder, const std::string& name);
// The listed name of a socket file name ("node<N>.sock" gives "N", "node<N>-<K>.sock" gives
// "N-K"), with its number and copy (1 for the first); "" for any other file name.
std::string WatchListedName(const char* fileName, int& node, int& copy);
// Whether `folder` is a real directory owned by this user and closed to everyone else.
bool WatchFolderSafe(const std::string& folder);

// [SECTION] The node's side

enum class WatchOpenResult {
  Published,      // listening
  NoFolder,       // no folder named, or it could not be made
  FolderRefused,  // not a directory of ours, or open to others
  NodeTaken,      // live nodes hold every name this number may take
  SocketFailed,   // the socket could not be made (a path too long, no descriptors, ...)
};

// Most descriptors WatchPollFds adds: the listening socket and the watchers.
constexpr int kWatchMaxWatchers = 4;
constexpr int kWatchPollMax = 1 + kWatchMaxWatchers;

// Names one node number may take: node<N>.sock and node<N>-2.sock up to this copy.
constexpr int kWatchMaxCopies = 16;

// Starts offering the local screen of node `node` in `folder`, made with mode 0700 if missing;
// under the first name of that number no live node holds.
WatchOpenResult WatchOpen(const std::string& folder, int node);
// The name this node is listed under while it offers its screen ("" when it does not).
std::string WatchOwnName();
// The caller's name, sent to every watcher as it attaches ("" sends none).
void WatchSetCaller(std::string_view name);
// Tells the watchers the node ends, drops them and removes the socket. Safe to call twice.
void WatchClose();
// Adds the listening socket and the watchers to a poll set of `room` entries; how many added.
int WatchPollFds(pollfd* fds, int room);
// Acts on what poll reported for the `count` entries WatchPollFds added.
void WatchPollDone(const pollfd* fds, int count);
// Milliseconds until a held-back frame may go out; -1 when none is held.
int WatchWaitMs();
// Sends the screen to the watchers if it changed, at most one frame per 20 ms (else held back).
void WatchFlush();
// Sends a changed or held-back screen now, whatever the rate (the door is about to sleep).
void WatchFlushNow();
// How many watchers are attached.
int WatchWatcherCount();
