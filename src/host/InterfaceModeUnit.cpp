/*
 * Defines the three interface modes as private subclasses of TInterfaceMode. Each one fixes its
 * texts, its port member and whether it issues key cards, and supplies its handler factory, its
 * back-end's lifetime and its Options and Test actions. InterfaceModes keeps one static instance
 * of each, in door-lock, police, member order, and both lookups walk that list. Serve builds the
 * back-end and then calls the matching Run*Interface, which passes a TModeContext to the
 * application's RunMainForm; the handlers that CreateHandler makes later reach the back-end
 * through that context.
 */
#include "host/InterfaceModeUnit.h"

#include <memory>

#include "core/BaseDoorlockUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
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

class TDoorlockMode : public TInterfaceMode {
 public:
  TDoorlockMode()
      : TInterfaceMode({"doorlock", "门锁接口监听服务器已经启动...", "ZarvinQuorla门锁接口", "关于 ZarvinQuorla门锁接口",
                        "门锁接口"},
                       &TSysOption::DoorlockPortNo, true) {}

  std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext& context,
                                                 TActivityView* InfoMemo) const override {
    return std::make_unique<TDoorlockMessageHandler>(context.Shared.SysOption, context.Shared.Encoder, InfoMemo);
  }

  void Serve(TApplication& app, TSharedObjects& shared, const std::string& /*dataFolder*/) const override {
    TOption& option = shared.Option;
    // Built on the shared option, which outlives it; the driver is freed when Serve returns or
    // throws.
    auto driver = std::make_unique<TOrvDoorlock>(option);
    if (TModeWindows* windows = app.Windows()) {
      // Only an application with windows lets the driver open its options window. The lambda keeps
      // windows, which lives as long as the application object, and a reference to the shared
      // option.
      driver->SetShowOptions([windows, &option] { windows->ShowLockOptions(option); });
    }
    TEncoderAccess& encoder = shared.Encoder;
    // The driver's place is emptied before the driver goes, on every path.
    const TDriverPlace place(encoder, *driver);
    try {
      RunDoorlockInterface(app, *this, shared);
    } catch (...) {
      Disconnect(encoder);  // leave the lock software's session closed on every path
      throw;
    }
    // The normal path disconnects here and the catch path does so before rethrowing; both run
    // before place's destructor clears the driver, because place is a local declared outside the
    // try block.
    Disconnect(encoder);
  }

  void ShowOptions(const TModeContext& context) const override { context.Shared.Encoder.ShowDoorlockOptions(); }

  void ShowTest(const TModeContext& context, TModeWindows& windows) const override {
    if (context.Shared.Encoder.HasDoorlock()) windows.ShowDoorlockTest(context.Shared.Encoder, context.Shared.SysOption);
  }

 private:
  // Puts the driver in place and connects it; takes it away again.
  class TDriverPlace {
   public:
    TDriverPlace(TEncoderAccess& encoder, TBaseDoorlock& driver) : encoder_(encoder) {
      encoder_.SetDoorlock(&driver);
      {
        // Connect runs inside a THold scope, as Disconnect does, and the hold ends before the
        // background retry is started.
        const TEncoderAccess::THold hold(encoder_);
        encoder_.Doorlock().Connect();
      }
      // Records held back are written when the store takes them again,
      // not only at the next card.
      encoder_.RetryHeldInBackground();
    }
    // Runs last in Serve on every path, after Disconnect, and leaves the encoder access with no
    // driver.
    ~TDriverPlace() { encoder_.SetDoorlock(nullptr); }
    TDriverPlace(const TDriverPlace&) = delete;
    TDriverPlace& operator=(const TDriverPlace&) = delete;

   private:
    TEncoderAccess& encoder_;
  };

  static void Disconnect(TEncoderAccess& encoder) {
    const TEncoderAccess::THold hold(encoder);
    encoder.Doorlock().Disconnect();
  }
};

class TPoliceMode : public TInterfaceMode {
 public:
  TPoliceMode()
      : TInterfaceMode({"police", "公安接口监听服务器已经启动...", "ZarvinQuorla公安接口", "关于 ZarvinQuorla公安接口",
                        "公安接口"},
                       &TSysOption::PolicePortNo, false) {}

  std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext& context,
                                                 TActivityView* InfoMemo) const override {
    return std::make_unique<TPoliceMessageHandler>(context.Police, InfoMemo);
  }

  void Serve(TApplication& app, TSharedObjects& shared, const std::string& dataFolder) const override {
    // The back-end is a local, so it exists only while RunPoliceInterface runs, as TModeContext
    // requires.
    TIniPolice police(dataFolder);
    RunPoliceInterface(app, *this, shared, &police);
  }

  void ShowOptions(const TModeContext& context) const override {
    if (context.Police) context.Police->ShowOptions();
  }

  // The current guest as the police answer carries it.
  void ShowTest(const TModeContext& context, TModeWindows& windows) const override {
    if (!context.Police) return;
    // Holding the shared_ptr keeps the guest alive while GuestToXml reads it.
    const std::shared_ptr<const TGuest> guest = context.Police->GetGuest();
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

  std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext& context,
                                                 TActivityView* InfoMemo) const override {
    return std::make_unique<TMemberMessageHandler>(context.Member, InfoMemo);
  }

  void Serve(TApplication& app, TSharedObjects& shared, const std::string& dataFolder) const override {
    TSimMember member(dataFolder);
    RunMemberInterface(app, *this, shared, &member);
  }

  void ShowOptions(const TModeContext& context) const override {
    if (context.Member) context.Member->ShowOptions();
  }

  void ShowTest(const TModeContext& context, TModeWindows& windows) const override {
    if (context.Member) windows.ShowMemberTest(*context.Member);
  }
};

}  // namespace

// portNo_ points to an int member of TSysOption; for the door-lock mode it selects
// sysOption.DoorlockPortNo.
int TInterfaceMode::Port(const TSysOption& sysOption) const { return sysOption.*portNo_; }

// The one list of the modes: a new mode is a class above and a line here.
// Built on first use, so no static's order matters.
std::span<const TInterfaceMode* const> InterfaceModes() {
  // Function-local statics are initialised once, thread-safely, on the first call, and live until
  // program exit.
  static const TDoorlockMode doorlock;
  static const TPoliceMode police;
  static const TMemberMode member;
  // The order here decides DefaultInterfaceMode, which takes front(): the door-lock mode.
  static const TInterfaceMode* const modes[] = {&doorlock, &police, &member};
  return modes;
}

// The list always holds three entries, so front() always has an element.
const TInterfaceMode& DefaultInterfaceMode() { return *InterfaceModes().front(); }

const TInterfaceMode* FindInterfaceModeByName(std::string_view name) {
  // The comparison is exact and case-sensitive: "doorlock" finds the door-lock mode, while
  // "Doorlock" or an empty name returns null.
  for (const TInterfaceMode* mode : InterfaceModes())
    if (name == mode->Name()) return mode;
  return nullptr;
}

}  // namespace orv
