/*
 * Implements the POSIX stop signals by blocking SIGINT and SIGTERM and then taking them
 * synchronously with sigwait or sigtimedwait, never through a handler. BlockStopSignals must run
 * first, in the thread whose mask later threads inherit; a thread that left the signals unblocked
 * could receive one and be ended by its default action.
 */
#include "platform/Signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace orv {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
}

bool WaitForStopSignalFor(std::chrono::milliseconds time) {
  const sigset_t set = StopSignals();
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Splits the nanoseconds left into seconds and the rest: 1500000000 ns left gives 1 s and
    // 500000000 ns.
    const timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    if (sigtimedwait(&set, nullptr, &wait) >= 0) return true;
    // EINTR (another signal): wait out the rest; EAGAIN: the time has passed.
    if (errno != EINTR) return false;
  }
}

void RaiseStopSignal() { ::kill(::getpid(), SIGTERM); }

void StopSignalHandled() {}

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace orv
