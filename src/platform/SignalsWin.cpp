// The Windows side of Signals.h: the console's control handler. The
// handler runs on a thread of its own that the system starts; the waiter and
// the handler meet in one process-wide state, as a signal handler's would.
#include "platform/Signals.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv {

namespace {

struct TStopState {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Asked = false;
  bool Handled = false;
};

TStopState& State() {
  static TStopState state;
  return state;
}

// Closing the console, logoff and shutdown end the process once the handler
// returns; the system allows a handler about five seconds (more at shutdown).
constexpr auto kWaitForStop = std::chrono::seconds(20);

BOOL WINAPI OnConsoleControl(DWORD type) {
  RaiseStopSignal();
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // handled: the process goes on and stops in order
    default: {
      TStopState& state = State();
      std::unique_lock lock(state.Mutex);
      state.Changed.wait_for(lock, kWaitForStop, [&] { return state.Handled; });
      return TRUE;
    }
  }
}

}  // namespace

void BlockStopSignals() { ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

void IgnoreBrokenPipe() {}

void WaitForStopSignal() {
  TStopState& state = State();
  std::unique_lock lock(state.Mutex);
  state.Changed.wait(lock, [&] { return state.Asked; });
}

bool WaitForStopSignalFor(std::chrono::milliseconds time) {
  TStopState& state = State();
  std::unique_lock lock(state.Mutex);
  return state.Changed.wait_for(lock, time, [&] { return state.Asked; });
}

void RaiseStopSignal() {
  TStopState& state = State();
  {
    const std::lock_guard lock(state.Mutex);
    state.Asked = true;
  }
  state.Changed.notify_all();
}

void StopSignalHandled() {
  TStopState& state = State();
  {
    const std::lock_guard lock(state.Mutex);
    state.Handled = true;
  }
  state.Changed.notify_all();
}

}  // namespace orv
