#include "host/HeadlessApplicationUnit.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "core/SharedObjectsUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/RequestListenerUnit.h"

namespace orv {
namespace {

class TStdoutView : public TActivityView {
 public:
  void AppendLine(const std::string& line) override {
    // Nobody may be reading any more: the line is then lost, nothing else.
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }
};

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

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

void THeadlessApplication::RunMainForm() {
  TStdoutView view;
  TRequestListener listener([&view] { return CreateMessageHandler(InterfaceMode, &view); });
  StartListener(listener, view);
  const sigset_t set = StopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  StopListener(listener, view);
}

}  // namespace orv
