// The system log: where a failure's line goes when the door's own error log cannot be used.
#pragma once
#include <string_view>

// Sends one line to the system log: a datagram in syslog's own format (ident "voltari",
// facility LOG_USER, level LOG_ERR) to /dev/log, or to the socket the environment variable
// VOLTARI_SYSLOG_SOCKET names (tests do, so they never depend on the machine's journal).
// Returns 0 when the log took it, else the system's error (ENOENT where there is no log).
int SystemLogWrite(std::string_view line);
