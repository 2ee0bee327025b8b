// The serial kit: the line to the caller. Port 0 is no line (a local session); a serial device
// named by COMp or /dev/ttyS(p-1); with the FOSSIL flag, the line the BBS handed over on
// standard input and output; or a descriptor the BBS left open (a TCP socket is spoken to as
// telnet). Carrier is lost on end of file, read/write errors, POLLHUP/POLLERR
// and SIGHUP; no send waits without end.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/comm_kind.h"

// Opens the line. Port 0 opens nothing. Rate 0 keeps the device's rate and format; handshake
// 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both. A remote line that cannot be opened raises 68.
void ComOpen(int16_t port, int16_t& irq, int16_t dataBits, int16_t parity, int16_t stopBits, int32_t rate,
             int16_t handshake, int16_t fossil);
// Opens the line on descriptors already open (a handed-over line, a socket, a test's socketpair);
// the line owns descriptors above 2 and ComClose closes them. A Telnet line starts its
// negotiation at once.
void ComOpenDescriptors(int inFd, int outFd, LineKind kind);
// The kind of line an inherited descriptor makes: Telnet for a TCP socket, Serial for a terminal
// with modem lines, Handed for anything else open (a pty, a Unix socket), None when not open.
LineKind ComHandleKind(int fd);
// 0 ignore carrier; 1 a send stops waiting when carrier drops; 2 also signal a carrier event.
void ComSetCarrierWatch(int16_t mode);
// 1 when a received byte waits, else 0.
int16_t ComCharsWaiting();
// ComCharsWaiting for a poll that gives the time slice away between its calls: after a read
// that emptied the line, the line is not read again until a wait on it has seen it ready
// (ComNoteReady), so no read is made that can only fail.
int16_t ComCharsReady();
// The next ComCharsReady reads the line even though no wait has seen it ready (bytes may have
// come meanwhile that must be read now, not after a wait: keys typed ahead being flushed).
void ComLookAgain();
// A wait on ComWaitFd saw the line ready (bytes, an end or an error): the next receive reads.
void ComNoteReady();
// Waits up to `ms` milliseconds of real time for a received byte: the milliseconds still left
// when one waits, -1 when none came in time or the carrier is lost.
int ComWaitChar(int ms);
// The oldest received byte (0-255), 0 when none.
int16_t ComReadChar();
// Sends every byte in order; gives up when carrier is lost or no progress is made for a while.
void ComSendString(std::string_view s);
// Non-zero when the line is open and carrier is lost.
int16_t ComCarrierLost();
// Discards received bytes.
void ComFlushInput();
// Drops (0) or raises (1) DTR on a serial device; nothing on a handed-over line.
void ComSetDtr(int16_t on);
// Makes a serial device whose carrier is lost take sends again, for the modem's hang-up
// commands: CLOCAL on, on the device opened afresh when the kernel has already hung it up.
// Nothing on other lines; a device that cannot be opened again stays gone.
void ComReclaimSerialLine();
// Restores the settings found at open and closes what the door opened.
void ComClose();
// The kind of line open.
LineKind ComLineKind();
// Whether the open line is on standard input, output or error (descriptors 0-2).
bool ComOnStdio();
// The descriptor to wait on for received bytes, -1 when none or the carrier is lost.
int ComWaitFd();
// Whether received bytes are already buffered (no system call).
bool ComBuffered();
// Seconds a send may make no progress before it gives up as a lost carrier does.
void ComSetSendTimeout(double seconds);
// The wait on ComWaitFd found nothing to read in its whole time: ComCharsReady skips its read.
void ComNoteQuiet();
// Counts the carrier as lost (poll reported POLLHUP or POLLERR on the line).
void ComNoteHangup();
// Non-zero once the line itself has reported its end (end of file, a read or write error, a
// hang-up on the descriptor, a send without progress); a carrier detect that drops or SIGHUP
// alone does not count, since a modem may still hold the call.
int16_t ComLineGone();
// The caller's window as the line tells it: a terminal line's size (a pty's, as its master set
// it), or a telnet line's last NAWS report. False when the line tells none.
bool ComWindowSize(int& rows, int& cols);
// How many window sizes a telnet line has reported (0 on other lines, which signal a change
// with SIGWINCH instead).
uint32_t ComWindowReports();
// Whether the line is a terminal device (a pty or a serial port), whose window changes come as
// SIGWINCH.
bool ComIsTerminal();

// [SECTION] Reset
// Returns the line library to its start: the line closed (ComClose), then its record afresh
// (carrier watch, send timeout, telnet state and all).
void PlatformLineReset();
