// The system log: where a failure's line goes when the door's own error log cannot be used.
#pragma once
#include <string_view>

// Sends one line to the system log: syslog(3) with ident "voltari" and facility LOG_USER at
// level LOG_ERR, or, when the environment variable VOLTARI_SYSLOG_SOCKET names a socket (tests
// do, so they never depend on the machine's journal), one datagram in syslog's own format to
// that socket. False when the named socket cannot be reached.
bool SystemLogWrite(std::string_view line);
