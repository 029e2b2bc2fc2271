#include "host/HeadlessApplicationUnit.h"

#include <cstdio>

#include "core/SharedObjectsUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/RequestListenerUnit.h"
#include "platform/StopSignal.h"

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

}  // namespace

void THeadlessApplication::RunMainForm() {
  TStdoutView view;
  TRequestListener listener([&view] { return CreateMessageHandler(InterfaceMode, &view); });
  StartListener(listener, view);
  WaitForStopSignal();
  StopListener(listener, view);
}

}  // namespace orv
