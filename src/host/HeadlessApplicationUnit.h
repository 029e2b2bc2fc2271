// The application object for a machine without a display: the activity view
// is standard output, and SIGINT or SIGTERM closes the "window".
#pragma once

#include "host/InterfaceRunnerUnit.h"

namespace orv {

// Blocks SIGINT and SIGTERM for the whole process; call before any thread is
// started so that only RunMainForm receives them.
void BlockStopSignals();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead
// of ending the process with SIGPIPE: a closed standard output (the reader of
// a pipe gone, a restarted journal) must never stop the service half-way, with
// its encoder session and record store left open. Call before any thread is started.
void IgnoreBrokenPipe();

class THeadlessApplication : public TApplication {
 public:
  // Starts the listener (the start line goes to standard output; a failed
  // write there is ignored), serves until SIGINT or SIGTERM, then stops it
  // (the stop line follows). A bind failure propagates as TListenerError
  // after the start line.
  void RunMainForm() override;
};

}  // namespace orv
