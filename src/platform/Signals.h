// The process signals the service cares about: the two that ask it to stop,
// and the broken pipe that must never end it.
#pragma once

namespace orv {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it
// starts afterwards. Call before any thread is started, so that only
// WaitForStopSignal receives them.
void BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives and returns its number. The two must
// have been blocked with BlockStopSignals.
int WaitForStopSignal();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead
// of ending the process with SIGPIPE: a closed standard output (the reader of
// a pipe gone, a restarted journal) must never stop the service half-way, with
// its encoder session and record store left open. Call before any thread is started.
void IgnoreBrokenPipe();

}  // namespace orv
