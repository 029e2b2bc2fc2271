// The vendor driver against the simulated encoder library.
#include "driver/OrvDoorlockUnit.h"

#include <algorithm>

#include "EncoderSimFixture.h"
#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "driver/OptionUnit.h"
#include "host/SharedObjectsOwnerUnit.h"

namespace orv::test {
namespace {

// Builds a date-time from its parts. The result is dereferenced unchecked, so every date passed
// here must be one FromParts accepts.
TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return *TDateTime::FromParts({y, mo, d, h, mi, s, 0});
}

// The fixture joins the encoder simulator fixture, a shared-objects owner rooted in the same
// folder, and a driver bound to that owner's Option. Option changes made in a test therefore reach
// the driver on its next call. Declaration order matters: shared_ is built first, option_ refers
// into it, and driver_ takes option_.
class OrvDoorlockTest : public TEncoderSimFixture {
 protected:
  // The daily log is read through the shared LogFile's name, with time stamps removed so that
  // lines compare as plain text.
  std::vector<std::string> DailyLog() const { return LogLinesWithoutStamps(shared_.Objects().LogFile.FileName()); }
  std::string LastDailyLine() const {
    auto lines = DailyLog();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines.empty() ? std::string() : lines.back();
  }
  // Issues one fixed room, with both start times equal and both end times equal. copy chooses the
  // copy path, and cardNo receives the number only when the call succeeds.
  bool Issue(bool copy, int64_t& cardNo) {
    return driver_.IssueCard("R1", "00", "01", "01", "张三", At(2008, 3, 5, 14, 30, 59), At(2008, 3, 5, 14, 30, 59),
                             At(2008, 3, 7, 12, 0), At(2008, 3, 7, 12, 0), copy, cardNo);
  }
  // FailStatus makes the simulator answer the following calls with this status, which the driver
  // turns into its failure line.
  void SetFailStatus(const std::string& status) { SetEncoder("FailStatus", status); }

  TSharedObjectsOwner shared_{folder_.Path()};
  TOption& option_ = shared_.Objects().Option;
  TOrvDoorlock driver_{option_};
};

// GetErrorMessage must match the status text exactly and case-sensitively. The message starts as
// "stale", so a call that left it unset would fail. Some expected messages end in a space, and the
// test keeps that space.
TEST_F(OrvDoorlockTest, ErrorMessageTableMatchesExactly) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"8010000C", "没有检测到IC卡"}, {"80100069", "卡被移去"},   {"81100002", "卡已损坏"},
      {"8010002E", "找不到发卡机"},   {"FFFF0001", "卡型错误"},   {"FFFF0002", "卡被更换"},
      {"FFFF0003", "空白卡"},         {"FFFF0004", "非法卡"},     {"FFFF0005", "集团卡"},
      {"FFFF0006", "集团空白卡"},     {"FFFF0007", "不是空白卡"}, {"FFFF0008", "打开串口错误"},
      {"FFFF0009", "串口通信错误 "},  {"FFFF000A", "密码错误"},   {"FFFF1001", "没有调用初始化函数"},
      {"FFFF1002", "指定的客人不存在"}, {"FFFF1003", "卡信息不存在 "}, {"FFFF1004", "不是客人卡"},
      {"FFFF1005", "错误的房号 "},    {"FFFF1006", "错误的通道"}, {"FFFF3000", "执行SQL错误"},
      {"FFFF3001", "连接SQL错误"},    {"FFFF3002", "系统参数不存在"},
      // Exact and case-sensitive: anything else is unrecognised.
      {"8010000c", "未知错误"},       {"0x8010000C", "未知错误"}, {"00000005", "未知错误"},
      {"", "未知错误"},
  };
  for (const Case& c : cases) {
    std::string message = "stale";
    driver_.GetErrorMessage(c.code, message);
    EXPECT_EQ(c.message, message) << c.code;
  }
}

// The status is printed as eight upper-case hex digits with leading zeros. A negative value shows
// its two's-complement bits, so -1 becomes FFFFFFFF.
TEST_F(OrvDoorlockTest, StatusIsWrittenAsEightUpperCaseHexDigits) {
  EXPECT_EQ("00000005", TOrvDoorlock::StatusText(5));
  EXPECT_EQ("8010000C", TOrvDoorlock::StatusText(static_cast<int32_t>(0x8010000C)));
  EXPECT_EQ("FFFFFFFF", TOrvDoorlock::StatusText(-1));
}

// Each operation's failure line, with the status coming back from the library.
TEST_F(OrvDoorlockTest, FailuresLogTheirPrefixAndMessageAndReturnFalse) {
  // Connect must succeed first; otherwise every call would fail with the not-initialised status
  // instead of the status the test sets.
  ASSERT_TRUE(driver_.Connect());
  struct Case {
    const char* status;
    const char* operation;
    const char* line;
  };
  // Each expected line is the operation's prefix followed by the message for the status. "5" is
  // not in the table, so connect reports the unknown-error text. A copy uses the same prefix as a
  // new card.
  const Case cases[] = {
      {"8010002E", "issue", "发卡失败:找不到发卡机"},
      {"5", "connect", "连接门锁软件失败: 未知错误"},
      {"8010000C", "read", "读卡失败:没有检测到IC卡"},
      {"FFFF0009", "erase", "注销卡失败:串口通信错误 "},
      {"FFFF1003", "copy", "发卡失败:卡信息不存在 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    SetFailStatus(c.status);
    int64_t cardNo = 0;
    const std::string op = c.operation;
    // Any operation name other than the four tested here falls through to EraseCard.
    const bool ok = op == "connect" ? driver_.Connect()
                    : op == "issue" ? Issue(false, cardNo)
                    : op == "copy"  ? Issue(true, cardNo)
                    : op == "read"  ? driver_.ReadCard(cardNo)
                                    : driver_.EraseCard();
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.line, LastDailyLine());
  }
}

TEST_F(OrvDoorlockTest, ConnectPassesTheOptionsAndLogsSuccess) {
  ASSERT_TRUE(driver_.Connect());
  EXPECT_EQ("连接门锁软件成功", LastDailyLine());
  // StartSession receives the software number, the server text, "Sys" and the database flag; with
  // the defaults these are 1, the default path and 0.
  EXPECT_EQ(R"x(StartSession(1, "C:\\Program Files\\ORVANE\\MHA V8.0", "Sys", 0) = 00000000)x", LastSimLine());

  option_.SetSoftwareName("THS");
  option_.SetDBFlagName("MSSQL");
  option_.SetServer("(local)");
  // After the three setters, the same driver passes 2, "(local)" and 1 without being rebuilt.
  ASSERT_TRUE(driver_.Connect());
  EXPECT_EQ(R"x(StartSession(2, "(local)", "Sys", 1) = 00000000)x", LastSimLine());
}

TEST_F(OrvDoorlockTest, IssueCardPassesRoomNoValidityAndOptionsToNewKey) {
  ASSERT_TRUE(driver_.Connect());
  int64_t cardNo = 0;
  // StartTime2 and EndTime2 differ here: only StartTime and EndTime count,
  // and the seconds are dropped.
  ASSERT_TRUE(driver_.IssueCard("", "00", "01", "01", "张三", At(2008, 3, 5, 14, 30, 59), At(2009, 1, 1, 0, 0),
                                At(2008, 3, 7, 12, 0), At(2009, 2, 2, 0, 0), false, cardNo));
  // The simulator's first card number here is 1 and the next is 2.
  EXPECT_EQ(1, cardNo);
  EXPECT_EQ("发卡成功,卡号为:1", LastDailyLine());
  // The validity text joins start and end, each as yyyyMMddHHmm. 2008-03-05 14:30:59 gives
  // 200803051430 and 2008-03-07 12:00 gives 200803071200, 24 digits in all. The empty first
  // argument of IssueCard does not appear in the call.
  EXPECT_EQ(R"x(NewKey(0, "01", "", "", "200803051430200803071200", "张三", 0, 0, 1, &CardNo) = 00000000 CardNo=1)x",
            LastSimLine());
  EXPECT_EQ("01", Card("Room"));

  // Changed options apply from the next call, passed through unparsed.
  option_.SetPortName("COM7");
  // CommonDoor and LiftFloor reach NewKey as the raw comma-separated texts, and COM7 becomes port
  // 7.
  option_.SetCommonDoor("001,002,003");
  option_.SetLiftFloor("0001,0002");
  ASSERT_TRUE(Issue(false, cardNo));
  EXPECT_EQ(2, cardNo);
  EXPECT_EQ(R"x(NewKey(7, "01", "001,002,003", "0001,0002", "200803051430200803071200", "张三", 0, 0, 1, &CardNo) = 00000000 CardNo=2)x",
            LastSimLine());
  EXPECT_EQ("7", Card("Port"));
}

TEST_F(OrvDoorlockTest, CopyGoesToDupKeyWithTheSameArguments) {
  ASSERT_TRUE(driver_.Connect());
  int64_t cardNo = 0;
  ASSERT_TRUE(Issue(true, cardNo));
  EXPECT_EQ("1", Card("Copy"));
  ASSERT_TRUE(Issue(false, cardNo));
  EXPECT_EQ("0", Card("Copy"));

  // The simulator journal holds one line per library call: here Connect, the copy and the new
  // card.
  const auto log = SimLog();
  ASSERT_EQ(3u, log.size());  // StartSession, DupKey, NewKey
  const std::string dup = log[1], fresh = log[2];
  ASSERT_EQ(0u, dup.rfind("DupKey(", 0)) << dup;
  ASSERT_EQ(0u, fresh.rfind("NewKey(", 0)) << fresh;
  // Same arguments; only the card number handed out differs.
  EXPECT_EQ(dup.substr(6, dup.find(" = ") - 6), fresh.substr(6, fresh.find(" = ") - 6));
}

TEST_F(OrvDoorlockTest, ValidityTextDropsSeconds) {
  struct Case {
    TDateTime start, end;
    const char* text;
  };
  // The second case crosses a year end. Seconds are dropped, not rounded, so 23:59:59 stays 2359
  // and 00:00:01 becomes 0000.
  const Case cases[] = {
      {At(2008, 3, 5, 14, 30, 59), At(2008, 3, 7, 12, 0), "200803051430200803071200"},
      {At(2008, 12, 31, 23, 59, 59), At(2009, 1, 1, 0, 0, 1), "200812312359200901010000"},
      {At(2008, 3, 5, 13, 55), At(2008, 3, 5, 13, 55), "200803051355200803051355"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, TOrvDoorlock::ValidityText(c.start, c.end));
}

TEST_F(OrvDoorlockTest, ReadCardReturnsAndLogsTheNumber) {
  ASSERT_TRUE(driver_.Connect());
  // CardNo sets the number the simulated card holds, which the read must return.
  SetEncoder("CardNo", "42");
  int64_t cardNo = 0;
  ASSERT_TRUE(driver_.ReadCard(cardNo));
  EXPECT_EQ(42, cardNo);
  EXPECT_EQ("读卡成功,卡号为:42", LastDailyLine());
}

TEST_F(OrvDoorlockTest, EraseCardBlanksTheCard) {
  ASSERT_TRUE(driver_.Connect());
  SetEncoder("CardNo", "42");
  // The erase blanks the card, so the read that follows fails and logs the blank-card message.
  ASSERT_TRUE(driver_.EraseCard());
  EXPECT_EQ("注销卡成功", LastDailyLine());
  EXPECT_EQ("EraseKeyCard(0, 0) = 00000000", LastSimLine());
  int64_t cardNo = 0;
  EXPECT_FALSE(driver_.ReadCard(cardNo));
  EXPECT_EQ("读卡失败:空白卡", LastDailyLine());
}

TEST_F(OrvDoorlockTest, CardNoIsUntouchedOnFailure) {
  // 777 is a marker value: a failing issue or read must leave the out-parameter as it was.
  int64_t cardNo = 777;
  // Before any Connect the library answers that it was not initialised.
  EXPECT_FALSE(Issue(false, cardNo));
  EXPECT_EQ("发卡失败:没有调用初始化函数", LastDailyLine());
  EXPECT_FALSE(driver_.ReadCard(cardNo));
  EXPECT_EQ(777, cardNo);

  ASSERT_TRUE(driver_.Connect());
  // With a session open, the failure comes from the forced status instead, and the number must
  // still stay untouched.
  SetEncoder("FailStatus", "81100002");
  EXPECT_FALSE(Issue(true, cardNo));
  EXPECT_FALSE(driver_.ReadCard(cardNo));
  EXPECT_EQ(777, cardNo);
}

TEST_F(OrvDoorlockTest, DisconnectIsTrueEvenWhenEndSessionFails) {
  const size_t before = DailyLog().size();
  // Disconnect reports true whatever EndSession returns, but keeps the failure text in
  // LastMessage; a successful end clears that text.
  EXPECT_TRUE(driver_.Disconnect());  // no session: EndSession reports an error
  EXPECT_EQ("EndSession() = FFFF1001", LastSimLine());
  EXPECT_FALSE(driver_.LastMessage().empty());  // the test window tells the operator
  ASSERT_TRUE(driver_.Connect());
  EXPECT_TRUE(driver_.Disconnect());
  EXPECT_EQ("EndSession() = 00000000", LastSimLine());
  EXPECT_EQ(driver_.LastMessage(), "");
  // Exactly one new daily line, the one from Connect, shows that Disconnect writes none in either
  // case.
  EXPECT_EQ(before + 1, DailyLog().size());  // only the connect line: Disconnect logs nothing
}

TEST_F(OrvDoorlockTest, ShowOptionsRunsTheInstalledOpener) {
  // An opener can be installed later or given to the constructor, and each driver runs only its
  // own opener.
  driver_.ShowOptions();  // nothing installed: nothing happens
  int opened = 0;
  driver_.SetShowOptions([&opened] { ++opened; });
  driver_.ShowOptions();
  EXPECT_EQ(1, opened);
  TOrvDoorlock other(option_, [&opened] { opened += 10; });
  other.ShowOptions();
  EXPECT_EQ(11, opened);
}

}  // namespace
}  // namespace orv::test
