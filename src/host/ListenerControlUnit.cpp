#include "host/ListenerControlUnit.h"

#include <chrono>
#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/InterfaceModeUnit.h"
#include "platform/Socket.h"

namespace orv {

void StartListener(TRequestListener& Listener, TActivityView& InfoMemo, const TInterfaceMode& Mode,
                   const TSharedObjects& Shared) {
  const TSysOption& sysOption = Shared.SysOption;
  TListenerSettings settings;
  settings.Port = Mode.Port(sysOption);
  settings.RequestTimeoutSeconds = sysOption.RequestTimeoutSeconds;
  settings.MaxConnections = sysOption.MaxConnections;
  settings.MaxConnectionsPerClient = sysOption.MaxConnectionsPerClient;
  settings.MaxConnectionsPerNetwork = sysOption.MaxConnectionsPerNetwork;
  settings.AllowedClients = sysOption.AllowedClients;
  settings.StopWait = std::chrono::seconds(sysOption.StopWaitSeconds);
  // The start line only once the port listens: a window that says the
  // server started while nothing listens sends the operator the wrong way.
  Listener.Activate(settings);
  InfoMemo.AppendLine(Mode.StartLine());
}

void CheckListenPort(const TInterfaceMode& mode, const TSysOption& sysOption) {
  const int port = mode.Port(sysOption);
  if (port < 0 || port > 65535) throw TListenerError("无效的监听端口: " + std::to_string(port));
  if (port == 0) return;  // any free port will do
  try {
    TSocket::ListenTcp4(port).Close();
  } catch (const TSocketError& e) {
    throw TListenerError(BindErrorText(port, e.Error()));
  }
}

void StopListener(TRequestListener& Listener, TActivityView& InfoMemo, TEncoderAccess& Encoder) {
  Listener.Deactivate([&InfoMemo, &Encoder](size_t running) {
    // Nobody new gets at the encoder or the record store; a request already
    // there is let finish, since a card the encoder has issued must get its
    // records and the driver and the store are freed only after the stop.
    const bool atEncoder = Encoder.Lock().Close();
    std::string line = "仍有 " + std::to_string(running) + " 个请求未处理完毕";
    line += atEncoder ? "，其中一个正在使用发卡器或记录库，等待其完成后停止..." : "，等待其结束后停止...";
    InfoMemo.AppendLine(line);
    if (!InfoMemo.LogsLines()) Log(line);
  });
  // No request runs any more: the lock test window may use the lock again.
  Encoder.Lock().Open();
  InfoMemo.AppendLine("接口监听服务器已经停止。");
}

}  // namespace orv
