// The door session: the one global record of the running door, with the field names every
// door routine uses. Texts are CP437 byte strings; "int" fields are 16-bit, "long" 32-bit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The library text lines read so far, by number (1-100; 0 unused): it grows to the highest line
// asked for, so a node keeps room for the lines it uses and no more. Reading a line not yet
// cached gives "".
class TextLineCache {
 public:
  std::string& operator[](size_t n) {
    if (n >= lines.size()) lines.resize(n + 1);
    return lines[n];
  }
  // Forgets every line.
  void Clear() { lines.clear(); }

 private:
  std::vector<std::string> lines;
};

struct DoorSession {
  // [SECTION] Identity, set by the game before the start-up
  std::string gameTitle;
  std::string gameVersion;
  std::string gameBaseName;
  int16_t askAnsiQuestion = 0;
  std::string titleAuthorText;
  std::string titleCreditTag;
  std::array<std::string, 4> titleCreditLines;
  std::string closingCreditText;

  // [SECTION] Start-up and configuration
  std::string textFilePath;
  std::string errorLogPath;
  TextLineCache textLineCache;
  std::string textLine1;
  std::string doorConfigPath;
  std::string dropFilePath;
  // The same two names as the sysop wrote them (not upper-cased, the macros replaced): the
  // files are opened by these, and failures name them.
  std::string doorConfigWritten;
  std::string dropFileWritten;
  std::string dropFileDir;
  std::string dropFileName;
  std::string envNode;
  std::string envDrive;
  std::string envDirectory;
  std::string bbsName;
  std::string sysopName;
  std::string callerName;
  std::string callerRealName;  // the real name beside the handle callerName holds ("" when none)
  int16_t nodeNumber = 0;
  int16_t comPort = 0;
  int16_t irqNumber = 0;
  int16_t useFossil = 0;
  int16_t flowControl = 0;
  int16_t readDropFile = 0;
  int16_t localMode = 0;
  int16_t colorOption = 0;
  int16_t soundOption = 0;
  int16_t ansiEnabled = 0;
  int16_t soundEnabled = 0;
  int16_t mixedCase = 0;
  int16_t useRealName = 0;  // REALNAME: the drop file's real name, not the caller's handle
  int32_t timeAllowedSecs = 0;
  int32_t startSecs = 0;
  int16_t screenWidth = 0;
  int16_t shareMode = 0;
  int16_t multitaskerPresent = 0;
  int socketHandle = -1;   // descriptor of a socket or tty line handed over by the BBS
  int16_t utf8Output = 0;  // the caller's output is converted from CP437 to UTF-8
  int16_t detectUtf8 = 0;  // the caller's terminal is asked whether it takes UTF-8
  int16_t vtOutput = 0;    // an 8-bit VT caller: kVtDecLines or kVtAscii (0: CP437 as it is)

  // [SECTION] Fixed texts
  std::string crText;
  std::string crlfText;
  std::string formFeedText;
  std::string clearScreenSeq;
  std::string backspaceSeq;

  // [SECTION] Output routing and colour codes
  int16_t currentFg = 0;
  int16_t currentBg = 0;
  std::string pendingColorSeq;
  std::string pendingCursorSeq;
  int16_t cursorRow = 0;
  int16_t cursorCol = 0;
  int16_t noLineBreak = 0;
  int16_t spreadFlag = 0;
  int16_t centerFlag = 0;
  int16_t atCodeFlag = 0;
  std::string upperColor;
  std::string lowerColor;
  std::string digitColor;
  std::string bracketColor;
  std::string overrideColor;
  int16_t readToEnd = 0;

  // [SECTION] Keys and line input
  int16_t keyCaseMode = 0;
  int16_t lineInputActive = 0;
  int16_t inputMaxLen = 0;

  // [SECTION] Time keeping
  int32_t timeLeftSecs = 0;
  int16_t minutesLeft = 0;
  int16_t lastWarnMinute = 0;
  int16_t warnRow = 0;  // the row the low-time warning is written on (column 1); 0 at the cursor
  int32_t lastKeySecs = 0;
  int16_t idleStampTaken = 0;
  int32_t idleLeftSecs = 0;
  std::string statusText80;
  std::string statusText40;

  // [SECTION] Error trap
  int16_t trapBusy = 0;
  int16_t errorCode = 0;
  int32_t errorLocation = 0;
  std::string errorCause;   // what failed and why, as the error was raised ("" when not known)
  int16_t timeUpShown = 0;  // the time-up text has been shown: the door is ending for it
};

// The values of vtOutput: line drawing in DEC special graphics, or in ASCII.
inline constexpr int16_t kVtDecLines = 1;
inline constexpr int16_t kVtAscii = 2;

// The running door.
extern DoorSession door;

// The caller name a session starts with, until the command line or the drop file names one.
inline constexpr const char kStartCallerName[] = "SYSOP";

// Sets the values the start-up begins from: the fixed texts, the caller, BBS and sysop names,
// the highlight slots, the key case, the width, the hour allowed and the blank status lines.
void DoorStartValues();
// Sets what holds unless a command-line word says otherwise: the drop file read, colour and
// sound left to the caller's line.
void DoorCommandLineDefaults();
// Puts the highlight slots back to their start values (a highlighted line gives them back).
void DoorResetHighlightSlots();
