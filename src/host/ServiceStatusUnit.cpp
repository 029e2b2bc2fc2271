/*
 * Turns a TServiceStatus snapshot into the status bar's texts, section by section, setting an
 * alarm flag and advice wherever the operator must act.
 */
#include "host/ServiceStatusUnit.h"

#include "host/InterfaceModeUnit.h"

namespace orv {
namespace {

// A null mode is shown with the no-mode text.
std::string ModeName(const TInterfaceMode* mode) { return mode ? mode->StatusName() : "未选择接口"; }

}  // namespace

TServiceStatusTexts ServiceStatusTexts(const TServiceStatus& status) {
  TServiceStatusTexts texts;
  texts.Mode = ModeName(status.Mode) + " 端口 " + std::to_string(status.Port);
  if (status.Listening) {
    texts.Listening = "正在监听";
  } else {
    // RetrySeconds=0 leaves out the retry sentence; with 5, the advice says the port is tried
    // again every 5 seconds.
    texts.Listening = status.NotListeningReason.empty() ? "未监听" : "未监听：" + status.NotListeningReason;
    texts.ListeningAlarm = true;
    const std::string port = std::to_string(status.Port);
    texts.ListeningAdvice = "PMS 现在连不上本接口（端口 " + port + "）。";
    if (status.RetrySeconds > 0) {
      texts.ListeningAdvice += "程序每 " + std::to_string(status.RetrySeconds) +
                               " 秒重试一次，端口空出后自动开始监听，无需重新启动。";
    }
    texts.ListeningAdvice += "如端口一直被占用，请关闭占用端口 " + port +
                             " 的程序（例如另一个正在运行的接口），或在 Option.ini 中改用别的端口后重新启动本程序。";
  }
  texts.Requests = "已处理请求 " + std::to_string(status.RequestsServed) + " 个";
  // LastCard stays empty for a missing mode or one that issues no key cards.
  if (!status.Mode || !status.Mode->IssuesKeyCards()) {
    // A mode that issues no key cards has no last card to show.
  } else if (!status.LastCard) {
    texts.LastCard = "最近发卡：无";
  } else {
    const TIssuedCard& card = *status.LastCard;
    texts.LastCard = "最近发卡：房间 " + card.RoomKey + " " + FormatDateTime(card.Time) + " ";
    texts.LastCard += card.Succeeded ? "成功，卡号 " + std::to_string(card.CardNo) : std::string("失败");
  }
  // No value leaves Waiting empty; 0 shows "待写入 0 张卡的发卡记录" without an alarm; 3 raises the alarm
  // and adds the advice.
  if (status.RecordsWaiting) {
    texts.Waiting = "待写入 " + std::to_string(*status.RecordsWaiting) + " 张卡的发卡记录";
    if (*status.RecordsWaiting > 0) {
      texts.WaitingAlarm = true;
      texts.WaitingAdvice = "有 " + std::to_string(*status.RecordsWaiting) +
                            " 张卡的发卡记录还没能写入记录库（磁盘已满，或记录库不可用）。记录已暂存在本机，"
                            "记录库恢复后自动写入，不会丢失；请检查磁盘空间和记录库（共享记录库时：网络和服务器）。";
    }
  }
  return texts;
}

}  // namespace orv
