// What the main window's status bar says about the service, worked out
// without the window so that it is the same wherever it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/MessageHandlerUnit.h"

namespace orv {

class TInterfaceMode;

// The state of the service at one moment.
struct TServiceStatus {
  const TInterfaceMode* Mode = nullptr;  // null: no mode selected
  int Port = 0;                    // the mode's port from the settings
  bool Listening = false;
  std::string NotListeningReason;  // why not, when known (the bind error)
  int RetrySeconds = 0;            // while not listening: tried again this often (0: not tried again)
  uint64_t RequestsServed = 0;
  std::optional<TIssuedCard> LastCard;
  std::optional<size_t> RecordsWaiting;  // none: the mode keeps no records
};

// The status bar's texts, one per section, in the operator's language. A
// section that needs the operator (nothing listens, records wait) is an
// alarm, and its advice says what to do.
struct TServiceStatusTexts {
  std::string Mode;       // "门锁接口 端口 8886"
  std::string Listening;  // "正在监听" or "未监听：" and the reason
  bool ListeningAlarm = false;
  std::string ListeningAdvice;
  std::string Requests;   // "已处理请求 12 个"
  std::string LastCard;   // "最近发卡：房间 000101 2026-12-12 23:10:05 成功"; empty when the mode issues no cards
  std::string Waiting;    // "待写入 3 张卡的发卡记录" (cards, not the rows behind them); empty when the mode keeps no records
  bool WaitingAlarm = false;
  std::string WaitingAdvice;
};

TServiceStatusTexts ServiceStatusTexts(const TServiceStatus& status);

}  // namespace orv
