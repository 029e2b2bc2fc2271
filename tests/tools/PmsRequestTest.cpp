// Building door-lock requests and reading answers, without a network.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <vector>

#include "PmsRequestUnit.h"

namespace orv::tools {
namespace {

// Each case pairs a typed date-time with the parts SplitDateTime must return. One-digit fields
// gain a leading zero, missing seconds become ":00", and spaces around or between the parts are
// ignored. The last two cases cover leap days in 2008 and 2000.
TEST(PmsRequest, SplitsAndNormalisesDateTimes) {
  const struct {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {
      {"2008-05-01 14:00", "2008-05-01", "14:00:00"},
      {"2008-05-03 12:00:30", "2008-05-03", "12:00:30"},
      {"2008-5-1 8:00", "2008-05-01", "08:00:00"},
      {"  2008-05-01   14:00  ", "2008-05-01", "14:00:00"},
      {"2008-02-29 23:59:59", "2008-02-29", "23:59:59"},
      {"2000-02-29 00:00", "2000-02-29", "00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // If parsing fails, ASSERT_TRUE ends the whole test before parts is dereferenced, and
    // SCOPED_TRACE names the input that failed.
    const auto parts = SplitDateTime(c.text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->Date, c.date);
    EXPECT_EQ(parts->Time, c.time);
  }
}

// Refused inputs include a missing or partial time, a "T" separator, a two-digit year, trailing
// characters and a one-digit minute (a one-digit hour is accepted above). Also refused are 29
// February in 2007 and 1900, month 13 or 0, 31 April, hour 24, minute or second 60, and slashes.
TEST(PmsRequest, RefusesWhatIsNotADateTime) {
  for (const char* text : {"", "2008-05-01", "2008-05-01 14", "2008-05-01T14:00", "08-05-01 14:00",
                           "2008-05-01 14:00:00x", "2008-05-01 14:5", "2007-02-29 10:00", "1900-02-29 10:00",
                           "2008-13-01 10:00", "2008-04-31 10:00", "2008-00-10 10:00", "2008-05-01 24:00",
                           "2008-05-01 12:60", "2008-05-01 12:00:60", "2008/05/01 12:00"}) {
    EXPECT_FALSE(SplitDateTime(text).has_value()) << text;
  }
}

// A valid request for the tests below; its check-out is written unpadded and with seconds, so
// normalisation shows in the built XML.
TIssueCard Example() {
  TIssueCard r;
  r.RequestID = "17";
  r.RegisterId = "R1001";
  r.RoomBuildingCode = "00";
  r.RoomFloorCode = "01";
  r.RoomNo = "01";
  r.GuestName = "张三";
  r.CheckIn = "2008-05-01 14:00";
  r.CheckOut = "2008-5-3 12:00:00";
  return r;
}

// The guest name carries an apostrophe, an ampersand and a tag. The raw "<b>" must not appear in
// the output, yet once parsed, GuestName must read back exactly as given.
TEST(PmsRequest, IssueCardHasElevenChildrenInOrder) {
  TIssueCard request = Example();
  request.GuestName = "O'Brien & <b>Sons</b> 张三";
  request.IsCopy = true;
  const std::string text = BuildIssueCard(request);
  EXPECT_EQ(text.find("<b>"), std::string::npos) << "a guest name must not add markup";

  pugi::xml_document doc;
  // Loading from the buffer with its length, as UTF-8, proves the output is well-formed XML; on
  // failure the whole text is printed.
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) << text;
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "DoorRequest");
  EXPECT_STREQ(root.attribute("type").value(), "IssueCard");

  // Children are compared by position, so this order is the required order. The date-times appear
  // split and normalised, e.g. "2008-5-3 12:00:00" becomes CheckOutDate "2008-05-03" and
  // CheckOutTime "12:00:00".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"RequestID", "17"},          {"RegisterId", "R1001"},      {"RoomBuildingCode", "00"},
      {"RoomFloorCode", "01"},      {"RoomNo", "01"},             {"GuestName", request.GuestName},
      {"CheckInDate", "2008-05-01"}, {"CheckInTime", "14:00:00"}, {"CheckOutDate", "2008-05-03"},
      {"CheckOutTime", "12:00:00"}, {"IsCopy", "1"}};
  size_t i = 0;
  for (const pugi::xml_node child : root.children()) {
    // Stops before expected[i] is read past its end when there are extra children; the check after
    // the loop catches too few.
    ASSERT_LT(i, expected.size()) << "more children than expected";
    EXPECT_EQ(child.type(), pugi::node_element);
    EXPECT_EQ(child.name(), expected[i].first);
    EXPECT_EQ(child.text().get(), expected[i].second) << expected[i].first;
    ++i;
  }
  EXPECT_EQ(i, expected.size());

  request.IsCopy = false;
  // A false IsCopy must be written as 0, not left out.
  EXPECT_NE(BuildIssueCard(request).find("<IsCopy>0</IsCopy>"), std::string::npos);
}

// The error message must name the check-out field. FAIL is reached only if BuildIssueCard did not
// throw.
TEST(PmsRequest, IssueCardRefusesBadValues) {
  TIssueCard badOut = Example();
  badOut.CheckOut = "2008-05-32 12:00";
  try {
    BuildIssueCard(badOut);
    FAIL() << "a day 32 was accepted";
  } catch (const TRequestError& e) {
    EXPECT_NE(std::string(e.what()).find("check-out"), std::string::npos) << e.what();
  }
  // Names the server would decode to an empty request: a broken sequence,
  // an overlong form, a cut-off character, a surrogate.
  for (const char* name : {"\xC3\x28", "\xC0\xAF", "Zhang\xE5\x8F", "\xED\xA0\x80"}) {
    TIssueCard r = Example();
    r.GuestName = name;
    EXPECT_THROW(BuildIssueCard(r), TRequestError);
  }
}

TEST(PmsRequest, ReadAndEraseRequests) {
  // Both builders take no arguments, so only the root's type attribute is checked.
  for (const auto& [text, type] : {std::pair{BuildReadCard(), "ReadCard"}, std::pair{BuildEraseCard(), "EraseCard"}}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    EXPECT_STREQ(doc.document_element().attribute("type").value(), type);
  }
}

// The code comes back with surrounding spaces and CR/LF stripped. Nullopt is expected for an
// answer with no ResultCode element, one cut off mid-document, and an empty one.
TEST(PmsRequest, FindsTheResultCode) {
  const struct {
    const char* answer;
    std::optional<std::string> code;
  } cases[] = {
      {"<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
       "<CardNo>305419896</CardNo></DoorResponse>",
       "200"},
      {"<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode></DoorResponse>", "500"},
      {"<DoorResponse><ResultCode> 200\r\n</ResultCode></DoorResponse>", "200"},
      {"<PoliceResponse></PoliceResponse>", std::nullopt},
      {"<DoorResponse><ResultCode>200", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindResultCode(c.answer), c.code) << c.answer;
  }
}

}  // namespace
}  // namespace orv::tools
