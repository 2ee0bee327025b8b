// The texts the door library prints that are its own, in one table beside the list of the
// library text file's lines (door/textlines.h), which holds every text a sysop may change.
#pragma once
#include <string_view>

// [SECTION] The session's end
// On the local screen only, when the caller's line has gone.
constexpr std::string_view kTextCarrierLost = "Carrier Lost!";

// [SECTION] Required files
// A required file that is there but cannot be opened (the system's reason follows), and one
// that is a folder, FIFO or device; "@OPTEXT@" is the file's name.
constexpr std::string_view kTextUnreadableFile = "A file the door needs cannot be read: @OPTEXT@";
constexpr std::string_view kTextNotRegularFile = "A file the door needs is not a regular file: @OPTEXT@";
// A drop file whose name lines are blank.
constexpr std::string_view kTextNoCallerName = "The drop file names no caller: @OPTEXT@";

// [SECTION] The pager
// Centred on a cleared screen while a display file is indexed.
constexpr std::string_view kTextPagerReading = "Reading file...  One moment please...";
// The paging keys of the legend below every page, and the two that only a file the caller
// may leave shows in front of them.
constexpr std::string_view kTextPagerKeys =
    "@X0E2@X0F=@X0ADown  @X0E3@X0F=@X0APgDn  @X0E7@X0F=@X0AHome  @X0E8@X0F=@X0AUp  @X0E9@X0F=@X0APgUp@X0E";
constexpr std::string_view kTextPagerLeaveKeys = "@X0CQ@X0F=@X0AQuit  @X0E1@X0F=@X0AEnd  ";
// The legend's "Line <last shown> of <lines>".
constexpr std::string_view kTextPagerLine = "Line ";
constexpr std::string_view kTextPagerOf = " of ";
