// The environment: the one table of every variable the door and the watcher read, and the
// readers that take only names from it.
#pragma once
#include <span>
#include <string>
#include <string_view>

// [SECTION] The variables read
// The folder of BRISTOK.TXT and BRISTOK.ERR (and of watch/ when no watch folder is named).
inline constexpr char kEnvLib[] = "LIB";
// Put in place of %NODE%, %DRIVE% and %DIRECTORY% in the configuration file's name.
inline constexpr char kEnvNode[] = "NODE";
inline constexpr char kEnvDrive[] = "DRIVE";
inline constexpr char kEnvDirectory[] = "DIRECTORY";
// A number other than 0 acts as the FOSSIL word.
inline constexpr char kEnvFossil[] = "FOSSIL";
// As PORT: and IRQ:.
inline constexpr char kEnvPort[] = "PORT";
inline constexpr char kEnvIrq[] = "IRQ";
// COM1, COM2, ...: the serial device of that port (the table lists the family as "COM").
inline constexpr char kEnvComFamily[] = "COM";
// Where the nodes offer their screens to the watcher.
inline constexpr char kEnvWatchDir[] = "VOLTARI_WATCH_DIR";
// A benchmark setting: 1 turns the wait for keys off (a spinning poll).
inline constexpr char kEnvBenchSpin[] = "VOLTARI_BENCH_SPIN";
// The locale, which tells the renderer whether the sysop's terminal takes UTF-8.
inline constexpr char kEnvLcAll[] = "LC_ALL";
inline constexpr char kEnvLcCtype[] = "LC_CTYPE";
inline constexpr char kEnvLang[] = "LANG";
// The system log's socket in place of /dev/log.
inline constexpr char kEnvSyslogSocket[] = "VOLTARI_SYSLOG_SOCKET";
// Set at all, the C library's time zone is used instead of /etc/localtime read by the clock.
inline constexpr char kEnvTz[] = "TZ";

// [SECTION] Readers
// Every environment variable the door reads ("COM" for COM1, COM2, ...).
std::span<const std::string_view> EnvironmentNames();
// An environment variable, "" when unset; a name not in EnvironmentNames is internal error 51.
std::string EnvValue(const char* name);
// Whether a listed environment variable is set at all (set to "" included).
bool EnvIsSet(const char* name);
