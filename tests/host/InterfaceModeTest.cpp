// The interface modes as objects: the list the command line and the windows
// look modes up in, what each mode does with its back-end, and a mode the
// program does not have, served end to end with nothing but its own class.
// The texts and ports each mode shows are checked where they are shown (the
// listener's and the main window's tests).
#include "host/InterfaceModeUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BaseDoorlockUnit.h"
#include "core/MessageHandlerUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "host/InterfaceRunnerUnit.h"
#include "host/ListenerControlUnit.h"
#include "host/ModeWindowsUnit.h"
#include "host/ServiceStatusUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/SettingsSummaryUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "net/RequestListenerUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "support/FakeBackends.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

TEST(InterfaceModeTest, EveryModeIsListedOnceAndFoundByItsName) {
  const struct {
    const char* Name;
    int TSysOption::*PortNo;
    bool IssuesKeyCards;
  } cases[] = {
      {"doorlock", &TSysOption::DoorlockPortNo, true},
      {"police", &TSysOption::PolicePortNo, false},
      {"member", &TSysOption::MemberPortNo, false},
  };
  ASSERT_EQ(InterfaceModes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Name);
    const TInterfaceMode* mode = FindInterfaceModeByName(c.Name);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(InterfaceModes()[i], mode);
    EXPECT_STREQ(mode->Name(), c.Name);
    EXPECT_EQ(mode->PortNo(), c.PortNo);
    EXPECT_EQ(mode->IssuesKeyCards(), c.IssuesKeyCards);
  }
  // Without --mode the program is the door-lock interface.
  EXPECT_EQ(&DefaultInterfaceMode(), FindInterfaceModeByName("doorlock"));
  for (const char* name : {"", "Doorlock", "door", "doorlock ", "1", "2", "3"})
    EXPECT_EQ(FindInterfaceModeByName(name), nullptr) << '"' << name << '"';
}

// What a mode's Test action asked for.
class TRecordingWindows : public TModeWindows {
 public:
  void ShowLockOptions(TOption&) override { Shown.push_back("lock options"); }
  void ShowDoorlockTest(TEncoderAccess&, const TSysOption&) override { Shown.push_back("door-lock test"); }
  void ShowMemberTest(TBaseMember&) override { Shown.push_back("member test"); }
  void ShowText(const std::string& text) override { Shown.push_back("text: " + text); }
  std::vector<std::string> Shown;
};

class TOptionsDoorlock : public TBaseDoorlock {
 public:
  void ShowOptions() override { ++OptionsShown; }
  int OptionsShown = 0;
};

using test::TFakeMember;
using test::TFakePolice;

// The back-ends for one test, handed in as a serving mode hands them.
class InterfaceModeBackendTest : public ::testing::Test {
 protected:
  ~InterfaceModeBackendTest() override { shared_.Objects().Encoder.SetDoorlock(nullptr); }

  test::TTempFolder folder_;
  TSharedObjectsOwner shared_{folder_.Path()};
  TOptionsDoorlock doorlock_;
  TFakePolice police_;
  TFakeMember member_;
};

// Each mode opens its own back-end's options and its own test window, and
// neither while its back-end is not set.
TEST_F(InterfaceModeBackendTest, OptionsAndTestReachOnlyTheModesOwnBackend) {
  auto guest = std::make_shared<TGuest>();
  guest->RoomNo = "0101";
  guest->Name = "张三 & <Co>";
  guest->GenderID = "1";
  police_.Guest = guest;
  const struct {
    const char* Name;
    std::vector<int> Options;  // door lock, police, member
    std::vector<std::string> Test;
  } cases[] = {
      {"doorlock", {1, 0, 0}, {"door-lock test"}},
      {"police", {0, 1, 0}, {"text: " + GuestToXml(*guest)}},
      {"member", {0, 0, 1}, {"member test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TInterfaceMode& mode = *FindInterfaceModeByName(c.Name);
    for (const bool set : {false, true}) {
      SCOPED_TRACE(set);
      shared_.Objects().Encoder.SetDoorlock(set ? &doorlock_ : nullptr);
      const TModeContext context{shared_.Objects(), set ? &police_ : nullptr, set ? &member_ : nullptr};
      doorlock_.OptionsShown = police_.OptionsShown = member_.OptionsShown = 0;
      TRecordingWindows windows;
      mode.ShowOptions(context);
      mode.ShowTest(context, windows);
      EXPECT_EQ((std::vector<int>{doorlock_.OptionsShown, police_.OptionsShown, member_.OptionsShown}),
                (set ? c.Options : std::vector<int>{0, 0, 0}));
      EXPECT_EQ(windows.Shown, (set ? c.Test : std::vector<std::string>{}));
    }
  }
  // With no current guest there is nothing to turn into XML: the text says so.
  police_.Guest = nullptr;
  TRecordingWindows windows;
  FindInterfaceModeByName("police")->ShowTest(TModeContext{shared_.Objects(), &police_}, windows);
  EXPECT_EQ(windows.Shown, std::vector<std::string>{"text: 当前没有客人信息。"});
}

TEST(InterfaceModeTest, EachModeServesWithItsOwnHandler) {
  test::TTempFolder folder;
  TSharedObjectsOwner shared(folder.Path());
  const TModeContext context{shared.Objects()};
  const auto handler = [&context](const char* name) {
    return FindInterfaceModeByName(name)->CreateHandler(context, nullptr);
  };
  EXPECT_NE(dynamic_cast<TDoorlockMessageHandler*>(handler("doorlock").get()), nullptr);
  EXPECT_NE(dynamic_cast<TPoliceMessageHandler*>(handler("police").get()), nullptr);
  EXPECT_NE(dynamic_cast<TMemberMessageHandler*>(handler("member").get()), nullptr);
}

// A mode the program does not have: it answers each request with the text
// it was sent. Nothing outside this class knows of it.
class TEchoHandler : public TMessageHandler {
 public:
  void HandleMessage(TConnection& Connection, const std::string& Text) override {
    SendAnswer(Connection, "echo:" + Text);
  }
};

class TEchoMode : public TInterfaceMode {
 public:
  TEchoMode()
      : TInterfaceMode({"echo", "回声接口监听服务器已经启动...", "ZarvinQuorla回声接口", "关于 ZarvinQuorla回声接口",
                        "回声接口"},
                       &TSysOption::MemberPortNo, false) {}
  std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext&, TActivityView*) const override {
    return std::make_unique<TEchoHandler>();
  }
  void Serve(TApplication& Application, TSharedObjects& shared, const std::string& dataFolder) const override {
    ServedFolder = dataFolder;
    Application.RunMainForm(*this, TModeContext{shared});
  }
  void ShowOptions(const TModeContext&) const override {}
  void ShowTest(const TModeContext&, TModeWindows&) const override {}

  mutable std::string ServedFolder;
};

class TLinesView : public TActivityView {
 public:
  void AppendLine(const std::string& line) override { Lines.push_back(line); }
  std::vector<std::string> Lines;
};

// The main window's part as the headless application plays it: the listener
// for the mode, one request while it listens, then the stop.
class TOneRequestApplication : public TApplication {
 public:
  void RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) override {
    TRequestListener listener([this, &Mode, &Context] { return Mode.CreateHandler(Context, &View); });
    StartListener(listener, View, Mode, Context.Shared);
    Status.Mode = &Mode;
    Status.Port = listener.BoundPort();
    Answer = test::SendRequest(listener.BoundPort(), std::string("ping", 5));
    StopListener(listener, View, Context.Shared.Encoder);
  }

  TLinesView View;
  TServiceStatus Status;
  std::string Answer;
};

TEST(InterfaceModeTest, AModeThatIsOneClassIsServedShownAndSummedUpWithoutAnyOtherChange) {
  test::TTempFolder folder;
  TSharedObjectsOwner shared(folder.Path());
  TSysOption& sys = shared.Objects().SysOption;
  sys.MemberPortNo = test::FreePort();
  const TEchoMode echo;
  TOneRequestApplication app;
  echo.Serve(app, shared.Objects(), "/data/");

  EXPECT_EQ(echo.ServedFolder, "/data/");
  EXPECT_EQ(app.Answer, std::string("echo:ping", 10));
  EXPECT_EQ(app.View.Lines, (std::vector<std::string>{"回声接口监听服务器已经启动...", "接口监听服务器已经停止。"}));
  EXPECT_EQ(app.Status.Port, sys.MemberPortNo);

  const TServiceStatusTexts texts = ServiceStatusTexts(app.Status);
  EXPECT_EQ(texts.Mode, "回声接口 端口 " + std::to_string(sys.MemberPortNo));
  EXPECT_EQ(texts.LastCard, "");  // it issues no key cards
  EXPECT_EQ(texts.Waiting, "");
  EXPECT_NE(SettingsSummary(echo, sys).find("ZarvinQuorla回声接口，端口 " + std::to_string(sys.MemberPortNo)),
            std::string::npos)
      << SettingsSummary(echo, sys);
  sys.RecordStore = "postgresql://orv@db/orv";
  EXPECT_FALSE(RecordsOffWarning(echo, sys));  // it keeps no records to warn of
}

}  // namespace
}  // namespace orv
