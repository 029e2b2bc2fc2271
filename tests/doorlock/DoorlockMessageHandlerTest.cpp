/*
 * Tests for the doorlock message handler, run end to end against a temporary client database and a
 * recording test driver. The fixture writes Option.ini with the two delays and the two switches,
 * builds a TDoorlockSlot over the test driver, and pins the clock at 2008-05-01 14:05:00. Each
 * test passes one request text through Handle, which uses a fresh handler and returns the single
 * answer written. The test then checks the driver's recorded calls, the T_Room and
 * T_IssueCardRecord rows and the log lines. Configure drops the old slot before rewriting the
 * options, so every slot is built from the file just written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "support/DoorlockSlot.h"
#include "doorlock/DoorlockTestDriver.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using test::QueryRows;

// Dereferences the parse result without checking it, so every text passed here is a valid date and
// time.
TDateTime At(const char* text) { return *ParseDateTime(text); }

// Builds an IssueCard request with eleven children in a fixed order. Building "00", floor "01" and
// the room make the room key "000101". Check-out stays at 2008-05-03 12:00:00; the other fields
// can be changed.
std::string IssueRequest(const std::string& room = "01", const std::string& isCopy = "0",
                         const std::string& checkInDate = "2008-05-01", const std::string& checkInTime = "14:00:00",
                         const std::string& guest = "张三") {
  // RequestID 17 is sent but never echoed: the expected answers carry an empty RequestID.
  return "<DoorRequest type=\"IssueCard\"><RequestID>17</RequestID><RegisterId>R1001</RegisterId>"
         "<RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode><RoomNo>" +
         room + "</RoomNo><GuestName>" + guest + "</GuestName><CheckInDate>" + checkInDate +
         "</CheckInDate><CheckInTime>" + checkInTime +
         "</CheckInTime><CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
         isCopy + "</IsCopy></DoorRequest>";
}

// The exact bytes a handler writes. Unlike TResponse::ToXml at the end of the file, the written
// answer ends with one NUL byte.
std::string Answer(const std::string& code, const std::string& message, int64_t cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>" + std::string(1, '\0');
}

class DoorlockHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database exists before the slot is built in Configure, so the store opens on an existing
    // file.
    test::CreateClientDatabase(folder_.Path());
    // Delay 10 and delay 2 of 30 give the worked numbers used throughout: start 14:05 − 10 =
    // 13:55, and end 12:00 + 30 = 12:30.
    Configure(10, 30, true, true);
    SetNowForTesting(At("2008-05-01 14:05:00"));
  }
  void TearDown() override {
    // The slot is released before the clock is reset by passing a default TDateTime.
    shared_.reset();
    SetNowForTesting(TDateTime());
  }

  void Configure(int delay, int delay2, bool nativeDb, bool saveRecord) {
    // Releases the current slot first so it is not open while Option.ini is rewritten, and so the
    // new slot reads the new values.
    shared_.reset();
    test::WriteFile(folder_.File("Option.ini"),
                    "[DoorlockOption]\r\nDelayMinutes=" + std::to_string(delay) + "\r\nDelayMinutes2=" +
                        std::to_string(delay2) + "\r\nUseNativeDoorlockDb=" + (nativeDb ? "1" : "0") +
                        "\r\nSaveDoorlockRecord=" + (saveRecord ? "1" : "0") + "\r\n");
    // The slot keeps a pointer to driver_, which outlives it as a member declared earlier.
    shared_ = std::make_unique<test::TDoorlockSlot>(folder_.Path(), &driver_);
  }

  // The answer bytes, or "" when nothing was written; rethrows nothing.
  std::string Handle(const std::string& text, bool* threw = nullptr) {
    // A new connection for each call, so Writes() holds only this message's answer.
    test::TRecordingConnection connection;
    // A new handler for each message, with null as the third argument, over the slot's shared
    // options and encoder.
    TDoorlockMessageHandler handler(shared_->SysOption(), shared_->Encoder(), nullptr);
    try {
      handler.HandleMessage(connection, text);
      if (threw) *threw = false;
    } catch (const std::exception&) {
      if (threw) *threw = true;
    }
    const auto writes = connection.Writes();
    // A message produces at most one write, whether it succeeds, fails or is dropped.
    EXPECT_LE(writes.size(), 1u);
    return writes.empty() ? std::string() : writes[0];
  }

  std::vector<std::string> Log() const { return test::LogLinesWithoutStamps(shared_->LogFileName()); }
  std::vector<std::string> Rooms() const {
    return QueryRows(folder_.File("Client.mdb"), "select RoomNo, LastCheckInTime from T_Room order by rowid");
  }
  std::vector<std::string> Records() const {
    return QueryRows(folder_.File("Client.mdb"),
                     "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
                     "GuestName, OpratingTime from T_IssueCardRecord order by rowid");
  }
  void StoreRoomTime(const std::string& key, const std::string& time) {
    // Takes the encoder's hold for the insert, the same way the record manager is used under the
    // handler.
    const TEncoderAccess::THold hold(shared_->Encoder());
    shared_->Encoder().DoorlockRecordManager().InsertRoom(key, At(time.c_str()));
  }

  test::TTempFolder folder_;
  test::TTestDoorlock driver_;
  std::unique_ptr<test::TDoorlockSlot> shared_;
};

TEST_F(DoorlockHandlerTest, WorkedExampleGivesExactAnswerDriverArgumentsAndRows) {
  // Uses the default request: room 01, new card, check-in 2008-05-01 14:00:00, guest 张三, against
  // the SetUp options.
  const std::string answer = Handle(IssueRequest());
  EXPECT_EQ(answer, Answer("200", "发卡成功", 305419896));
  // "发卡成功" travels as these twelve UTF-8 bytes.
  EXPECT_NE(answer.find("\xE5\x8F\x91\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F"), std::string::npos);

  const auto calls = driver_.Issues();
  ASSERT_EQ(calls.size(), 1u);
  const auto& c = calls[0];
  EXPECT_EQ(c.RegisterId, "R1001");
  EXPECT_EQ(c.RoomBuildingCode + "|" + c.RoomFloorCode + "|" + c.RoomNo + "|" + c.GuestName, "00|01|01|张三");
  // Native database on and a new card, so the start is now less the delay: 14:05 − 10 min = 13:55.
  EXPECT_EQ(FormatDateTime(c.StartTime), "2008-05-01 13:55:00");
  EXPECT_EQ(c.StartTime2, c.StartTime);
  // Check-out 2008-05-03 12:00 plus delay 2 of 30 minutes.
  EXPECT_EQ(FormatDateTime(c.EndTime), "2008-05-03 12:30:00");
  EXPECT_EQ(c.EndTime2, c.EndTime);
  EXPECT_FALSE(c.IsCopy);
  // The driver is entered with card number 0; the 305419896 in the answer comes from the driver.
  EXPECT_EQ(c.CardNoOnEntry, 0);

  // The room row is keyed by building + floor + room, and it stores the card's start time.
  EXPECT_EQ(Rooms(), std::vector<std::string>{"000101|2008-05-01 13:55:00.000"});
  // The record's CheckInTime is the request's check-in less the delay (14:00 − 10 = 13:50). This
  // is separate from LastCheckInTime 13:55. OpratingTime is the pinned now.
  EXPECT_EQ(Records(), std::vector<std::string>{"R1001|305419896|000101|1|2008-05-01 13:55:00.000|2008-05-01 "
                                                "13:50:00.000|2008-05-03 12:30:00.000|0|张三|2008-05-01 14:05:00.000"});
  // The full log for one successful issue. The room is created inside the operation, before the
  // success line.
  EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: ", IssueRequest(), "执行操作->", "新建房间000101",
                                             "房间(01)发卡成功", "完成一次操作"}));
}

// Which start time a card gets, and what the room keeps afterwards.
TEST_F(DoorlockHandlerTest, StartTimeRule) {
  // Each case sets the native switch, copy flag, seeded room time and driver result. It then gives
  // the expected start, the room time left afterwards, and whether a room row already existed when
  // the driver ran.
  struct Case {
    const char* name;
    bool nativeDb;
    bool copy;
    const char* stored;  // room's stored time before, "" for none
    bool driverOk;
    const char* expectStart;
    const char* expectStoredAfter;  // "" for no row
    bool roomRowBeforeDriver;
  };
  const Case cases[] = {
      {"new card, native: now less delay", true, false, "2008-04-01 09:00:00", true, "2008-05-01 13:55:00",
       "2008-05-01 13:55:00.000", true},
      {"new card refused: stored time kept", true, false, "2008-04-01 09:00:00", false, "2008-05-01 13:55:00",
       "2008-04-01 09:00:00.000", true},
      {"copy with stored time: exactly the stored time", true, true, "2008-04-01 09:00:00", true,
       "2008-04-01 09:00:00", "2008-04-01 09:00:00.000", true},
      {"copy without stored time: now less delay, stored before the driver", true, true, "", false,
       "2008-05-01 13:55:00", "2008-05-01 13:55:00.000", true},
      {"native off: request check-in less delay, room table untouched", false, false, "", true,
       "2008-05-01 13:50:00", "", false},
      {"native off copy: request check-in less delay", false, true, "", true, "2008-05-01 13:50:00", "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shared_.reset();  // the store closed first: Windows deletes no open file
    // The database is rebuilt so each case starts with no room or record rows.
    std::remove(folder_.File("Client.mdb").c_str());
    test::CreateClientDatabase(folder_.Path());
    Configure(10, 30, k.nativeDb, true);
    // The driver's result is set per case and restored to success at the end of the loop.
    driver_.Succeed = k.driverOk;
    // An empty stored text means no room row is seeded.
    if (*k.stored) StoreRoomTime("000101", k.stored);
    std::vector<std::string> roomsAtDriverCall;
    // Takes the room rows while the driver runs, to show whether the row was written before the
    // call.
    driver_.DuringIssue = [&] { roomsAtDriverCall = Rooms(); };
    const size_t before = driver_.Issues().size();

    const std::string answer = Handle(IssueRequest("01", k.copy ? "1" : "0"));

    ASSERT_EQ(driver_.Issues().size(), before + 1);
    const auto call = driver_.Issues().back();
    EXPECT_EQ(FormatDateTime(call.StartTime), k.expectStart);
    EXPECT_EQ(call.IsCopy, k.copy);
    // A new card with a stored time already has its row. A copy without one gets its row stored
    // before the driver runs, so the row is there even when the driver refuses.
    EXPECT_EQ(!roomsAtDriverCall.empty(), k.roomRowBeforeDriver);
    const auto rooms = Rooms();
    // When the native switch is off the room table is never touched, so no row is expected.
    if (*k.expectStoredAfter) {
      EXPECT_EQ(rooms, std::vector<std::string>{std::string("000101|") + k.expectStoredAfter});
    } else {
      EXPECT_TRUE(rooms.empty());
    }
    EXPECT_EQ(answer, k.driverOk ? Answer("200", "发卡成功", 305419896) : Answer("500", "发卡失败", 0));
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);  // recorded whatever the outcome
    // "R1001|" is six bytes, so the next '|' ends the card number field: 305419896 on success, 0
    // on refusal.
    EXPECT_EQ(records[0].substr(0, records[0].find('|', 6)), k.driverOk ? "R1001|305419896" : "R1001|0");
    // Resets the hook and the result so the next case starts from the defaults.
    driver_.DuringIssue = nullptr;
    driver_.Succeed = true;
  }
}

TEST_F(DoorlockHandlerTest, NegativeAndZeroShifts) {
  // Native off, so the start is the request's check-in less the delay. Delay 0 keeps 14:00, and
  // delay 2 of 0 keeps check-out 12:00.
  Configure(0, 0, false, false);
  Handle(IssueRequest());
  // A negative delay moves the start later: 14:00 − (−15) = 14:15.
  Configure(-15, 0, false, false);
  Handle(IssueRequest());
  const auto calls = driver_.Issues();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(FormatDateTime(calls[0].StartTime), "2008-05-01 14:00:00");
  EXPECT_EQ(FormatDateTime(calls[0].EndTime), "2008-05-03 12:00:00");
  EXPECT_EQ(FormatDateTime(calls[1].StartTime), "2008-05-01 14:15:00");
}

// A date outside the years 1 to 9999, as sent or once shifted, used to be
// issued and stored as a time nothing reads back ("-001-12-31 ...",
// "10000-01-01 ..."): the next copy card then found no time for the room and
// inserted a second row. Shifts near +-2^31 are taken in 64 bits (negating
// -2147483648 as an int was undefined).
TEST_F(DoorlockHandlerTest, DatesOutsideYearsOneTo9999FailLikeUnparseableDates) {
  // Swaps the default check-out fields for the given date and time, keeping the rest of the
  // request.
  const auto withCheckOut = [](std::string request, const std::string& date, const std::string& time) {
    const std::string old = "<CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>";
    return request.replace(request.find(old), old.size(),
                           "<CheckOutDate>" + date + "</CheckOutDate><CheckOutTime>" + time + "</CheckOutTime>");
  };
  struct Case {
    const char* name;
    int delay, delay2;
    std::string newCard, copyCard;
    const char* start;     // the card's start time, or nullptr: both requests fail
    const char* checkOut;  // the card's end time
  };
  // Delay 2147483647 moves the check-in back before year 1; delay 2 of −2^31 moves the check-out
  // back the same way. The last-minute case ends at 23:29:59 + 30 = 23:59:59.
  const Case cases[] = {
      {"check-in in year 0", 10, 30, IssueRequest("01", "0", "0000-01-01", "00:00:00"),
       IssueRequest("01", "1", "0000-01-01", "00:00:00"), nullptr, nullptr},
      {"check-out shifted into year 10000", 10, 30, withCheckOut(IssueRequest("01", "0"), "9999-12-31", "23:59:59"),
       withCheckOut(IssueRequest("01", "1"), "9999-12-31", "23:59:59"), nullptr, nullptr},
      {"check-in shifted before year 1", 2147483647, 0, IssueRequest("01", "0"), IssueRequest("01", "1"), nullptr,
       nullptr},
      {"check-out shifted before year 1", 0, -2147483647 - 1, IssueRequest("01", "0"), IssueRequest("01", "1"),
       nullptr, nullptr},
      {"last minute of year 9999", 10, 30, withCheckOut(IssueRequest("01", "0"), "9999-12-31", "23:29:59"),
       withCheckOut(IssueRequest("01", "1"), "9999-12-31", "23:29:59"), "2008-05-01 13:55:00.000",
       "9999-12-31 23:59:59"},
      {"start moved later by 2^31 minutes", -2147483647 - 1, 2147483647, IssueRequest("01", "0"),
       IssueRequest("01", "1"), "6091-05-24 16:13:00.000", "6091-05-26 14:07:00"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shared_.reset();  // the store closed first: Windows deletes no open file
    std::remove(folder_.File("Client.mdb").c_str());
    test::CreateClientDatabase(folder_.Path());
    Configure(k.delay, k.delay2, true, true);
    const size_t issuesBefore = driver_.Issues().size();
    // The log is removed so the counts below cover only this case's two requests.
    std::remove(shared_->LogFileName().c_str());

    bool threw = false;
    const std::string newAnswer = Handle(k.newCard, &threw);
    // A request whose dates fall outside years 1 to 9999 throws out of HandleMessage, so Handle
    // records threw and no answer is written.
    EXPECT_EQ(threw, !k.start);
    const std::string copyAnswer = Handle(k.copyCard, &threw);
    EXPECT_EQ(threw, !k.start);

    if (!k.start) {
      EXPECT_EQ(newAnswer + copyAnswer, "");
      EXPECT_EQ(driver_.Issues().size(), issuesBefore);
      EXPECT_TRUE(Rooms().empty());
      EXPECT_TRUE(Records().empty());
      const auto log = Log();
      // Both requests began an operation and neither finished it, and no driver call, room or
      // record was made.
      EXPECT_EQ(std::count(log.begin(), log.end(), "执行操作->"), 2);
      EXPECT_EQ(std::count(log.begin(), log.end(), "完成一次操作"), 0);
      continue;
    }
    EXPECT_EQ(newAnswer, Answer("200", "发卡成功", 305419896));
    EXPECT_EQ(copyAnswer, Answer("200", "发卡成功", 305419896));
    ASSERT_EQ(driver_.Issues().size(), issuesBefore + 2);
    const auto newCall = driver_.Issues()[issuesBefore];
    const auto copyCall = driver_.Issues()[issuesBefore + 1];
    EXPECT_EQ(FormatStorageDateTime(newCall.StartTime), k.start);
    // The new card stored its start as the room's time, so the copy's start equals it exactly.
    EXPECT_EQ(copyCall.StartTime, newCall.StartTime) << "the copy reads the room's time back";
    EXPECT_EQ(FormatDateTime(newCall.EndTime), k.checkOut);
    EXPECT_EQ(Rooms(), std::vector<std::string>{std::string("000101|") + k.start});
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const std::string& record : records) {
      EXPECT_NE(record.find(std::string("|") + k.start + "|"), std::string::npos) << record;
      // The end time appears in both records with its stored ".000" milliseconds.
      EXPECT_NE(record.find(std::string("|") + k.checkOut + ".000|"), std::string::npos) << record;
    }
  }
}

// The root name and the child names differ from IssueRequest's. Only the child order and the type
// attribute matter, and the spaces around " IssueCard " are accepted.
TEST_F(DoorlockHandlerTest, FieldsAreFoundByPositionWhateverTheirNames) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<X Type=\" IssueCard \">\r\n <a/> <b>R9</b><c>00</c><d>01</d>"
      "<e>01</e><f>A &amp; B</f><g>2008-5-1</g><h>8:00</h><i>2008-05-03</i><j>12:00:00</j><k>TRUE</k></X>";
  // A short date and time such as 2008-5-1 and 8:00 are read too, and TRUE counts as a copy.
  EXPECT_EQ(Handle(text), Answer("200", "发卡成功", 305419896));
  const auto calls = driver_.Issues();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].RegisterId, "R9");
  EXPECT_EQ(calls[0].GuestName, "A & B");
  EXPECT_TRUE(calls[0].IsCopy);
  // Copy without stored time: starts now less delay; the record keeps the request's check-in less delay.
  EXPECT_EQ(Records()[0].find("R9|305419896|000101|1|2008-05-01 13:55:00.000|2008-05-01 07:50:00.000"), 0u);
}

TEST_F(DoorlockHandlerTest, CopyFlagText) {
  // Native off with zero delays, so only the copy flag differs between cases.
  Configure(0, 0, false, false);
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"true", true},   {"TRUE", true}, {"-3", true},
                                                {"0", false}, {"no", false},    {"yes", false}, {"", false},
                                                {"False", false}, {" 1 ", true}};
  // The same room is issued again for every case. Only the newest driver call's IsCopy is checked.
  for (const auto& [text, copy] : cases) {
    Handle(IssueRequest("01", text));
    ASSERT_FALSE(driver_.Issues().empty());
    EXPECT_EQ(driver_.Issues().back().IsCopy, copy) << "IsCopy text '" << text << "'";
  }
}

// "A number other than zero" asks for a copy whatever its size or form: a
// copy read as a new card would void the guest's current card.
TEST_F(DoorlockHandlerTest, CopyFlagIsTrueForEveryNumberOtherThanZero) {
  // Native off with zero delays, as in CopyFlagText.
  Configure(0, 0, false, false);
  const std::pair<const char*, bool> cases[] = {
      {"1.5", true},       {"10000000000", true}, {"-1", true},          {"+2", true},
      {"0.001", true},     {".5", true},          {"1e3", true},         {"2E-400", true},
      {"0x100000000", true}, {"$10", true},       {"99999999999999999999", true},
      {"0.0", false},      {"-0", false},         {"0e5", false},        {"0x0", false},
      {"00000000000", false}, {"1,5", false},     {"1.5.1", false},      {"inf", false},
      {"0x", false},       {"1e", false},         {".", false},
  };
  for (const auto& [text, copy] : cases) {
    Handle(IssueRequest("01", text));
    ASSERT_FALSE(driver_.Issues().empty());
    EXPECT_EQ(driver_.Issues().back().IsCopy, copy) << "IsCopy text '" << text << "'";
  }
}

TEST_F(DoorlockHandlerTest, RequestsThatGetNoAnswer) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> log;  // entries after the request text
  };
  // Removing IsCopy leaves ten children, one short of what an issue request needs.
  std::string tenChildren = IssueRequest();
  tenChildren.erase(tenChildren.find("<IsCopy>"), std::string("<IsCopy>0</IsCopy>").size());
  // The expected log after the request: an unknown or mismatched type finishes its operation, bad
  // fields throw after it starts, and text that is not XML starts none.
  const Case cases[] = {
      {"lower-case type", "<R type=\"issuecard\"/>", {"执行操作->", "完成一次操作"}},
      {"unknown type", "<R type=\"Format\"><a/></R>", {"执行操作->", "完成一次操作"}},
      {"no type", "<R/>", {"执行操作->", "完成一次操作"}},
      {"ten children", tenChildren, {"执行操作->"}},
      {"bad date", IssueRequest("01", "0", "2008-02-30"), {"执行操作->"}},
      {"bad time", IssueRequest("01", "0", "2008-05-01", "25:00"), {"执行操作->"}},
      {"not XML", "<R type=\"IssueCard\">", {}},
      {"empty text", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::remove(shared_->LogFileName().c_str());
    EXPECT_EQ(Handle(k.text), "");
    std::vector<std::string> expected{"收到消息: "};
    size_t start = 0;
    for (;;) {  // the request itself may span lines
      const size_t nl = k.text.find("\r\n", start);
      // When nl is npos the substring runs to the end, so the last line, or the whole text, is
      // pushed.
      expected.push_back(k.text.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 2;
    }
    expected.insert(expected.end(), k.log.begin(), k.log.end());
    EXPECT_EQ(Log(), expected);
  }
  // None of these requests reached the driver or wrote a room or record row.
  EXPECT_TRUE(driver_.Issues().empty());
  EXPECT_TRUE(Rooms().empty());
  EXPECT_TRUE(Records().empty());
}

// Documents that are not well-formed XML, most of which a lenient reader took
// for requests: each gets no answer and leaves only the received-message entry.
TEST_F(DoorlockHandlerTest, NotWellFormedRequestsGetNoAnswer) {
  const std::pair<const char*, std::string> cases[] = {
      {"two root elements", "<R type=\"ReadCard\"/><R/>"},
      {"text after the root", "<R type=\"ReadCard\"/>text"},
      {"duplicate attribute", "<R type=\"ReadCard\" type=\"ReadCard\"/>"},
      {"lone ampersand", "<R type=\"ReadCard\">A & B</R>"},
      {"]]> in text", "<R type=\"ReadCard\">a]]>b</R>"},
      {"control character", "<R type=\"ReadCard\">a\x01z</R>"},
      {"U+FFFF in text", "<R type=\"ReadCard\">\xEF\xBF\xBF</R>"},
      {"undefined entity", "<R type=\"ReadCard\">&foo;</R>"},
      {"reference to character zero", "<R type=\"ReadCard\">&#0;</R>"},
      {"reference to a control character", "<R type=\"ReadCard\">&#x1;</R>"},
      {"-- inside a comment", "<R type=\"ReadCard\"><!-- a -- b --></R>"},
      {"declaration after blanks", " <?xml version=\"1.0\"?><R type=\"ReadCard\"/>"},
      {"declaration after the root", "<R type=\"ReadCard\"/><?xml version=\"1.0\"?>"},
      {"mismatched tags", "<R type=\"ReadCard\"><a></b></R>"},
      {"< in an attribute value", "<R type=\"ReadCard\" note=\"a<b\"/>"},
      {"unquoted attribute value", "<R type=ReadCard/>"},
      {"attribute without value", "<R type=\"ReadCard\" flag/>"},
      {"name starting with a digit", "<R type=\"ReadCard\"><1a/></R>"},
      {"document type with an entity", "<!DOCTYPE R [<!ENTITY e \"x\">]><R type=\"ReadCard\">&e;</R>"},
      {"document type naming a file", "<!DOCTYPE R SYSTEM \"file:///etc/passwd\"><R type=\"ReadCard\"/>"},
  };
  // Each text is on one line, so the log holds just the received entry and the text itself.
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::remove(shared_->LogFileName().c_str());
    EXPECT_EQ(Handle(text), "");
    EXPECT_EQ(Log(), (std::vector<std::string>{"收到消息: ", text}));
  }
}

// A character reference naming no XML character, or an undefined entity, must
// not turn into text that is not UTF-8, cut a field short or pass as literal text.
TEST_F(DoorlockHandlerTest, ReferencesToNoXmlCharacterIssueNothing) {
  // Covers code points above U+10FFFF, zero, surrogates, control characters, U+FFFE and an unknown
  // entity, each given as the guest name.
  for (const char* guest : {"&#1114112;", "&#0;", "A&#0;B", "&#xD800;", "&#xDFFF;", "&foo;", "&#x1F;", "&#xFFFE;"}) {
    EXPECT_EQ(Handle(IssueRequest("01", "0", "2008-05-01", "14:00:00", guest)), "") << guest;
  }
  // Refused before the driver, so no record is written either.
  EXPECT_TRUE(driver_.Issues().empty());
  EXPECT_TRUE(Records().empty());
}

// Requests as a PMS may write them: references, CDATA, a byte order mark, the
// declaration, comments, processing instructions, pretty-printing, either quote.
TEST_F(DoorlockHandlerTest, WellFormedPmsRequestsAreRead) {
  const std::string fields =
      "<RegisterId>R1001</RegisterId><RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode>"
      "<RoomNo>01</RoomNo>";
  const std::string times =
      "<CheckInDate>2008-05-01</CheckInDate><CheckInTime>14:00:00</CheckInTime><CheckOutDate>2008-05-03"
      "</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>";
  const std::pair<std::string, std::string> cases[] = {  // request, guest name the driver receives
      {IssueRequest("01", "0", "2008-05-01", "14:00:00", "&#x4E2D;&#22269;&#x1F600;"), "中国\xF0\x9F\x98\x80"},
      {IssueRequest("01", "0", "2008-05-01", "14:00:00", "&amp;&lt;&gt;&quot;&apos;"), "&<>\"'"},
      {IssueRequest("01", "0", "2008-05-01", "14:00:00", "<![CDATA[A & <B>]]>"), "A & <B>"},
      {IssueRequest("01", "0", "2008-05-01", "14:00:00", " 张 三 "), " 张 三 "},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='GBK'?>\r\n<!-- PMS 3.2 -->\r\n<DoorRequest type='IssueCard'>\r\n"
       "  <RequestID/>\r\n  <?pms trace?>\r\n  " +
           fields + "\r\n  <GuestName>张三</GuestName>\r\n  <!-- times -->\r\n  " + times +
           "\r\n</DoorRequest>\r\n<!-- end -->\r\n",
       "张三"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DoorRequest\ttype = \"IssueCard\" "
       "xmlns:p=\"urn:pms\"><p:RequestID>17</p:RequestID>" +
           fields + "<GuestName>Ann\r\nLee</GuestName>" + times + "</DoorRequest>",
       "Ann\nLee"},
  };
  for (const auto& [text, guest] : cases) {
    SCOPED_TRACE(text);
    const size_t before = driver_.Issues().size();
    // Each case gives the same answer, because every field except the guest name matches
    // IssueRequest.
    EXPECT_EQ(Handle(text), Answer("200", "发卡成功", 305419896));
    ASSERT_EQ(driver_.Issues().size(), before + 1);
    EXPECT_EQ(driver_.Issues().back().GuestName, guest);
  }
}

TEST_F(DoorlockHandlerTest, ReadAndEraseAnswers) {
  // A ReadCard answer carries the driver's card number, and any child elements are ignored.
  EXPECT_EQ(Handle("<R type=\"ReadCard\"><ignored/></R>"), Answer("200", "读卡成功", 305419896));
  // The EraseCard messages end with a space and carry card 0; the log entries checked below have
  // no space.
  EXPECT_EQ(Handle("<R type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", 0));
  driver_.Succeed = false;
  // Failed reads and erases both answer 500 with card 0.
  EXPECT_EQ(Handle("<R type=\"ReadCard\"/>"), Answer("500", "读卡失败", 0));
  EXPECT_EQ(Handle("<R type=\"EraseCard\"/>"), Answer("500", "注销卡失败 ", 0));
  const auto log = Log();
  for (const char* entry : {"读卡成功，卡号为：305419896", "注销卡成功", "读卡失败", "注销卡失败"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), entry), log.end()) << entry;
  }
}

TEST_F(DoorlockHandlerTest, FailedIssueRecordsWhatTheDriverLeft) {
  driver_.Succeed = false;
  driver_.WriteCardOnFailure = true;
  // A refused issue still answers with the card number the driver left.
  EXPECT_EQ(Handle(IssueRequest()), Answer("500", "发卡失败", 305419896));
  EXPECT_EQ(Records()[0].substr(0, 15), "R1001|305419896");
  // The record keeps the driver's card number even though the issue failed.
  EXPECT_TRUE(Rooms().empty());  // a refused new card never becomes the room's time
}

TEST_F(DoorlockHandlerTest, WithoutDriverEveryOperationFails) {
  // With no driver set, every operation fails at once.
  shared_->Encoder().SetDoorlock(nullptr);
  EXPECT_EQ(Handle(IssueRequest()), Answer("500", "发卡失败", 0));
  EXPECT_EQ(Handle("<R type=\"ReadCard\"/>"), Answer("500", "读卡失败", 0));
  EXPECT_EQ(Handle("<R type=\"EraseCard\"/>"), Answer("500", "注销卡失败 ", 0));
  // Only the issue writes a record, with card 0. Reads and erases write none.
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, 22), "R1001|0|000101|1|2008-");
}

TEST(DoorlockResponseTest, NegativeCardNumberAndEmptyRequestId) {
  // ToXml alone gives no NUL terminator; Answer adds the NUL that appears in the written bytes.
  TResponse r;
  r.ResultCode = "200";
  r.ResultMessage = "读卡成功";
  // A negative number is printed with its sign, and an unset RequestID gives an empty element.
  r.CardNo = -42;
  EXPECT_EQ(r.ToXml(),
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
            "<CardNo>-42</CardNo></DoorResponse>");
}

}  // namespace
}  // namespace orv
