// The hotel's everyday case end to end: a PMS request over loopback, the real
// driver and the simulated encoder library, a real Client.mdb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "support/DoorlockSlot.h"
#include "driver/EncoderSimFixture.h"
#include "driver/OrvDoorlockUnit.h"
#include "host/InterfaceModeUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"

namespace orv {
namespace {

// A PMS IssueCard request in the listener's XML form. %s is filled with IsCopy: "0" for a new
// card, "1" for a copy.
const char kRequest[] =
    "<DoorRequest type=\"IssueCard\"><RequestID>17</RequestID><RegisterId>R1001</RegisterId>"
    "<RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode><RoomNo>01</RoomNo>"
    "<GuestName>张三</GuestName><CheckInDate>2008-05-01</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
    "<CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>%s</IsCopy></DoorRequest>";

class WorkedExampleTest : public test::TEncoderSimFixture {
 protected:
  // Order matters. The database and Option.ini must exist before the slot reads them, and the
  // clock is fixed before any validity is worked out. The driver is connected and installed in the
  // encoder before the listener can hand it requests.
  void SetUp() override {
    test::CreateClientDatabase(folder_.Path());
    test::WriteFile(folder_.File("Option.ini"),
                    "[DoorlockOption]\r\nDelayMinutes=10\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=1\r\n"
                    "SaveDoorlockRecord=1\r\nCommonDoor=001,002\r\n");
    // NextCardNo sets the number the simulator gives the first card; the copy then receives the
    // next number.
    SetEncoder("NextCardNo", "305419896");
    SetNowForTesting(*ParseDateTime("2008-05-01 14:05:00"));
    shared_ = std::make_unique<test::TDoorlockSlot>(folder_.Path());
    driver_ = std::make_unique<TOrvDoorlock>(shared_->Shared().Option);
    driver_->Connect();
    shared_->Encoder().SetDoorlock(driver_.get());
    // Each connection gets a handler from the mode named "doorlock", built on the slot's shared
    // objects. The lambda captures this, so the listener must be destroyed before the slot.
    listener_ = std::make_unique<TRequestListener>([this] {
      return FindInterfaceModeByName("doorlock")->CreateHandler(TModeContext{shared_->Shared()}, nullptr);
    });
    listener_->Activate(TListenerSettings{});
  }
  // Teardown runs in reverse order. The listener stops first, so no request reaches a disconnected
  // driver. The session ends while the slot still exists, and the test clock is reset last.
  void TearDown() override {
    listener_.reset();
    driver_->Disconnect();
    shared_.reset();
    SetNowForTesting(TDateTime());
    TEncoderSimFixture::TearDown();
  }
  std::string Send(const char* isCopy) {
    char text[1024];
    std::snprintf(text, sizeof text, kRequest, isCopy);
    // The request is sent with a trailing NUL, and the expected answers end with one too.
    return test::SendRequest(listener_->BoundPort(), std::string(text) + '\0');
  }

  test::TScopedEnv env_{"ENCODERSIM_DIR", folder_.Path()};
  std::unique_ptr<test::TDoorlockSlot> shared_;
  std::unique_ptr<TOrvDoorlock> driver_;  // after the slot, which empties its place first
  std::unique_ptr<TRequestListener> listener_;
};

TEST_F(WorkedExampleTest, NewCardThenCopyThroughTheEncoderLibrary) {
  EXPECT_EQ(Send("0"), std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
                                   "发卡成功</ResultMessage><CardNo>305419896</CardNo></DoorResponse>") + '\0');
  EXPECT_EQ(Card("Room"), "01");
  EXPECT_EQ(Card("Validity"), "200805011355200805031230");
  EXPECT_EQ(Card("Guest"), "张三");
  EXPECT_EQ(Card("CommonDoor"), "001,002");
  EXPECT_EQ(Card("Copy"), "0");

  // Later the same day the guest asks for a second key: it opens from the same time.
  SetNowForTesting(*ParseDateTime("2008-05-01 18:00:00"));
  EXPECT_NE(Send("1").find("<CardNo>305419897</CardNo>"), std::string::npos);
  EXPECT_EQ(Card("Validity"), "200805011355200805031230");
  EXPECT_EQ(Card("Copy"), "1");

  const auto journal = SimLog();
  ASSERT_GE(journal.size(), 3u);
  // journal[0] is StartSession from SetUp, so the new card is the second line and the copy the
  // third. The NewKey line carries the common doors from Option.ini.
  EXPECT_EQ(journal[1].rfind("NewKey(0, \"01\", \"001,002\", \"\", \"200805011355200805031230\", \"张三\", 0, 0, 1", 0),
            0u)
      << journal[1];
  EXPECT_EQ(journal[2].rfind("DupKey(0, \"01\"", 0), 0u) << journal[2];

  // The room key in the database is the building, floor and room codes joined, "00" + "01" + "01"
  // giving 000101. LastCheckInTime holds the card's start time.
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select RoomNo, LastCheckInTime from T_Room"),
            std::vector<std::string>{"000101|2008-05-01 13:55:00.000"});
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select CardNo, RoomNo, IsCopy from T_IssueCardRecord"),
            (std::vector<std::string>{"305419896|000101|0", "305419897|000101|1"}));
  const auto log = test::LogLinesWithoutStamps(shared_->LogFileName());
  EXPECT_NE(std::find(log.begin(), log.end(), "发卡成功,卡号为:305419896"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "房间(01)发卡成功"), log.end());
}

TEST_F(WorkedExampleTest, EncoderWithoutCardAnswers500AndStillRecords) {
  // CardPresent "0" makes the simulator report that no card is present. The answer is code 500
  // with card number 0, yet an issue record with card 0 is still written, while T_Room stays
  // empty.
  SetEncoder("CardPresent", "0");
  EXPECT_EQ(Send("0"), std::string("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>"
                                   "发卡失败</ResultMessage><CardNo>0</CardNo></DoorResponse>") + '\0');
  const auto log = test::LogLinesWithoutStamps(shared_->LogFileName());
  EXPECT_NE(std::find(log.begin(), log.end(), "发卡失败:没有检测到IC卡"), log.end());
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select CardNo from T_IssueCardRecord"),
            std::vector<std::string>{"0"});
  EXPECT_TRUE(test::QueryRows(folder_.File("Client.mdb"), "select * from T_Room").empty());
}

}  // namespace
}  // namespace orv
