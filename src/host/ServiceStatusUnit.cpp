#include "host/ServiceStatusUnit.h"

#include "host/InterfaceModeUnit.h"

namespace orv {
namespace {

std::string ModeName(int interfaceMode) {
  const TInterfaceModeInfo* mode = FindInterfaceMode(interfaceMode);
  if (!mode) return "未选择接口";
  switch (mode->Backend) {
    case TInterfaceBackend::Doorlock: return "门锁接口";
    case TInterfaceBackend::Police: return "公安接口";
    case TInterfaceBackend::Member: return "会员卡接口";
  }
  return "未选择接口";
}

}  // namespace

TServiceStatusTexts ServiceStatusTexts(const TServiceStatus& status) {
  TServiceStatusTexts texts;
  texts.Mode = ModeName(status.InterfaceMode) + " 端口 " + std::to_string(status.Port);
  if (status.Listening) {
    texts.Listening = "正在监听";
  } else {
    texts.Listening = status.NotListeningReason.empty() ? "未监听" : "未监听：" + status.NotListeningReason;
  }
  texts.Requests = "已处理请求 " + std::to_string(status.RequestsServed) + " 个";
  if (!status.LastCard) {
    texts.LastCard = "最近发卡：无";
  } else {
    const TIssuedCard& card = *status.LastCard;
    texts.LastCard = "最近发卡：房间 " + card.RoomKey + " " + FormatDateTime(card.Time) + " ";
    texts.LastCard += card.Succeeded ? "成功，卡号 " + std::to_string(card.CardNo) : std::string("失败");
  }
  if (status.RecordsWaiting) texts.Waiting = "待写入 " + std::to_string(*status.RecordsWaiting) + " 张卡的发卡记录";
  return texts;
}

}  // namespace orv
