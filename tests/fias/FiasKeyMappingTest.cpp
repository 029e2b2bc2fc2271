// How key records become interface requests and answers become key answers,
// and FiasLink.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fias/FiasKeyMappingUnit.h"
#include "fias/FiasSettingsUnit.h"
#include "support/TestSupport.h"

namespace orv::fias {
namespace {

// Two encoders keyed "1" and "02", and one room mapping from "A-12" to 010203; the code page
// defaults to UTF-8.
TFiasSettings Settings(TFiasCodePage::TKind codePage = TFiasCodePage::TKind::Utf8) {
  TFiasSettings s;
  s.CodePage = TFiasCodePage(codePage);
  s.Encoders["1"] = {"127.0.0.1", 8886};
  s.Encoders["02"] = {"127.0.0.1", 8887};
  s.Rooms["A-12"] = "010203";
  return s;
}

// Parse is dereferenced unchecked, so every text given here must be a valid record; its warnings
// are ignored.
TFiasRecord Record(const std::string& text) {
  std::vector<std::string> warnings;
  return *TFiasRecord::Parse(text, warnings);
}

TDateTime At(int y, int mo, int d, int h, int mi) { return *TDateTime::FromParts({y, mo, d, h, mi, 0, 0}); }

// MapIssue returns no refusal on success and fills card. DA 261213 with TI 101500 gives check-in
// 2026-12-13 10:15:00, and GD 261215 with DT 11:30 gives the check-out. Room "101" becomes 000101,
// and key type D is expected to mark a copy.
TEST(FiasKeyMapping, KeyRequestBecomesAnIssueCard) {
  const TFiasSettings s = Settings();
  const TFiasKeyMapping mapping(s);
  tools::TIssueCard card;
  // With DA/TI and DT.
  ASSERT_FALSE(mapping.MapIssue(Record("KR|KC1|KTD|RN101|G#123|GN张三|DA261213|TI101500|GD261215|DT11:30|"),
                                At(2026, 1, 1, 0, 0), card));
  EXPECT_EQ(card.RoomBuildingCode + card.RoomFloorCode + card.RoomNo, "000101");
  EXPECT_EQ(card.RegisterId, "123");
  EXPECT_EQ(card.GuestName, "张三");
  EXPECT_EQ(card.CheckIn, "2026-12-13 10:15:00");
  EXPECT_EQ(card.CheckOut, "2026-12-15 11:30:00");
  EXPECT_TRUE(card.IsCopy);
  // Without: now, and the departure time of the settings; a mapped room.
  ASSERT_FALSE(mapping.MapIssue(Record("KR|KC02|KTN|RNA-12|GD261215|"), At(2026, 12, 13, 9, 5), card));
  EXPECT_EQ(card.RoomBuildingCode + "/" + card.RoomFloorCode + "/" + card.RoomNo, "01/02/03");
  EXPECT_EQ(card.CheckIn, "2026-12-13 09:05:00");
  EXPECT_EQ(card.CheckOut, "2026-12-15 12:00:00");
  EXPECT_FALSE(card.IsCopy);
}

TEST(FiasKeyMapping, RequestsThatCannotBeCarriedOutAreRefused) {
  const TFiasSettings s = Settings();
  const TFiasKeyMapping mapping(s);
  // Each record differs from a valid request in one field. Each must be refused with status UR and
  // the listed text: unknown encoder, unsupported or invalid key type, an unusable or unmapped
  // room, a missing or invalid departure, a bad request date, an undecodable name, or an over-long
  // WS.
  const struct {
    const char* Record;
    const char* Text;
  } cases[] = {
      {"KR|KC9|KTN|RN101|GD261215|", "无此发卡器: 9"},
      {"KR|KC1|KTO|RN101|GD261215|", "不支持一次性卡"},
      {"KR|KC1|KTX|RN101|GD261215|", "钥匙类型无效: X"},
      {"KR|KC1|KTN|RN1234567|GD261215|", "房号无对应门锁房间: 1234567"},
      {"KR|KC1|KTN|RNB-1|GD261215|", "房号无对应门锁房间: B-1"},
      {"KR|KC1|KTN|RN101|", "缺少离店日期 GD"},
      {"KR|KC1|KTN|RN101|GD261332|", "离店日期无效: 261332"},
      {"KR|KC1|KTN|RN101|GD261215|DT25:00|", "离店时间无效: 25:00"},
      {"KR|KC1|KTN|RN101|GD261215|DA261313|", "请求日期时间无效"},
      {"KR|KC1|KTN|RN101|GD261215|GN\xD5\xC5|", "姓名无法按 UTF-8 解码"},
      {"KR|KC1|KTN|RN101|GD261215|WS12345678901234567|", "字段过长: WS"},
  };
  for (const auto& c : cases) {
    tools::TIssueCard card;
    const auto refusal = mapping.MapIssue(Record(c.Record), Now(), card);
    ASSERT_TRUE(refusal) << c.Record;
    EXPECT_EQ(refusal->Status, "UR") << c.Record;
    EXPECT_EQ(refusal->ClearText, c.Text) << c.Record;
  }
}

TEST(FiasKeyMapping, AGbkNameIsDecoded) {
  const TFiasSettings s = Settings(TFiasCodePage::TKind::Gbk);
  const TFiasKeyMapping mapping(s);
  tools::TIssueCard card;
  ASSERT_FALSE(mapping.MapIssue(Record("KR|KC1|KTN|RN101|GD261215|GN\xD5\xC5\xC8\xFD|"), Now(), card));
  EXPECT_EQ(card.GuestName, "张三");
}

// Only an answered response with code 200 gives OK and its card number. Code 500, a truncated
// response and each transport failure give RY with card 0 and a text naming the cause.
TEST(FiasKeyMapping, InterfaceAnswersBecomeStatuses) {
  using TStatus = tools::TExchange::TStatus;
  const struct {
    TStatus Status;
    const char* Answer;
    const char* As;
    const char* Ct;
    int64_t CardNo;
  } cases[] = {
      {TStatus::Answered,
       "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
       "<CardNo>305419896</CardNo></DoorResponse>",
       "OK", "发卡成功", 305419896},
      {TStatus::Answered,
       "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>发卡失败</ResultMessage>"
       "<CardNo>0</CardNo></DoorResponse>",
       "RY", "发卡失败", 0},
      {TStatus::Answered, "<DoorResponse>", "RY", "门锁接口应答无效", 0},
      {TStatus::ConnectFailed, "", "RY", "门锁接口无法连接", 0},
      {TStatus::TimedOut, "", "RY", "门锁接口应答超时", 0},
      {TStatus::NoAnswer, "", "RY", "门锁接口未应答", 0},
  };
  for (const auto& c : cases) {
    tools::TExchange exchange;
    exchange.Status = c.Status;
    exchange.Answer = c.Answer;
    const TInterfaceResult r = TFiasKeyMapping::ReadInterfaceAnswer(exchange);
    EXPECT_EQ(r.Status, c.As) << c.Answer;
    EXPECT_EQ(r.ClearText, c.Ct) << c.Answer;
    EXPECT_EQ(r.CardNo, c.CardNo) << c.Answer;
  }
}

TEST(FiasKeyMapping, KeyAnswerEchoesTheRequestAndCutsItsText) {
  const TFiasSettings s = Settings(TFiasCodePage::TKind::Gbk);
  const TFiasKeyMapping mapping(s);
  const TFiasRecord request = Record("KR|WS9|KC1|RN2781|KTD|GD000105|G#12345|DA261213|TI101500|");
  // The answer starts with AS and CT, echoes KC, WS, G#, DA and TI from the request, and adds $2
  // with the card number; RN, KT and GD are not echoed.
  EXPECT_EQ(mapping.KeyAnswer(request, "OK", "ok", 77).ToText(), "KA|ASOK|CTok|KC1|WS9|G#12345|DA261213|TI101500|$277|");
  // The text is 30 ASCII bytes followed by eight two-byte GBK characters. The cut keeps 40 bytes,
  // that is 30 plus five whole characters, and converting the result back to UTF-8 shows that no
  // character was split.
  const TFiasRecord cut = mapping.KeyAnswer(request, "RY", std::string(30, 'x') + "发卡失败发卡失败");
  const std::string ct = cut.Value("CT");
  EXPECT_EQ(ct.size(), 40u);  // 30 + 5 characters of two bytes
  EXPECT_TRUE(s.CodePage.ToUtf8(ct));
  // A read answer stamps DA/TI from the given time, echoes KC and WS, and puts the card number
  // both in the clear text and in $2.
  const TFiasRecord read = mapping.ReadAnswer(Record("KZ|KC1|WSFO|"), "OK", "读卡成功", 305419896,
                                              At(2026, 12, 13, 10, 15));
  EXPECT_EQ(read.ToText(), "KZ|DA261213|TI101500|KC1|WSFO|ASOK|CT" + s.CodePage.FromUtf8("读卡成功 卡号 305419896") +
                               "|$2305419896|");
}

// Unusable values are reported and replaced by defaults: PmsPort 70000 leaves 5010, and
// AnswerSeconds 0 becomes 10. Two encoder lines and the room 99 line are dropped, five problems in
// all. Trailing ";" comments and the spaces before them are removed from values.
TEST(FiasSettings, ReadsTheFileAndNamesWhatItCannotUse) {
  test::TTempFolder folder;
  test::WriteFile(folder.File("FiasLink.ini"),
                  "[FiasLink]\r\nPmsHost=10.0.0.5      ; the PMS\r\nPmsPort=70000\r\nCodePage=gbk\r\n"
                  "DepartureTime=11:30 ; noon-ish\r\nAnswerSeconds=0\r\n"
                  "[Encoders]\r\n1=127.0.0.1:8886 ; desk 1\r\n2=nohostport\r\n123456789=127.0.0.1:1\r\n"
                  "[Rooms]\r\n2781=002781\r\n99=12\r\n");
  std::vector<std::string> problems;
  const TFiasSettings s = TFiasSettings::Load(folder.File("FiasLink.ini"), problems);
  EXPECT_EQ(s.PmsHost, "10.0.0.5");
  EXPECT_EQ(s.PmsPort, 5010);
  EXPECT_EQ(s.CodePage.Kind(), TFiasCodePage::TKind::Gbk);
  EXPECT_EQ(s.DepartureHour, 11);
  EXPECT_EQ(s.DepartureMinute, 30);
  EXPECT_EQ(s.AnswerSeconds, 10);
  ASSERT_EQ(s.Encoders.size(), 1u);
  EXPECT_EQ(s.Encoders.at("1").Port, 8886);
  ASSERT_EQ(s.Rooms.size(), 1u);
  EXPECT_EQ(problems.size(), 5u);  // PmsPort, AnswerSeconds, two [Encoders] lines, one [Rooms] line
  problems.clear();
  // A missing file is not a problem: it yields the defaults, with no encoders, and reports
  // nothing.
  const TFiasSettings none = TFiasSettings::Load(folder.File("missing.ini"), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(none.Encoders.empty());
}

}  // namespace
}  // namespace orv::fias
