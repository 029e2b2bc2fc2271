// How the operating system asks a program without a window to stop: SIGINT
// or SIGTERM on POSIX (StopSignal.cpp); Ctrl+C, Ctrl+Break, closing the
// console, logging off or shutting down on Windows (StopSignalWin.cpp). One
// waiter per process.
#pragma once

namespace orv {

// POSIX: blocks SIGINT and SIGTERM for the whole process, so that only
// WaitForStopSignal receives them. Windows: installs the console's control
// handler. Call before any thread is started.
void BlockStopSignals();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead
// of ending the process with SIGPIPE (Windows has no such signal). Call before
// any thread is started.
void IgnoreBrokenPipe();

// Returns once a stop has been asked for (by the system, or by RaiseStopSignal).
void WaitForStopSignal();

// Asks for the stop from inside the process (the Windows service's stop
// request; tests). Any thread.
void RaiseStopSignal();

// The program has stopped its work. On Windows, closing the console, logging
// off and shutting down end the process as soon as the control handler
// returns: the handler waits for this first (for as long as the system
// allows), so the interface stops in order. Nothing on POSIX.
void StopSignalHandled();

}  // namespace orv
