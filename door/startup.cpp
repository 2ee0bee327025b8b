// Start-up and configuration: LIB and the library text file, environment, command line,
// door configuration file, drop file, local-mode rules, the line, the first screen.
#include "door/startup.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "door/colorcode.h"
#include "door/detect.h"
#include "door/dropfile.h"
#include "door/errortrap.h"
#include "door/exit.h"
#include "door/input.h"
#include "door/keys.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/services.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "door/timekeep.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/localside.h"
#include "platform/memory.h"
#include "platform/pccolor.h"
#include "platform/present.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/viewers.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Constants

constexpr int32_t kLocEnvFossil = 60110;
constexpr int32_t kLocEnvPort = 60111;
constexpr int32_t kLocEnvIrq = 60112;
constexpr int32_t kLocWordPort = 60120;
constexpr int32_t kLocWordIrq = 60121;
constexpr int32_t kLocWordNode = 60122;
constexpr int32_t kLocWordSecs = 60123;
constexpr int32_t kLocWordSocket = 60124;
constexpr int32_t kLocNoSocket = 60125;
constexpr int32_t kLocConfigOpen = 60130;
constexpr int32_t kLocConfigLine = 60131;  // + line number 1-5
constexpr int32_t kLocStatusTitle = 60140;
constexpr int32_t kLocLineHandle = 60150;

// [SECTION] Helpers

// Shows the start-up's own messages for a missing LIB or library text file, then ends the
// process without the closing screen (there is no library text to build it from).
[[noreturn]] void StartupAbort(const char* line1, const char* line2, bool pause, std::string_view path = {}) {
  ScreenWriteDirect(line1, PcAttribute(kLightRed, kBlack));
  ScreenNewLine();
  ScreenWriteDirect(line2, PcAttribute(kLightRed, kBlack));
  ScreenNewLine();
  DoorLogFailure(std::string(line1) + "  " + line2, path);
  Tone(50, 30);
  if (pause) DoorDelay(3);
  // The break guard may be installed by now; a process that ends must not leave it behind.
  DoorTeardown(false);
}

// The path macros, every occurrence, in their fixed order.
void ReplacePathMacros(std::string& path) {
  int16_t replaced = 0;
  int16_t failed = 0;
  REPLACST(path, "%NODE%", door.envNode, replaced, failed);
  REPLACST(path, "%DRIVE%", door.envDrive, replaced, failed);
  REPLACST(path, "%DIRECTORY%", door.envDirectory, replaced, failed);
}

// ReplacePathMacros on a name as the sysop wrote it: each macro found in any case, at the
// places the upper-cased name has it, so both names stay the same but for their case.
void ReplacePathMacrosAsWritten(std::string& path) {
  const std::pair<std::string_view, const std::string*> macros[] = {
      {"%NODE%", &door.envNode}, {"%DRIVE%", &door.envDrive}, {"%DIRECTORY%", &door.envDirectory}};
  for (const auto& [name, value] : macros) {
    if (name == *value) continue;
    for (size_t from = 0;;) {
      const size_t at = UpperCase(path).find(name, from);
      if (at == std::string::npos) break;
      path.replace(at, name.size(), *value);
      from = at + value->size();
    }
  }
}

void ReadEnvironment() {
  door.envNode = EnvValue(kEnvNode);
  door.envDrive = EnvValue(kEnvDrive);
  door.envDirectory = EnvValue(kEnvDirectory);
  const std::string fossil = EnvValue(kEnvFossil);
  if (!fossil.empty()) door.useFossil = TextToInt16(fossil, kLocEnvFossil);
  const std::string port = EnvValue(kEnvPort);
  if (!port.empty()) door.comPort = TextToInt16(port, kLocEnvPort);
  const std::string irq = EnvValue(kEnvIrq);
  if (!irq.empty()) door.irqNumber = TextToInt16(irq, kLocEnvIrq);
  if (door.useFossil != 0) door.useFossil = 1;
}

bool StartsWith(const std::string& word, std::string_view prefix) {
  return word.size() >= prefix.size() && std::string_view(word).substr(0, prefix.size()) == prefix;
}

// The status-line templates: the caller's name from column 1 of both, the title centred
// against the name in the 80-column one.
void PrepareStatusTemplates() {
  door.statusText40 = std::string(40, ' ');
  door.statusText80 = std::string(80, ' ');
  door.statusText40.replace(0, std::min<size_t>(door.callerName.size(), 40), door.callerName.substr(0, 40));
  door.statusText80.replace(0, std::min<size_t>(door.callerName.size(), 80), door.callerName.substr(0, 80));
  const std::string title = door.gameTitle + " " + door.gameVersion;
  const int64_t l = static_cast<int64_t>(door.callerName.size());
  const int64_t t = static_cast<int64_t>(title.size());
  const int64_t column = l + 40 - (l + t + 3) / 2;
  if (column < 1 || column > 80) RaiseError(kErrIllegalFunction, kLocStatusTitle);
  const size_t from = static_cast<size_t>(column - 1);
  const size_t room = 80 - from;
  door.statusText80.replace(from, std::min(room, title.size()), title.substr(0, room));
}

void AskAnsiQuestion() {
  door.keyCaseMode = 1;
  DoorColor(kLightGrey, kBlack);
  if (DoorAskKey(ConfigLine(kTextAnsiQuestion), {.highlight = true}) == "Y") door.ansiEnabled = 1;
}

}  // namespace

// [SECTION] Start-up

void DoorStart() {
  // Step 1, the error trap, is DoorRunTrapped around the whole program.
  ScreenSetAttr(PcAttribute(kWhite, kBlack));
  int row = 1;
  int col = 1;
  ScreenGetCursor(row, col);
  ScreenSetCursor(row, 1);

  DoorStartValues();

  // A session on the sysop's own terminal shows its start-up failures there, so the local
  // screen is attached before anything can fail, unless the command line or the environment
  // says the line is on standard input and output. Until the drop file has been read it is
  // provisional: only a failure draws it.
  InstallHangupHandlers();
  LocalSideOpen(LineOnStdio(), true);

  std::string lib = EnvValue(kEnvLib);
  if (lib.empty())
    StartupAbort("Environment variable: LIB is missing!  Please see voltari(6).",
                 "In the door's start script set: LIB=<FOLDER OF BRISTOK.TXT>", false);
  // A Linux sysop writes LIB=/opt/voltari/; that already ends in a separator.
  if (lib.back() != '\\' && lib.back() != '/') lib += '\\';
  door.textFilePath = lib + "BRISTOK.TXT";
  door.errorLogPath = lib + "BRISTOK.ERR";
  LibraryTextForget();

  InstallBreakGuard();
  door.startSecs = SteadyClockSeconds();
  door.shareMode = static_cast<int16_t>(std::abs(ShareInstalled()));
  if (door.shareMode == 1) SetShareRetry(10, 1);

  // Opened here and read from at the first library line, so the file is opened once.
  if (!LibraryTextOpen() && FileExists(door.textFilePath) == 0)
    StartupAbort("File: BRISTOK.TXT is missing!  Please see voltari(6).",
                 "Put BRISTOK.TXT in the folder that LIB= names in the door's start script.", true, door.textFilePath);

  ReadEnvironment();

  const std::string& commandLine = CommandLine();
  const size_t firstWord = std::min(commandLine.find_first_not_of(' '), commandLine.size());
  const std::vector<std::string> words = SplitCommandLine(UpperCase(commandLine.substr(firstWord)));
  door.doorConfigPath = words.empty() ? std::string() : words.front();
  // The words are read in upper case, as DOS gives them; the file is opened by the name the
  // sysop wrote, which upper-casing does not cut differently.
  const std::vector<std::string> written = SplitCommandLine(commandLine.substr(firstWord));
  door.doorConfigWritten = written.empty() ? std::string() : written.front();
  if (door.doorConfigPath.empty()) {
    door.ansiEnabled = 1;
    door.soundEnabled = 1;
    int16_t irq = 0;
    ComOpen(0, irq, 0, 0, 0, 0, 0, 0);
    DoorFatal(ConfigLine(kTextNoConfig));
  }
  ReplacePathMacros(door.doorConfigPath);
  ReplacePathMacrosAsWritten(door.doorConfigWritten);

  DoorCommandLineDefaults();
  for (const std::string& word : words) ApplyCommandWord(word);

  // The DOS door gave its time slice away here. Here the release waits for the line, the local
  // keyboard or a watcher until the clock's next second, and the line is not open yet: it could
  // only hold the first screen back, by up to a second.
  door.multitaskerPresent = static_cast<int16_t>(std::abs(MultitaskerCheck()));

  door.textLine1 = ConfigLine(kTextTitle);
  RequireOpen(services.configFile, door.doorConfigWritten, kLocConfigOpen);
  std::string line;
  TextReadLineOrFail(services.configFile, line, kLocConfigLine + 1);
  door.dropFilePath = UpperCase(line);
  ReplacePathMacros(door.dropFilePath);
  door.dropFileWritten = line;
  ReplacePathMacrosAsWritten(door.dropFileWritten);
  TextReadLineOrFail(services.configFile, door.bbsName, kLocConfigLine + 2);
  TextReadLineOrFail(services.configFile, door.sysopName, kLocConfigLine + 3);
  TextReadLineOrFail(services.configFile, line, kLocConfigLine + 4);
  TextReadLineOrFail(services.configFile, line, kLocConfigLine + 5);

  if (door.callerName == kStartCallerName) door.callerName = door.sysopName;
  door.flowControl = 3;
  if (door.readDropFile == 1) ReadDropFile();
  door.callerName = CallerNameShown(door.callerName);
  door.callerRealName = CallerNameShown(door.callerRealName);

  if (door.comPort == 0) {
    door.useFossil = 0;
    door.flowControl = 0;
    door.localMode = 1;
    if (door.nodeNumber == 0) door.nodeNumber = 1;
    door.ansiEnabled = static_cast<int16_t>(std::abs(door.colorOption));
    door.soundEnabled = static_cast<int16_t>(std::abs(door.soundOption));
  }

  // A descriptor the BBS left open (SOCKET: or DOOR32.SYS) is the line of a remote session.
  const bool byHandle = door.comPort != 0 && door.socketHandle >= 0;
  // The sysop's terminal is drawn only when the line is not on it: a drop file can hand the
  // line over on a descriptor of standard input and output, and then the screen attached at
  // the start, never drawn, is let go before the line opens.
  if (LineOnStdio()) {
    LocalSideClose();
  } else {
    LocalSideConfirm();
    LocalSideOpen(false);
  }
  if (byHandle) {
    const LineKind kind = ComHandleKind(door.socketHandle);
    if (kind == LineKind::None)
      RaiseErrorFor(kErrDeviceUnavailable, kLocLineHandle,
                    "descriptor " + std::to_string(door.socketHandle) + " is no open socket, terminal or pipe");
    ComOpenDescriptors(door.socketHandle, door.socketHandle, kind);
  } else {
    ComOpen(door.comPort, door.irqNumber, 0, 0, 0, 0, door.flowControl, door.useFossil);
  }
  ComSetCarrierWatch(0);
  if (door.comPort != 0) ComSetCarrierWatch(1);
  PrepareStatusTemplates();

  DoorFlushKeys();
  door.minutesLeft = 0;
  DoorCls();
  // A node the BBS runs without a terminal offers its local screen to the sysop's watcher.
  // Watching is a convenience: a folder that cannot be used safely leaves the node unwatched
  // rather than keeping the caller out of the game. It is offered once the caller's screen is
  // cleared, so making its folder does not hold up the caller's first byte; a watcher that
  // attaches is sent the whole screen anyway.
  if (door.comPort != 0 && !RenderAttached()) {
    WatchSetCaller(door.callerName);
    WatchOpen(WatchFolder(), door.nodeNumber);
  }
  if (door.ansiEnabled == 0 && door.askAnsiQuestion == 1) AskAnsiQuestion();
  DoorDetectUtf8();
  DoorStatusLine();
}

void DoorCloseConfig() {
  TextClose(services.configFile);
  ClockCloseZoneFile();
  // The names as written served to open the two files; a waiting node keeps neither.
  std::string().swap(door.doorConfigWritten);
  std::string().swap(door.dropFileWritten);
  // Start-up is over: what it read and freed need not stay resident while the node waits.
  ReleaseFreedMemory();
}

// [SECTION] The command line

namespace {

// The words in the order of the table, one enumerator each; the table is the parser's, so a
// word the door accepts is a word the manual's test sees.
enum class Word {
  Local,
  Color,
  NoColor,
  Sound,
  NoSound,
  Fossil,
  MixedCase,
  RealName,
  Utf8,
  Cp437,
  Vt,
  Ascii,
  Detect,
  Port,
  Irq,
  Name,
  Node,
  Secs,
  Socket
};
constexpr CommandWordSpec kCommandWords[] = {
    {"LOCAL", false, "", "a local game on this terminal: no line, no drop file"},
    {"COLOR", false, "", "colour on in a local game"},
    {"NOCOLOR", false, "", "colour off in a local game (the door asks whether ANSI shows)"},
    {"SOUND", false, "", "the local bell on"},
    {"NOSOUND", false, "", "the local bell off"},
    {"FOSSIL", false, "", "the line is standard input and output, as the BBS hands it over"},
    {"MIXEDCASE", false, "", "the caller's name as John Smith instead of JOHN SMITH"},
    {"REALNAME", false, "", "record and show the real name, not the caller's handle on the BBS"},
    {"UTF8", false, "", "the caller's output in UTF-8 instead of code page 437"},
    {"CP437", false, "", "the caller's output in code page 437 (the default)"},
    {"VT", false, "", "for a VT terminal that is not UTF-8: Latin-1, DEC line drawing"},
    {"ASCII", false, "", "as VT, with the lines of the boxes in plain ASCII"},
    {"DETECT", false, "", "ask each ANSI caller's terminal whether it takes UTF-8, or is VT"},
    {"PORT:", true, "n", "the line is serial port n (the device $COMn, else /dev/ttyS(n-1))"},
    {"IRQ:", true, "n", "accepted and ignored"},
    {"NAME:", true, "x", "the caller's name, one word"},
    {"NODE:", true, "n", "the node number"},
    {"SECS:", true, "n", "the seconds the caller may stay (default 3600)"},
    {"SOCKET:", true, "n", "the line is descriptor n, left open by the BBS"},
};
static_assert(std::size(kCommandWords) == static_cast<size_t>(Word::Socket) + 1);

}  // namespace

std::span<const CommandWordSpec> CommandWords() { return kCommandWords; }

std::string DoorUsage() {
  std::string text =
      "usage: voltari CONFIG-FILE [WORD ...]\n"
      "       voltari -h | --help | -V | --version\n"
      "\n"
      "CONFIG-FILE is the door configuration file (DOOR.CFG: the drop file, the\n"
      "BBS's name, the sysop's name). The command line is read in upper case and cut\n"
      "at blanks and \"/\", so write a folder in the name with \"\\\". The words after it:\n";
  for (const CommandWordSpec& w : kCommandWords) {
    std::string word = std::string(w.text) + std::string(w.operand);
    word.resize(std::max<size_t>(word.size() + 1, 12), ' ');
    text += "  " + word + std::string(w.help) + "\n";
  }
  text +=
      "\n"
      "LIB must name the folder of BRISTOK.TXT; failures that end the door are\n"
      "written to BRISTOK.ERR there (to the system log when it cannot be written).\n"
      "The manual: man 6 voltari.\n";
  return text;
}

void ApplyCommandWord(const std::string& word) {
  size_t i = 0;
  while (i < std::size(kCommandWords) &&
         !(kCommandWords[i].takesValue ? StartsWith(word, kCommandWords[i].text) : word == kCommandWords[i].text))
    ++i;
  if (i == std::size(kCommandWords)) return;
  const std::string value = word.substr(std::string_view(kCommandWords[i].text).size());
  switch (static_cast<Word>(i)) {
    case Word::Local:
      door.readDropFile = 0;
      door.comPort = 0;
      break;
    case Word::Color: door.colorOption = 1; break;
    case Word::NoColor: door.colorOption = 0; break;
    case Word::Sound: door.soundOption = 1; break;
    case Word::NoSound: door.soundOption = 0; break;
    case Word::Fossil: door.useFossil = 1; break;
    case Word::MixedCase: door.mixedCase = 1; break;
    case Word::RealName: door.useRealName = 1; break;
    case Word::Utf8:
      door.utf8Output = 1;
      door.vtOutput = 0;
      break;
    case Word::Cp437:
      door.utf8Output = 0;
      door.vtOutput = 0;
      break;
    case Word::Vt:
      door.utf8Output = 0;
      door.vtOutput = kVtDecLines;
      break;
    case Word::Ascii:
      door.utf8Output = 0;
      door.vtOutput = kVtAscii;
      break;
    case Word::Detect: door.detectUtf8 = 1; break;
    case Word::Port: door.comPort = TextToInt16(value, kLocWordPort); break;
    case Word::Irq: door.irqNumber = TextToInt16(value, kLocWordIrq); break;
    case Word::Name: door.callerName = value; break;
    case Word::Node: door.nodeNumber = TextToInt16(value, kLocWordNode); break;
    case Word::Secs: door.timeAllowedSecs = TextToInt32(value, kLocWordSecs); break;
    case Word::Socket: {
      // A BBS's %H: the caller's line is this open descriptor, so the session is remote.
      const int32_t handle = TextToInt32(value, kLocWordSocket);
      if (handle < 0) RaiseErrorFor(kErrDeviceUnavailable, kLocNoSocket, "SOCKET:" + value + " names no descriptor");
      door.socketHandle = handle;
      door.comPort = 1;
      break;
    }
  }
}
