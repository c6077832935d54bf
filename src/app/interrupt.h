#pragma once
// What an interrupted run does: on every signal whose default is to end the process quietly (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO) it removes the files
// registered with InterruptCleanup (the recording in progress, a finished one not yet moved to the
// output), says so in one line and exits with 128 + the signal's number (130, 143, 129, ...), as shells
// report it. SIGPIPE and SIGXFSZ are ignored: a closed pipe on stderr or stdout then fails that write
// only, and a file past the size limit fails its write, which the writer reports and cleans up after.

namespace facereel {

// Installs the handlers for the rest of the process.
void InstallInterruptHandlers();

}  // namespace facereel
