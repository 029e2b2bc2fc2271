// The application object for a machine without a display: the activity view
// is standard output, and SIGINT or SIGTERM closes the "window" (both must
// have been blocked first: platform/Signals.h).
#pragma once

#include "host/InterfaceRunnerUnit.h"

namespace orv {

class THeadlessApplication : public TApplication {
 public:
  // Starts the listener (the start line goes to standard output; a failed
  // write there is ignored), serves until SIGINT or SIGTERM, then stops it
  // (the stop line follows). A bind failure propagates as TListenerError
  // after the start line.
  void RunMainForm() override;
};

}  // namespace orv
