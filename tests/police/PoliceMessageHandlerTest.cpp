/*
 * Drives the police handler directly with an in-memory connection and a back-end that returns a
 * fixed guest, and tests GuestToXml alone. The handler ignores what the request says and asks the
 * back-end once. It logs the request, then the answer, and only then writes the answer in one
 * write ending in a zero byte. Without a back-end or without a guest it sends the empty answer. An
 * unusable GenderID throws TGuestError before anything is written or logged as a result, and a
 * throwing write is swallowed. GuestToXml puts GenderID plus one in SalutationID without 32-bit
 * wrap-around, always writes 11 as IdCardTypeID, and escapes markup.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "police/IniPoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "support/TestSupport.h"

namespace {

using orv::test::ReadFile;

// Keeps every write; an optional hook runs at the moment of the write.
class TMemoryConnection : public orv::TConnection {
 public:
  // The hook runs before the bytes are stored, so a test can capture the log as it stands at the
  // moment of the write.
  bool Write(std::string_view bytes) override {
    if (OnWrite) OnWrite();
    Writes.emplace_back(bytes);
    return true;
  }
  std::function<void()> OnWrite;
  std::vector<std::string> Writes;
};

class TThrowingConnection : public orv::TConnection {
 public:
  // Stands for a connection that breaks during the answer.
  bool Write(std::string_view) override { throw std::runtime_error("connection reset"); }
};

class TFixedPolice : public orv::TBasePolice {
 public:
  void ShowOptions() override {}
  // Calls counts the lookups, so a test can check one per request.
  std::shared_ptr<const orv::TGuest> GetGuest() override {
    ++Calls;
    return Guest;
  }
  std::shared_ptr<orv::TGuest> Guest;
  int Calls = 0;
};

orv::TGuest SampleGuest() {
  orv::TGuest g;
  g.RoomNo = "0801";
  g.EnterTime = "2008-05-01 14:05:00";
  // Field3 and Field8 hold values that must not appear in the XML, which writes 11 for the card
  // type and leaves Field8 out.
  g.Field3 = "99";
  g.IdCardNo = "110101199001011234";
  g.Name = "张三";
  g.Nationality = "汉";
  g.GenderID = "1";
  g.Field8 = "ignored";
  g.CountryCode = "CHN";
  g.ProvinceCode = "11";
  g.Address = "北京市东城区";
  g.Birthday = "1990-01-01";
  return g;
}

// The expected element order, with twelve children of Guest.
const std::string kSampleGuestXml =
    "<Guest><RoomNo>0801</RoomNo><EnterTime>2008-05-01 14:05:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
    "<IdCardNo>110101199001011234</IdCardNo><Name>张三</Name><Nationality>汉</Nationality><GenderID>1</GenderID>"
    "<SalutationID>2</SalutationID><CountryCode>CHN</CountryCode><ProvinceCode>11</ProvinceCode>"
    "<Address>北京市东城区</Address><Birthday>1990-01-01</Birthday></Guest>";

class PoliceHandlerTest : public ::testing::Test {
 protected:
  PoliceHandlerTest() : shared_(tmp_.Path()) {}
  std::string Log() const { return ReadFile(shared_.Objects().LogFile.FileName()); }
  // Each call builds a new handler, but the writes pile up on the same connection_ across calls.
  std::vector<std::string> Handle(const std::string& request) {
    orv::TPoliceMessageHandler handler(backend_, nullptr);
    handler.HandleMessage(connection_, request);
    return connection_.Writes;
  }

  orv::test::TTempFolder tmp_;
  orv::TSharedObjectsOwner shared_;
  TFixedPolice police_;
  // A pointer, so that a test can set it to null before calling Handle.
  orv::TBasePolice* backend_ = &police_;  // what the handlers are given
  TMemoryConnection connection_;
};

TEST_F(PoliceHandlerTest, GuestIsAnsweredInOneWriteWithOneZeroByte) {
  police_.Guest = std::make_shared<orv::TGuest>(SampleGuest());
  const auto writes = Handle("<anything/>");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "<PoliceResponse>" + kSampleGuestXml + "</PoliceResponse>" + std::string(1, '\0'));
  EXPECT_EQ(police_.Calls, 1);
}

TEST_F(PoliceHandlerTest, NoGuestGivesTheEmptyAnswer) {
  const auto writes = Handle("");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::string("<PoliceResponse></PoliceResponse>") + '\0');
  EXPECT_NE(Log().find("返回结果: \r\n<PoliceResponse></PoliceResponse>\r\n"), std::string::npos);
}

TEST_F(PoliceHandlerTest, RequestContentDoesNotMatter) {
  police_.Guest = std::make_shared<orv::TGuest>(SampleGuest());
  Handle("<PoliceRequest>1</PoliceRequest>");
  Handle("not even xml");
  ASSERT_EQ(connection_.Writes.size(), 2u);
  EXPECT_EQ(connection_.Writes[0], connection_.Writes[1]);
}

TEST_F(PoliceHandlerTest, RequestIsLoggedFirstAndAnswerIsLoggedBeforeItIsSent) {
  police_.Guest = std::make_shared<orv::TGuest>(SampleGuest());
  const std::string expectedAnswer = "<PoliceResponse>" + kSampleGuestXml + "</PoliceResponse>";
  std::string logAtWrite;
  connection_.OnWrite = [&] { logAtWrite = Log(); };
  Handle("<Req>x</Req>");
  // The log writes each message on the line after its marker, ending in CRLF.
  const size_t received = logAtWrite.find(" 收到消息: \r\n<Req>x</Req>\r\n");
  const size_t result = logAtWrite.find(" 返回结果: \r\n" + expectedAnswer + "\r\n");
  ASSERT_NE(received, std::string::npos) << logAtWrite;
  ASSERT_NE(result, std::string::npos) << logAtWrite;
  EXPECT_LT(received, result);
}

TEST_F(PoliceHandlerTest, UnusableGenderIdEndsTheRequestWithoutAnswerOrResultLine) {
  auto guest = std::make_shared<orv::TGuest>(SampleGuest());
  guest->GenderID = "male";
  police_.Guest = guest;
  // TGuestError passes out of HandleMessage. The request is already logged, but no result line is.
  EXPECT_THROW(Handle("<Req/>"), orv::TGuestError);
  EXPECT_TRUE(connection_.Writes.empty());
  EXPECT_NE(Log().find("收到消息: "), std::string::npos);
  EXPECT_EQ(Log().find("返回结果: "), std::string::npos);
}

TEST_F(PoliceHandlerTest, WithoutBackEndAnswersEmptyAndSaysWhy) {
  backend_ = nullptr;
  const auto writes = Handle("<Req/>");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::string("<PoliceResponse></PoliceResponse>") + '\0');
  EXPECT_NE(Log().find("公安接口没有配置后台，返回空结果"), std::string::npos);
}

TEST_F(PoliceHandlerTest, FailedWriteIsIgnored) {
  police_.Guest = std::make_shared<orv::TGuest>(SampleGuest());
  TThrowingConnection connection;
  orv::TPoliceMessageHandler handler(backend_, nullptr);
  // The exception from Write stays inside the handler, and the result line is present because the
  // answer is logged before it is sent.
  EXPECT_NO_THROW(handler.HandleMessage(connection, "<Req/>"));
  EXPECT_NE(Log().find("返回结果: "), std::string::npos);
}

TEST(GuestToXmlTest, SalutationIsGenderIdPlusOne) {
  struct Case {
    const char* gender;
    const char* salutation;
  };
  // Signs, spaces and leading zeros are accepted. 2147483647 gives 2147483648 rather than wrapping
  // to INT32_MIN.
  const Case cases[] = {
      {"0", "1"}, {"-1", "0"}, {"1", "2"}, {"+4", "5"}, {" 2 ", "3"}, {"007", "8"},
      {"2147483647", "2147483648"},  // no wrap-around
      {"-2147483648", "-2147483647"},
  };
  for (const Case& c : cases) {
    orv::TGuest g = SampleGuest();
    g.GenderID = c.gender;
    const std::string xml = orv::GuestToXml(g);
    EXPECT_NE(xml.find(std::string("<GenderID>") + c.gender + "</GenderID><SalutationID>" + c.salutation +
                       "</SalutationID>"),
              std::string::npos)
        << c.gender << ": " << xml;
  }
}

TEST(GuestToXmlTest, GenderIdThatIsNotADecimalIntegerThrows) {
  // This is stricter than ParseInt32, which takes the $ and 0x forms. Empty text, fractions,
  // exponents, double signs, a lone sign and values beyond 32 bits are also refused.
  for (const char* gender : {"", " ", "abc", "1.0", "1 2", "$1", "0x1", "1e2", "2147483648", "--1", "+"}) {
    orv::TGuest g = SampleGuest();
    g.GenderID = gender;
    EXPECT_THROW(orv::GuestToXml(g), orv::TGuestError) << "'" << gender << "'";
  }
}

TEST(GuestToXmlTest, IdCardTypeIsElevenWhateverTheThirdFieldHolds) {
  orv::TGuest g = SampleGuest();
  g.Field3 = "3";
  // A Field3 of "3" still produces IdCardTypeID 11, so the output equals the sample.
  EXPECT_EQ(orv::GuestToXml(g), kSampleGuestXml);
}

TEST(GuestToXmlTest, MarkupInValuesIsEscapedSoTheAnswerStaysOneGuest) {
  orv::TGuest g = SampleGuest();
  g.Name = "A&B<C>";
  g.Address = "</Address><Injected>1</Injected><Address>";
  const std::string xml = orv::GuestToXml(g);
  EXPECT_NE(xml.find("<Name>A&amp;B&lt;C&gt;</Name>"), std::string::npos) << xml;

  pugi::xml_document doc;
  // Parsing the answer with pugixml shows that the escaped Address adds no element and Guest keeps
  // exactly twelve children.
  ASSERT_TRUE(doc.load_string(("<PoliceResponse>" + xml + "</PoliceResponse>").c_str()));
  const pugi::xml_node guest = doc.child("PoliceResponse").child("Guest");
  EXPECT_STREQ(guest.child_value("Name"), "A&B<C>");
  EXPECT_STREQ(guest.child_value("Address"), g.Address.c_str());
  EXPECT_FALSE(guest.child("Injected"));
  EXPECT_EQ(std::distance(guest.begin(), guest.end()), 12);
}

}  // namespace
