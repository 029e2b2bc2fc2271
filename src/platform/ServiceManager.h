// What the program tells the system's service manager about itself while it
// serves without a window: systemd through the socket in $NOTIFY_SOCKET
// (ServiceManager.cpp), the Windows service control manager when started
// with --service (ServiceManagerWin.cpp). Every call does nothing when the
// program was not started by one, so the headless run calls them always.
// None of them ever blocks or throws: a manager that cannot be reached must
// not stop or slow the service (the first failure is reported once, see
// SetServiceReport).
#pragma once

#include <chrono>
#include <string_view>

namespace orv {

// The listener is accepting: the service has started.
void ServiceReady();

// The program has begun to stop in order (requests in progress finish
// first); the manager should wait for it instead of treating it as hung.
void ServiceStopping();

// How often ServiceAlive must be called for the manager not to take the
// program as hung and restart it; zero when nobody watches. With systemd:
// half of $WATCHDOG_USEC, as systemd advises (kept between 10 ms and ten
// minutes), and only when $WATCHDOG_PID is unset or names this process.
std::chrono::milliseconds ServiceWatchdogInterval();

// The program is not hung: called only after checking that it still serves.
void ServiceAlive();

// Where a failure to reach the manager is told: the program passes its
// daily log's Log (the platform layer keeps no log of its own). Only the
// first failure of the process is told, whether or not a report was set by
// then: a manager that is gone fails every call alike. Set it before the
// first call above.
using TServiceReport = void (*)(std::string_view text);
void SetServiceReport(TServiceReport report);

// For both sides of this unit: tells a failure (in Chinese) to the report,
// the first time only. Any thread.
void ReportServiceFailure(std::string_view text);

}  // namespace orv
