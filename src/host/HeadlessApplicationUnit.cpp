#include "host/HeadlessApplicationUnit.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/ListenerControlUnit.h"
#include "net/RequestListenerUnit.h"
#include "platform/ServiceManager.h"
#include "platform/Signals.h"

namespace orv {
namespace {

using TClock = std::chrono::steady_clock;

// The accept thread comes round its loop every second when idle, and does
// nothing slow on the way (accepting, starting a thread, a refusal line in the
// log): silent for this long it is stuck, and nobody gets in any more.
constexpr std::chrono::seconds kAcceptStuck{30};

class TStdoutView : public TActivityView {
 public:
  explicit TStdoutView(bool logLines) : logLines_(logLines) {}
  void AppendLine(const std::string& line) override {
    // Nobody may be reading any more: the line is then lost, nothing else.
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (logLines_) Log(line);
  }
  bool LogsLines() const override { return logLines_; }

 private:
  bool logLines_;
};

// Why the service no longer serves, in the operator's words; empty while it
// does. Hung is: the accept thread silent for kAcceptStuck, or one request
// holding the door-lock lock (the encoder and the record store) for longer
// than any card operation with its record-store work takes. Not hung:
// requests queued behind a holder still within its time, clients slow to
// send (their own time-out ends them), a busy machine.
std::string WhyHung(const TRequestListener& listener, const TDoorlockRequestLock& lock,
                    std::chrono::seconds holdLimit) {
  const auto now = TClock::now();
  const auto silent = now - listener.LastAcceptRound();
  if (silent > kAcceptStuck) {
    return "接口监听线程已 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silent).count()) +
           " 秒没有响应";
  }
  if (const auto since = lock.HeldSince(); since && now - *since > holdLimit) {
    return "一个请求占用发卡器或记录库已超过 " + std::to_string(holdLimit.count()) + " 秒";
  }
  return {};
}

// Serves until the stop signal, telling the service manager every interval
// that the service is alive - only while it really serves. A hung service
// goes silent, and the manager restarts it; one that recovers in time speaks
// again. Each change is logged once.
void WatchUntilStopSignal(const TRequestListener& listener, const TSharedObjects& shared,
                          std::chrono::milliseconds interval) {
  const std::chrono::seconds holdLimit(shared.SysOption.HungRequestSeconds);
  bool hung = false;
  while (!WaitForStopSignalFor(interval)) {
    const std::string why = WhyHung(listener, shared.Encoder.Lock(), holdLimit);
    if (why.empty()) {
      if (hung) Log("接口服务已恢复响应，继续通知 systemd");
      hung = false;
      ServiceAlive();
    } else if (!hung) {
      hung = true;
      Log(why + "，服务视为已挂起：不再通知 systemd，由其重新启动服务");
    }
  }
}

}  // namespace

void THeadlessApplication::RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) {
  TStdoutView view(logActivity_);
  TRequestListener listener([&view, &Mode, &Context] { return Mode.CreateHandler(Context, &view); });
  SetServiceReport(&Log);
  // A port that cannot be listened on throws before anyone is told the
  // service is ready: the program ends with a failure, and the manager
  // restarts it.
  StartListener(listener, view, Mode, Context.Shared);
  ServiceReady();
  const std::chrono::milliseconds interval = ServiceWatchdogInterval();
  if (interval.count() > 0) {
    WatchUntilStopSignal(listener, Context.Shared, interval);
  } else {
    WaitForStopSignal();
  }
  ServiceStopping();
  StopListener(listener, view, Context.Shared.Encoder);
}

}  // namespace orv
