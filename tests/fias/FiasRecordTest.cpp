// The FIAS record, its framing and the PMS's code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fias/FiasCodePageUnit.h"
#include "fias/FiasFramerUnit.h"
#include "fias/FiasRecordUnit.h"

namespace orv::fias {
namespace {

using TKind = TFiasFramer::TPiece::TKind;

std::vector<TFiasFramer::TPiece> FeedAll(TFiasFramer& framer, const std::vector<std::string>& reads) {
  std::vector<TFiasFramer::TPiece> out;
  for (const std::string& r : reads) framer.Feed(r, out);
  return out;
}

TEST(FiasFramer, SeveralRecordsInOneReadAndOneSplitOverManyReads) {
  TFiasFramer framer;
  auto out = FeedAll(framer, {"\x02LS|DA261213|\x03\x02LA|\x03\x02KR|KC1|"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Bytes, "LS|DA261213|");
  EXPECT_EQ(out[1].Bytes, "LA|");
  // The third record arrives byte by byte.
  std::vector<std::string> bytes;
  for (const char c : std::string("KTN|RN101|\x03")) bytes.emplace_back(1, c);
  out = FeedAll(framer, bytes);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Kind, TKind::Record);
  EXPECT_EQ(out[0].Bytes, "KR|KC1|KTN|RN101|");
}

TEST(FiasFramer, BadFramingIsReportedAndTheStreamGoesOn) {
  TFiasFramer framer(64);
  const auto out = FeedAll(framer, {"KR|KC1|\r\n",                      // no framing at all
                                    "\x02KR|KC1|\x02LA|\x03",           // a record cut off by the next STX
                                    "\x02" + std::string(100, 'A'),     // beyond the limit
                                    std::string(5000, 'B') + "\x03\x02LS|\x03"});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].Kind, TKind::Stray);
  EXPECT_EQ(out[0].Bytes, "KR|KC1|\r\n");
  EXPECT_EQ(out[1].Kind, TKind::Unfinished);
  EXPECT_EQ(out[2].Kind, TKind::Record);
  EXPECT_EQ(out[2].Bytes, "LA|");
  EXPECT_EQ(out[3].Kind, TKind::TooLong);
  EXPECT_LE(out[3].Bytes.size(), TFiasFramer::kShownBytes);
  EXPECT_EQ(out[4].Bytes, "LS|");  // the oversized record's rest was dropped, the next one is whole
}

TEST(FiasRecord, ParsesFieldsAndSaysWhatItLeftOut) {
  std::vector<std::string> warnings;
  const auto r = TFiasRecord::Parse("KR|KC1|KTN|RN|GNA\x01" "B|KC2|X||G#123", warnings);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Type, "KR");
  EXPECT_EQ(r->Value("KC"), "1");  // the first of a field given twice
  EXPECT_TRUE(r->Has("RN"));
  EXPECT_EQ(r->Value("RN"), "");
  EXPECT_EQ(r->Value("GN"), "AB");
  EXPECT_EQ(r->Value("G#"), "123");  // the last field without its "|"
  EXPECT_EQ(warnings.size(), 4u);    // control byte, duplicate, short piece, missing "|"
  for (const char* bad : {"", "K", "KR", "K1|", "KRKC1|", "\x01R|"}) {
    warnings.clear();
    EXPECT_FALSE(TFiasRecord::Parse(bad, warnings)) << bad;
  }
}

TEST(FiasRecord, ValuesCannotEndAFieldOrARecord) {
  TFiasRecord r("KA");
  r.Add("AS", "OK").Add("CT", "a|b\x03" "c\x02\x7F").Add("$2", "");
  EXPECT_EQ(r.ToText(), "KA|ASOK|CTa b c  |$2|");
  EXPECT_EQ(FrameRecord(r), "\x02KA|ASOK|CTa b c  |$2|\x03");
}

TEST(FiasCodePage, GbkAndUtf8BothWays) {
  const TFiasCodePage gbk(TFiasCodePage::TKind::Gbk), utf8;
  EXPECT_EQ(gbk.FromUtf8("张三"), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(gbk.ToUtf8("\xD5\xC5\xC8\xFD"), "张三");
  EXPECT_EQ(gbk.FromUtf8("A\xF0\x9F\x98\x80" "B"), "A?B");  // a character GBK lacks
  EXPECT_FALSE(gbk.ToUtf8("\xD5"));                          // a lead byte without its trail
  EXPECT_FALSE(utf8.ToUtf8("\xD5\xC5"));                     // GBK is no UTF-8
  EXPECT_EQ(utf8.ToUtf8("张三"), "张三");
  EXPECT_EQ(TFiasCodePage::FromName(" gbk ")->Kind(), TFiasCodePage::TKind::Gbk);
  EXPECT_EQ(TFiasCodePage::FromName("utf8")->Kind(), TFiasCodePage::TKind::Utf8);
  EXPECT_FALSE(TFiasCodePage::FromName("latin1"));
}

TEST(FiasCodePage, CutsAtACharacterBoundary) {
  const TFiasCodePage gbk(TFiasCodePage::TKind::Gbk), utf8;
  const std::string chinese = "发卡失败发卡失败发卡失败发卡失败发卡失败发卡失败";  // 24 characters
  const std::string u = utf8.CutAt(chinese, 40);
  EXPECT_EQ(u.size(), 39u);  // 13 characters of three bytes
  EXPECT_TRUE(utf8.ToUtf8(u));
  const std::string g = gbk.CutAt(gbk.FromUtf8("A" + chinese), 40);
  EXPECT_EQ(g.size(), 39u);  // "A" and 19 characters of two bytes
  EXPECT_TRUE(gbk.ToUtf8(g));
  EXPECT_EQ(utf8.CutAt("short", 40), "short");
}

}  // namespace
}  // namespace orv::fias
