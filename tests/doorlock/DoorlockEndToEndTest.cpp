// Door-lock requests over a real loopback connection, through the listener,
// with a test driver and a real Client.mdb.
#include <gtest/gtest.h>

#include <future>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "support/DoorlockSlot.h"
#include "doorlock/DoorlockTestDriver.h"
#include "host/InterfaceModeUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// A new card for room 00/01/01, checking in at 14:00 and out at 12:00 two days later;
// WorkedExample traces its times through the delays set in SetUp.
const char kWorkedExample[] =
    "<DoorRequest type=\"IssueCard\"><RequestID>17</RequestID><RegisterId>R1001</RegisterId>"
    "<RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode><RoomNo>01</RoomNo>"
    "<GuestName>张三</GuestName><CheckInDate>2008-05-01</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
    "<CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></DoorRequest>";

class DoorlockEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CreateClientDatabase(folder_.Path());
    // Ten minutes before and thirty minutes after, the native Client.mdb and record saving
    // switched on: the settings WorkedExample's expected times and rows depend on.
    test::WriteFile(folder_.File("Option.ini"),
                    "[DoorlockOption]\r\nDelayMinutes=10\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=1\r\n"
                    "SaveDoorlockRecord=1\r\n");
    shared_ = std::make_unique<test::TDoorlockSlot>(folder_.Path(), &driver_);
    // Each connection gets a fresh doorlock handler, and all of them share the one slot's objects
    // and driver.
    listener_ = std::make_unique<TRequestListener>([this] {
      return FindInterfaceModeByName("doorlock")->CreateHandler(TModeContext{shared_->Shared()}, nullptr);
    });
    TListenerSettings settings;
    settings.RequestTimeoutSeconds = 5;
    listener_->Activate(settings);
  }
  void TearDown() override {
    listener_.reset();
    shared_.reset();
    SetNowForTesting(TDateTime());
  }
  // A trailing NUL byte ends each request, and each answer ends with one too.
  std::string Send(const std::string& text) { return test::SendRequest(listener_->BoundPort(), text + '\0'); }

  test::TTempFolder folder_;
  test::TTestDoorlock driver_;
  std::unique_ptr<test::TDoorlockSlot> shared_;
  std::unique_ptr<TRequestListener> listener_;
};

TEST_F(DoorlockEndToEndTest, WorkedExample) {
  SetNowForTesting(*ParseDateTime("2008-05-01 14:05:00"));
  const std::string answer = Send(kWorkedExample);
  EXPECT_EQ(answer, std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
                                "发卡成功</ResultMessage><CardNo>305419896</CardNo></DoorResponse>") + '\0');
  ASSERT_EQ(driver_.Issues().size(), 1u);
  // 13:55 is the request's arrival, 14:05, less DelayMinutes 10, not the 14:00 check-in; the end
  // is check-out 12:00 plus DelayMinutes2 30, giving 12:30.
  EXPECT_EQ(FormatDateTime(driver_.Issues()[0].StartTime), "2008-05-01 13:55:00");
  EXPECT_EQ(FormatDateTime(driver_.Issues()[0].EndTime), "2008-05-03 12:30:00");
  // The room key joins the building, floor and room codes, so 00, 01 and 01 give 000101, and the
  // stored check-in time is the card's start.
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select RoomNo, LastCheckInTime from T_Room"),
            std::vector<std::string>{"000101|2008-05-01 13:55:00.000"});
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select RoomNo, CardNo, IsCopy from T_IssueCardRecord"),
            std::vector<std::string>{"000101|305419896|0"});
}

// A copy issued while a new card for the same room is on the encoder waits
// for it, and so carries the new card's start time.
TEST_F(DoorlockEndToEndTest, OverlappingRequestsForOneRoomRunOneAfterTheOther) {
  // Each encoder call takes 300 ms, so the copy, sent 100 ms later, arrives while the new card is
  // still being encoded.
  driver_.Delay = 300ms;
  std::string copyRequest = kWorkedExample;
  copyRequest.replace(copyRequest.find("<IsCopy>0"), 9, "<IsCopy>1");
  auto first = std::async(std::launch::async, [&] { return Send(kWorkedExample); });
  std::this_thread::sleep_for(100ms);  // the new card is on the encoder now
  auto second = std::async(std::launch::async, [&] { return Send(copyRequest); });
  EXPECT_NE(first.get().find("<ResultCode>200"), std::string::npos);
  EXPECT_NE(second.get().find("<ResultCode>200"), std::string::npos);

  const auto calls = driver_.Issues();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].IsCopy);
  EXPECT_TRUE(calls[1].IsCopy);
  // The copy's encoding starts only after the new card's has ended, and it takes the start time
  // the new card just stored.
  EXPECT_LE(calls[0].Ended, calls[1].Began);
  EXPECT_EQ(calls[1].StartTime, calls[0].StartTime);
  // Both cards share a single T_Room row for the room.
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select count(*) from T_Room"), std::vector<std::string>{"1"});
}

TEST_F(DoorlockEndToEndTest, UnknownTypeLeavesThreeLogEntriesAndNoAnswer) {
  // An unknown request type gets no answer at all, only the log lines.
  EXPECT_EQ(Send("<R type=\"Reboot\"/>"), "");
  EXPECT_EQ(test::LogLinesWithoutStamps(shared_->LogFileName()),
            (std::vector<std::string>{"收到消息: ", "<R type=\"Reboot\"/>", "执行操作->", "完成一次操作"}));
}

TEST_F(DoorlockEndToEndTest, RequestInAnotherEncodingGetsNoAnswerAndChangesNothing) {
  std::string gbk = kWorkedExample;
  gbk.replace(gbk.find("张三"), std::string("张三").size(), "\xD5\xC5\xC8\xFD");  // 张三 in GBK
  // The request is dropped without an answer, before the encoder or Client.mdb is touched.
  EXPECT_EQ(Send(gbk), "");
  EXPECT_TRUE(driver_.Issues().empty());
  EXPECT_TRUE(test::QueryRows(folder_.File("Client.mdb"), "select * from T_IssueCardRecord").empty());
}

}  // namespace
}  // namespace orv
