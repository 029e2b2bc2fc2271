// How the operating system asks a program without a window to stop, and the
// broken pipe that must never end it: SIGINT or SIGTERM on POSIX
// (Signals.cpp); Ctrl+C, Ctrl+Break, closing the console, logging off or
// shutting down on Windows (SignalsWin.cpp). One waiter per process.
#pragma once

#include <chrono>

namespace orv {

// POSIX: blocks SIGINT and SIGTERM in the calling thread and in every thread
// it starts afterwards, so that only WaitForStopSignal receives them.
// Windows: installs the console's control handler. Call before any thread is
// started.
void BlockStopSignals();

// Returns once a stop has been asked for (by the system, or by
// RaiseStopSignal). The stop signals must have been blocked with
// BlockStopSignals.
void WaitForStopSignal();

// The same, waiting at most the given time: true once a stop has been asked
// for, false when the time passed first (the stop is then still to come).
bool WaitForStopSignalFor(std::chrono::milliseconds time);

// Asks for the stop from inside the process (the Windows service's stop
// request; tests). Any thread.
void RaiseStopSignal();

// The program has stopped its work. On Windows, closing the console, logging
// off and shutting down end the process as soon as the control handler
// returns: the handler waits for this first (for as long as the system
// allows), so the interface stops in order. Nothing on POSIX.
void StopSignalHandled();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead
// of ending the process with SIGPIPE: a closed standard output (the reader of
// a pipe gone, a restarted journal) must never stop the service half-way, with
// its encoder session and record store left open. Windows has no such signal.
// Call before any thread is started.
void IgnoreBrokenPipe();

}  // namespace orv
