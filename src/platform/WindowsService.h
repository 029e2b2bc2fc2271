// The program as a Windows service: the service control manager starts
// "OrvDoorlock.exe --service", the service's work is the same headless run as
// --headless, and the manager's stop (or the machine's shutdown) stops it in
// the same order as closing the window. ServiceReady and ServiceStopping
// (ServiceManager.h) tell the manager how far it has come. Also installing
// and removing the service. Windows only (ServiceManagerWin.cpp).
#pragma once

#ifdef _WIN32

#include <functional>
#include <optional>
#include <string>

namespace orv {

// What a service is installed as. Name is the key the manager and sc.exe
// know it by; DisplayName and Description are what the Services console shows.
struct TServiceIdentity {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string Arguments;  // after the program's own path, e.g. "--service"
};

// Hands the calling thread to the service control manager and runs `run` on
// the service's thread: the manager is told START_PENDING, then whatever the
// run reports (ServiceReady: RUNNING; ServiceStopping: STOP_PENDING), and
// STOPPED with run's status once it has returned (0: success; any other
// value: a service-specific error code, which the recovery settings treat as
// a failure). The manager's STOP and SHUTDOWN raise the stop signal
// (Signals.h). Returns run's status once the service has stopped, or nothing
// at once, without running it, when the process was not started by the
// service control manager. An exception from run is taken as status 1.
std::optional<int> RunAsWindowsService(const std::string& name, const std::function<int()>& run);

// The outcome of installing or removing: Message is one line in Chinese for
// the operator, saying what was done or why it was not.
struct TServiceChange {
  bool Succeeded = false;
  std::string Message;
};

// Installs the service: this program's own full path (quoted) followed by
// Arguments, started automatically with the machine, run as LocalSystem, and
// restarted by the manager when it fails (ends without being stopped, or
// stops with a non-zero status). Needs an administrator.
TServiceChange InstallWindowsService(const TServiceIdentity& service);

// Stops the service if it runs (waits for STOPPED, at most `stopWaitSeconds`),
// then deletes it. Needs an administrator.
TServiceChange RemoveWindowsService(const std::string& name, int stopWaitSeconds = 60);

}  // namespace orv

#endif
