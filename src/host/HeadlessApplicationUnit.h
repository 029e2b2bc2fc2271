// The application object for a machine without a display: the activity view
// is standard output, and the system's stop request (SIGINT or SIGTERM; on
// Windows the console's Ctrl+C, Ctrl+Break or close) closes the "window"
// (BlockStopSignals must have come first: platform/Signals.h).
#pragma once

#include "host/InterfaceRunnerUnit.h"

namespace orv {

class THeadlessApplication : public TApplication {
 public:
  // logActivity: the start and stop lines go to the daily log as well, for a
  // run whose standard output nobody reads (the Windows service).
  explicit THeadlessApplication(bool logActivity = false) : logActivity_(logActivity) {}

  // Starts the listener (the start line goes to standard output; a failed
  // write there is ignored), serves until SIGINT or SIGTERM, then stops it
  // (the stop line follows). A bind failure propagates as TListenerError
  // without a start line, and the service manager is never told the
  // service is ready. Otherwise the manager hears that it is ready once the
  // port listens, that it is stopping when the stop begins, and - when it
  // watches - every interval that it is alive, as long as it really serves:
  // the accept thread comes round its loop and no request holds the
  // encoder and the record store past [SysOption] HungRequestSeconds.
  void RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) override;

 private:
  bool logActivity_;
};

}  // namespace orv
