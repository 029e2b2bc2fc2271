// What the program tells the system's service manager about itself while it
// serves without a window: systemd through the socket in $NOTIFY_SOCKET
// (ServiceManager.cpp), the Windows service control manager when started
// with --service (ServiceManagerWin.cpp). Every call does nothing when the
// program was not started by one, so the headless run calls them always.
#pragma once

#include <chrono>

namespace orv {

// The listener is accepting: the service has started.
void ServiceReady();

// The program has begun to stop in order (requests in progress finish
// first); the manager should wait for it instead of treating it as hung.
void ServiceStopping();

// How often ServiceAlive must be called for the manager not to take the
// program as hung and restart it; zero when nobody watches.
std::chrono::milliseconds ServiceWatchdogInterval();

// The program is not hung: called only after checking that it still serves.
void ServiceAlive();

}  // namespace orv
