/*
 * Builds the text of four kinds of drop file in memory, each from one ordered list handed to
 * CrLfLines. An entry's place in its list is its line number, so an empty entry holds a place and
 * adding or removing one shifts every later field. The arguments fill a few places and constants
 * fill the rest.
 */
#include "testkit/dropfiles.h"

#include <cstdio>
#include <vector>

#include "testkit/test_support.h"

std::string DoorSys(std::string_view port, int node, std::string_view name, int secondsLeft) {
  return DoorSysWithHandle(port, node, name, name, secondsLeft);
}

std::string DoorSysWithHandle(std::string_view port, int node, std::string_view realName, std::string_view handle,
                              int secondsLeft) {
  const std::string rate = port == "COM0:" ? "0" : "38400";
  // Minutes are whole and rounded toward zero: 2700 seconds gives 45, 59 gives 0.
  return CrLfLines({
      std::string(port),
      rate,
      "8",
      std::to_string(node),
      rate,
      "Y",
      "Y",
      "Y",
      "Y",
      std::string(realName),
      "Springfield, OR",
      "555-555-0100",
      "555-555-0100",
      "",
      "50",
      "12",
      "12/22/26",
      std::to_string(secondsLeft),
      std::to_string(secondsLeft / 60),
      "GR",
      "24",
      "N",
      "",
      "1",
      "12/31/99",
      "3",
      "Z",
      "0",
      "0",
      "0",
      "9999",
      "01/01/80",
      "/sbbs/data/",
      "/sbbs/data/",
      "Test Sysop",
      std::string(handle),
      "00:00",
      "Y",
      "N",
      "Y",
      "7",
      "0",
      "12/22/26",
      "14:30",
      "14:00",
      "9999",
      "0",
      "0",
      "0",
      "None",
      "0",
      "0",
  });
}

std::string DorInfo(std::string_view port, std::string_view first, std::string_view last, int minutesLeft) {
  // Time is taken in minutes here, not seconds as in DoorSys.
  return CrLfLines({
      "Test Board BBS",
      "TEST",
      "SYSOP",
      std::string(port),
      "38400 BAUD,N,8,1",
      "0",
      std::string(first),
      std::string(last),
      "Springfield",
      "1",
      "50",
      std::to_string(minutesLeft),
      "-1",
  });
}

std::string ChainTxt(std::string_view name, int secondsLeft, int port) {
  char seconds[32];
  // Width 11 is a minimum: 2700 gains four leading spaces, and even the lowest 32-bit int needs 14
  // characters, so the buffer holds it.
  std::snprintf(seconds, sizeof seconds, "%11.2f", static_cast<double>(secondsLeft));
  return CrLfLines({
      "3",
      std::string(name),
      "CHRISTOPHER REALNAME",
      "",
      "33",
      "M",
      "      0.00",
      "12/22/26",
      "80",
      "25",
      "50",
      "0",
      "0",
      "1",
      "1",
      seconds,
      "C:\\WWIV\\GFILES\\",
      "C:\\WWIV\\DATA\\",
      "010101.LOG",
      "38400",
      std::to_string(port),
      "Test Board BBS",
      "Test Sysop",
      "52200",
      "60",
      "0",
      "0",
      "0",
      "0",
      "8N1",
      "38400",
      "0",
  });
}

// Here the handle is a descriptor number, not a nickname: it must match the one the door inherits,
// "5" for LineMode::Tcp.
std::string Door32Sys(std::string_view type, std::string_view handle) {
  return CrLfLines({std::string(type), std::string(handle), "38400", "Mystic 1.12 A48", "12", "Helga Brandt",
                    "NightOwl", "20", "58", "1", "3"});
}
