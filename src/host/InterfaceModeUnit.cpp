#include "host/InterfaceModeUnit.h"

#include <memory>

#include "core/BaseDoorlockUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "driver/OrvDoorlockUnit.h"
#include "host/InterfaceRunnerUnit.h"
#include "host/ModeWindowsUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "member/SimMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/IniPoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace orv {
namespace {

// The back-end references are read when an action runs, not when the mode is
// built: the mode sets them just before the main window exists.

class TDoorlockMode : public TInterfaceMode {
 public:
  TDoorlockMode()
      : TInterfaceMode({"doorlock", "门锁接口监听服务器已经启动...", "ZarvinQuorla门锁接口", "关于 ZarvinQuorla门锁接口",
                        "门锁接口"},
                       &TSysOption::DoorlockPortNo, true) {}

  std::unique_ptr<TMessageHandler> CreateHandler(TActivityView* InfoMemo) const override {
    return std::make_unique<TDoorlockMessageHandler>(InfoMemo);
  }

  void Serve(TApplication& app, const std::string& /*dataFolder*/) const override {
    auto driver = std::make_unique<TOrvDoorlock>();
    if (TModeWindows* windows = app.Windows()) driver->SetShowOptions([windows] { windows->ShowLockOptions(); });
    driver->Connect();
    // Records held back are written when the store takes them again,
    // not only at the next card.
    if (DoorlockRecordManager) DoorlockRecordManager->RetryHeldInBackground();
    try {
      RunDoorlockInterface(app, *this, driver.get());
    } catch (...) {
      driver->Disconnect();  // leave the lock software's session closed on every path
      throw;
    }
    driver->Disconnect();
  }

  void ShowOptions() const override {
    if (Doorlock) Doorlock->ShowOptions();
  }

  void ShowTest(TModeWindows& windows) const override {
    if (Doorlock) windows.ShowDoorlockTest();
  }
};

class TPoliceMode : public TInterfaceMode {
 public:
  TPoliceMode()
      : TInterfaceMode({"police", "公安接口监听服务器已经启动...", "ZarvinQuorla公安接口", "关于 ZarvinQuorla公安接口",
                        "公安接口"},
                       &TSysOption::PolicePortNo, false) {}

  std::unique_ptr<TMessageHandler> CreateHandler(TActivityView* InfoMemo) const override {
    return std::make_unique<TPoliceMessageHandler>(InfoMemo);
  }

  void Serve(TApplication& app, const std::string& dataFolder) const override {
    TIniPolice police(dataFolder);
    RunPoliceInterface(app, *this, &police);
  }

  void ShowOptions() const override {
    if (Police) Police->ShowOptions();
  }

  // The current guest as the police answer carries it.
  void ShowTest(TModeWindows& windows) const override {
    if (!Police) return;
    const std::shared_ptr<const TGuest> guest = Police->GetGuest();
    // With no current guest there is nothing to turn into XML: say so.
    windows.ShowText(guest ? GuestToXml(*guest) : std::string("当前没有客人信息。"));
  }
};

class TMemberMode : public TInterfaceMode {
 public:
  TMemberMode()
      : TInterfaceMode({"member", "会员卡接口监听服务器已经启动...", "ZarvinQuorla会员卡接口",
                        "关于 ZarvinQuorla会员卡接口", "会员卡接口"},
                       &TSysOption::MemberPortNo, false) {}

  std::unique_ptr<TMessageHandler> CreateHandler(TActivityView* InfoMemo) const override {
    return std::make_unique<TMemberMessageHandler>(InfoMemo);
  }

  void Serve(TApplication& app, const std::string& dataFolder) const override {
    TSimMember member(dataFolder);
    RunMemberInterface(app, *this, &member);
  }

  void ShowOptions() const override {
    if (Member) Member->ShowOptions();
  }

  void ShowTest(TModeWindows& windows) const override {
    if (Member) windows.ShowMemberTest();
  }
};

}  // namespace

int TInterfaceMode::Port(const TSysOption& sysOption) const { return sysOption.*portNo_; }

// The one list of the modes: a new mode is a class above and a line here.
// Built on first use, so no static's order matters.
std::span<const TInterfaceMode* const> InterfaceModes() {
  static const TDoorlockMode doorlock;
  static const TPoliceMode police;
  static const TMemberMode member;
  static const TInterfaceMode* const modes[] = {&doorlock, &police, &member};
  return modes;
}

const TInterfaceMode& DefaultInterfaceMode() { return *InterfaceModes().front(); }

const TInterfaceMode* FindInterfaceModeByName(std::string_view name) {
  for (const TInterfaceMode* mode : InterfaceModes())
    if (name == mode->Name()) return mode;
  return nullptr;
}

}  // namespace orv
