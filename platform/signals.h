// Signals the line depends on: SIGHUP and SIGTERM end the session as a hang-up does, SIGPIPE
// is ignored so a closed peer shows as a failed write.
#pragma once

// Installs the SIGHUP/SIGTERM recorder and ignores SIGPIPE (once; later calls do nothing).
void InstallHangupHandlers();
