#include "host/InterfaceModeUnit.h"

#include "core/BaseDoorlockUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace orv {
namespace {

template <class THandler>
std::unique_ptr<TMessageHandler> Create(TActivityView* InfoMemo) {
  return std::make_unique<THandler>(InfoMemo);
}

// The back-end references are read when the action runs, not when the table
// is built: the entry point sets them just before the main window exists.
void ShowDoorlockOptions() {
  if (Doorlock) Doorlock->ShowOptions();
}
void ShowPoliceOptions() {
  if (Police) Police->ShowOptions();
}
void ShowMemberOptions() {
  if (Member) Member->ShowOptions();
}

const TInterfaceModeInfo kModes[] = {
    {1, "doorlock", &TSysOption::DoorlockPortNo, "门锁接口监听服务器已经启动...", "ZarvinQuorla门锁接口",
     "关于 ZarvinQuorla门锁接口", TInterfaceBackend::Doorlock, &Create<TDoorlockMessageHandler>,
     &ShowDoorlockOptions},
    {2, "police", &TSysOption::PolicePortNo, "公安接口监听服务器已经启动...", "ZarvinQuorla公安接口",
     "关于 ZarvinQuorla公安接口", TInterfaceBackend::Police, &Create<TPoliceMessageHandler>, &ShowPoliceOptions},
    {3, "member", &TSysOption::MemberPortNo, "会员卡接口监听服务器已经启动...", "ZarvinQuorla会员卡接口",
     "关于 ZarvinQuorla会员卡接口", TInterfaceBackend::Member, &Create<TMemberMessageHandler>, &ShowMemberOptions},
};

}  // namespace

const TInterfaceModeInfo* FindInterfaceMode(int mode) {
  for (const TInterfaceModeInfo& m : kModes)
    if (m.Mode == mode) return &m;
  return nullptr;
}

const TInterfaceModeInfo* FindInterfaceModeByName(std::string_view name) {
  for (const TInterfaceModeInfo& m : kModes)
    if (name == m.Name) return &m;
  return nullptr;
}

std::unique_ptr<TMessageHandler> CreateMessageHandler(int interfaceMode, TActivityView* InfoMemo) {
  const TInterfaceModeInfo* mode = FindInterfaceMode(interfaceMode);
  return mode ? mode->CreateHandler(InfoMemo) : nullptr;
}

}  // namespace orv
