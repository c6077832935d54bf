#pragma once
// What an interrupted run does: on SIGINT, SIGTERM or SIGHUP it removes the files registered with
// InterruptCleanup (the recording in progress, a finished one not yet moved to the output), says so
// in one line and exits with 128 + the signal's number (130, 143, 129), as shells report it.

namespace facereel {

// Installs the handlers for the rest of the process.
void InstallInterruptHandlers();

}  // namespace facereel
