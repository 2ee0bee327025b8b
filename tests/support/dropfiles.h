// Drop files as BBS packages write them, with their quirks, for the end-to-end runs.
#pragma once
#include <string>
#include <string_view>

// A 52-line DOOR.SYS with CR LF, as Synchronet and Mystic write it: the port on line 1
// ("COM1:", "COM0:" when local), the node on line 4, the name on line 10, seconds left on
// line 18 and minutes on 19, "GR" for ANSI on line 20, the name again as the handle on 36.
std::string DoorSys(std::string_view port, int node, std::string_view name, int secondsLeft);
// The same with a real name on line 10 and the caller's handle on line 36, as ENiGMA and Envy
// write it.
std::string DoorSysWithHandle(std::string_view port, int node, std::string_view realName, std::string_view handle,
                              int secondsLeft);
// A 13-line DORINFO1.DEF with CR LF (RBBS, QuickBBS, RemoteAccess): the port on line 4,
// "<rate> BAUD,N,8,1" on 5, first and last name on 7 and 8, graphics on 10, minutes on 12,
// and the -1 end marker.
std::string DorInfo(std::string_view port, std::string_view first, std::string_view last, int minutesLeft);
// A 32-line CHAIN.TXT with CR LF as WWIV 5 writes it: the name as the caller's handle on
// line 2, a real name on line 3, ANSI on 14,
// remote on 15, seconds left on 16 as a padded float ("    2700.00"), the port on 21.
std::string ChainTxt(std::string_view name, int secondsLeft, int port);
// An 11-line DOOR32.SYS with CR LF as Mystic writes it: the line type on line 1 (2 telnet),
// the socket's descriptor on 2, the rate, the BBS, the user number, real name and alias
// (NightOwl), security level, minutes left (58), emulation and node.
std::string Door32Sys(std::string_view type, std::string_view handle);
