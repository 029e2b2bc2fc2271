// The police interface end to end: a PMS-like client over TCP, the real
// listener, the police handler and the Guest.ini back-end.
#include <gtest/gtest.h>

#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "host/InterfaceModeUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/Text.h"
#include "platform/XmlReader.h"
#include "police/IniPoliceUnit.h"
#include "support/TestSupport.h"

namespace {

using orv::test::ReadFile;
using orv::test::SendRequest;
using orv::test::WriteFile;

// Builds a Guest.ini body in which only GenderID and Name vary.
std::string GuestIni(const std::string& gender, const std::string& name = "Zhang San") {
  return "[Guest]\r\nRoomNo=0801\r\nEnterTime=2008-05-01 14:05:00\r\nIdCardNo=110101199001011234\r\nName=" + name +
         "\r\nNationality=CHN\r\nGenderID=" + gender +
         "\r\nCountryCode=156\r\nProvinceCode=11\r\nAddress=Dongcheng\r\nBirthday=1990-01-01\r\n";
}

// The exact bytes the client should get: the fields in fixed order, with IdCardTypeID 11,
// SalutationID after GenderID, and one closing zero byte.
std::string Answer(const std::string& gender, const std::string& salutation, const std::string& name = "Zhang San") {
  return "<PoliceResponse><Guest><RoomNo>0801</RoomNo><EnterTime>2008-05-01 14:05:00</EnterTime>"
         "<IdCardTypeID>11</IdCardTypeID><IdCardNo>110101199001011234</IdCardNo><Name>" +
         name + "</Name><Nationality>CHN</Nationality><GenderID>" + gender + "</GenderID><SalutationID>" +
         salutation +
         "</SalutationID><CountryCode>156</CountryCode><ProvinceCode>11</ProvinceCode><Address>Dongcheng</Address>"
         "<Birthday>1990-01-01</Birthday></Guest></PoliceResponse>" +
         std::string(1, '\0');
}

class PoliceInterfaceTest : public ::testing::Test {
 protected:
  // The listener starts with default settings, and the tests reach it through BoundPort.
  PoliceInterfaceTest() : shared_(tmp_.Path()), police_(tmp_.Path()) {
    listener_.Activate(orv::TListenerSettings{});
  }
  // A zero byte ends each request, just as it ends each answer.
  std::string Send(const std::string& request) { return SendRequest(listener_.BoundPort(), request + '\0'); }
  std::string Log() const { return ReadFile(shared_.Objects().LogFile.FileName()); }

  // The members depend on their order. tmp_ is built before shared_ and police_, which take its
  // path, and context_ before listener_. listener_ is destroyed first, before the objects its
  // handlers use.
  orv::test::TTempFolder tmp_;
  orv::TSharedObjectsOwner shared_;
  orv::TIniPolice police_;
  orv::TModeContext context_{shared_.Objects(), &police_};
  // Each connection gets a fresh handler from the "police" interface mode, given the context with
  // the Guest.ini back-end.
  orv::TRequestListener listener_{
      [this] { return orv::FindInterfaceModeByName("police")->CreateHandler(context_, nullptr); }};
};

TEST_F(PoliceInterfaceTest, NoGuestFileGivesExactlyTheEmptyAnswer) {
  EXPECT_EQ(Send("<PoliceRequest/>"), std::string("<PoliceResponse></PoliceResponse>") + '\0');
}

TEST_F(PoliceInterfaceTest, CurrentGuestIsAnsweredWithSalutationGenderPlusOne) {
  struct Case {
    const char* gender;
    const char* salutation;
  };
  // The salutation is GenderID plus one: 1 gives 2, 0 gives 1, and -1 gives 0.
  for (const Case& c : {Case{"1", "2"}, Case{"0", "1"}, Case{"-1", "0"}}) {
    WriteFile(tmp_.File("Guest.ini"), GuestIni(c.gender));
    EXPECT_EQ(Send("<PoliceRequest/>"), Answer(c.gender, c.salutation)) << c.gender;
  }
}

TEST_F(PoliceInterfaceTest, NonNumericGenderIdGetsNoAnswerAndNoResultLine) {
  WriteFile(tmp_.File("Guest.ini"), GuestIni("F"));
  // A non-numeric GenderID closes the exchange with no bytes sent. The request is logged, but no
  // result line is.
  EXPECT_EQ(Send("<PoliceRequest/>"), "");
  EXPECT_NE(Log().find("收到消息: \r\n<PoliceRequest/>"), std::string::npos);
  EXPECT_EQ(Log().find("返回结果: "), std::string::npos);
}

TEST_F(PoliceInterfaceTest, MarkupInAGuestFieldIsEscaped) {
  WriteFile(tmp_.File("Guest.ini"), GuestIni("1", "A&B<C>"));
  // Even an empty request gets the guest answer, and the markup in the name is escaped.
  EXPECT_EQ(Send(""), Answer("1", "2", "A&amp;B&lt;C&gt;"));
}

// A Guest.ini saved in GBK (or holding a control character) must still give
// an answer that is UTF-8 XML: the bad bytes are replaced, the field logged.
TEST_F(PoliceInterfaceTest, GuestFileNotInUtf8StillGivesAUtf8Answer) {
  // The GBK bytes D5 C5 and C8 FD and the U+0001 between them become five replacement characters,
  // one for each bad byte or forbidden character.
  WriteFile(tmp_.File("Guest.ini"), GuestIni("1", "\xD5\xC5\x01\xC8\xFD"));  // 张三 in GBK, U+0001 between
  const std::string answer = Send("<PoliceRequest/>");
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(answer, Answer("1", "2", replacement + replacement + replacement + replacement + replacement));
  ASSERT_FALSE(answer.empty());
  // The trailing zero byte is stripped before the UTF-8 and XML checks.
  const std::string body = answer.substr(0, answer.size() - 1);
  EXPECT_TRUE(orv::IsValidUtf8(body));
  orv::TXmlDocument document;
  EXPECT_TRUE(document.Parse(body));
  // Only the Name field is reported in the log, because Address holds valid text.
  EXPECT_NE(Log().find("公安后台字段 Name 含有非 UTF-8 字节或 XML 不允许的字符"), std::string::npos);
  EXPECT_EQ(Log().find("公安后台字段 Address"), std::string::npos);
}

}  // namespace
