// The member-card interface end to end: a PMS-like client over TCP, the real
// listener, the member-card handler and the MemberSim.ini card device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "host/InterfaceModeUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "member/SimMemberUnit.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/XmlReader.h"
#include "support/TestSupport.h"

namespace {

using orv::test::SendRequest;
using orv::test::ReadFile;
using orv::test::WriteFile;

// Builds the exact bytes an answer is compared with: a DoorResponse whose RequestID stays empty
// even though the requests send R1 or R2, seven elements in a fixed order with Password last, and
// the zero byte that ends the frame; fields left out become empty elements, as in a failure
// answer.
std::string Answer(const std::string& code, const std::string& message, const std::string& cardNo,
                   const std::string& expire = "", const std::string& guest = "", const std::string& score = "",
                   const std::string& password = "") {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expire + "</ExpireDate><GuestName>" +
         guest + "</GuestName><Score>" + score + "</Score><Password>" + password + "</Password></DoorResponse>" +
         std::string(1, '\0');
}

// Password and expiry are fixed at pw and 2030-12-31; the Channel element is added only when a
// channel is given, so the default case tests an absent element, not an empty one.
std::string WriteRequest(const std::string& type, const std::string& cardNo, const std::string& guest,
                         std::optional<std::string> channel = std::nullopt) {
  std::string r = "<MemberRequest type=\"" + type + "\"><RequestID>R1</RequestID><CardNo>" + cardNo +
                  "</CardNo><Password>pw</Password><ExpireDate>2030-12-31</ExpireDate><GuestName>" + guest +
                  "</GuestName>";
  if (channel) r += "<Channel>" + *channel + "</Channel>";
  return r + "</MemberRequest>";
}

// ReadFlag is always 1 here; as in WriteRequest, Channel is left out entirely when none is given.
std::string ReadRequest(std::optional<std::string> channel = std::nullopt) {
  std::string r = "<MemberRequest type=\"ReadMemberCard\"><RequestID>R2</RequestID><ReadFlag>1</ReadFlag>";
  if (channel) r += "<Channel>" + *channel + "</Channel>";
  return r + "</MemberRequest>";
}

class MemberInterfaceTest : public ::testing::Test {
 protected:
  // The shared objects (whose log file the encoding test reads) and the simulated device both live
  // in the temporary folder, which is declared first and so exists before either is built; default
  // settings let the listener bind a port that Send later takes from BoundPort.
  MemberInterfaceTest() : shared_(tmp_.Path()), member_(tmp_.Path()) {
    listener_.Activate(orv::TListenerSettings{});
  }
  // Appends the zero byte that frames a request, so callers pass bare XML.
  std::string Send(const std::string& request) { return SendRequest(listener_.BoundPort(), request + '\0'); }
  // Opens the device file again on each call, so every check sees what the handler wrote last.
  orv::TIniFile Device() const { return orv::TIniFile(member_.FileName()); }

  orv::test::TTempFolder tmp_;
  orv::TSharedObjectsOwner shared_;
  orv::TSimMember member_;
  // Hands the simulator to the mode as its member backend, so requests through the listener reach
  // MemberSim.ini.
  orv::TModeContext context_{shared_.Objects(), nullptr, &member_};
  // Each connection gets a fresh handler from the member interface mode, built over context_,
  // which is declared before the listener and so exists when the first connection arrives.
  orv::TRequestListener listener_{
      [this] { return orv::FindInterfaceModeByName("member")->CreateHandler(context_, nullptr); }};
};

TEST_F(MemberInterfaceTest, WriteStoresTheCardWithTheRequestedChannel) {
  struct Case {
    std::optional<std::string> channel;
    int stored;
  };
  // No Channel element stores -1, "11" stores 11, and the non-numeric "abc" falls back to -1 just
  // like an absent one; every pass writes the same card over the previous one.
  for (const Case& c : {Case{std::nullopt, -1}, Case{"11", 11}, Case{"abc", -1}}) {
    EXPECT_EQ(Send(WriteRequest("WriteMemberCard", "12-34 AB", "Wang Wu", c.channel)),
              Answer("200", "写卡成功", "12-34 AB"));
    const orv::TIniFile device = Device();
    EXPECT_EQ(device.ReadString("Card", "CardNo", ""), "12-34 AB");
    EXPECT_EQ(device.ReadString("Card", "Password", ""), "pw");
    EXPECT_EQ(device.ReadString("Card", "ExpireDate", ""), "2030-12-31");
    EXPECT_EQ(device.ReadString("Card", "GuestName", ""), "Wang Wu");
    // The default of 0 matches none of the expected values, so a missing Channel key fails the
    // check instead of passing it.
    EXPECT_EQ(device.ReadInteger("Card", "Channel", 0), c.stored) << c.channel.value_or("(none)");
  }
}

TEST_F(MemberInterfaceTest, ReadAnswersTheReducedCardNumberAndPassesTheChannel) {
  // The stored Channel=11 must not show up in LastRead, which records only what each request
  // passed.
  WriteFile(member_.FileName(),
            "[Card]\r\nPresent=1\r\nCardNo=12-34 AB\r\nPassword=pw\r\nExpireDate=2030-12-31\r\nGuestName=Li Si\r\n"
            "Score=150\r\nChannel=11\r\n");
  struct Case {
    std::optional<std::string> channel;
    int passed;
  };
  for (const Case& c : {Case{std::nullopt, -1}, Case{"11", 11}, Case{"eleven", -1}}) {
    // The answer reduces "12-34 AB" to "1234AB" by dropping the hyphen and the space; the other
    // fields come back as stored.
    EXPECT_EQ(Send(ReadRequest(c.channel)), Answer("200", "读卡成功", "1234AB", "2030-12-31", "Li Si", "150", "pw"));
    // Absent and "eleven" both pass -1, "11" passes 11.
    EXPECT_EQ(Device().ReadInteger("LastRead", "Channel", 0), c.passed) << c.channel.value_or("(none)");
    EXPECT_TRUE(Device().ReadBool("LastRead", "ReadFlag", false));
  }
}

TEST_F(MemberInterfaceTest, NoCardOnTheDeviceGivesTheFailureAnswers) {
  // Present=0 stands for an empty reader: both requests must fail and the old CardNo 7 must stay
  // in the file.
  WriteFile(member_.FileName(), "[Card]\r\nPresent=0\r\nCardNo=7\r\n");
  // A failed write still echoes the requested card number, while a failed read answers with an
  // empty one.
  EXPECT_EQ(Send(WriteRequest("WriteMemberCard", "8001", "Wang Wu")), Answer("500", "写卡失败", "8001"));
  EXPECT_EQ(Send(ReadRequest()), Answer("500", "读卡失败", ""));
  EXPECT_EQ(Device().ReadString("Card", "CardNo", ""), "7");
}

TEST_F(MemberInterfaceTest, LowerCaseTypeGetsNothing) {
  // The type is matched case-sensitively: a lowercase type gets no answer at all, not a 500, and
  // nothing reaches the device.
  EXPECT_EQ(Send(WriteRequest("writemembercard", "8001", "Wang Wu")), "");
  EXPECT_FALSE(Device().HasKey("Card", "CardNo"));
}

TEST_F(MemberInterfaceTest, MarkupInAStoredValueComesBackEscaped) {
  // The entities are resolved before storing, so the file holds the raw characters; the answer
  // escapes them again and gives back the same text that was sent.
  ASSERT_EQ(Send(WriteRequest("WriteMemberCard", "8001", "A&amp;B&lt;C&gt;")), Answer("200", "写卡成功", "8001"));
  EXPECT_EQ(Device().ReadString("Card", "GuestName", ""), "A&B<C>");
  EXPECT_EQ(Send(ReadRequest()), Answer("200", "读卡成功", "8001", "2030-12-31", "A&amp;B&lt;C&gt;", "", "pw"));
}

// A MemberSim.ini saved in GBK (or holding a control character) must still
// give an answer that is UTF-8 XML: the bad bytes are replaced, the field logged.
TEST_F(MemberInterfaceTest, DeviceFileNotInUtf8StillGivesAUtf8Answer) {
  WriteFile(member_.FileName(),
            "[Card]\r\nPresent=1\r\nCardNo=8001\r\nPassword=pw\r\nExpireDate=2030-12-31\r\n"
            "GuestName=\xC0\xEE\xCB\xC4\r\nScore=1\x02" "5\r\n");  // 李四 in GBK; a control character
  const std::string answer = Send(ReadRequest());
  const std::string replacement = "\xEF\xBF\xBD";
  // Each of the four bytes in GuestName becomes one replacement character, and the control byte
  // between 1 and 5 in Score becomes one as well; the other fields pass through unchanged.
  EXPECT_EQ(answer, Answer("200", "读卡成功", "8001", "2030-12-31",
                           replacement + replacement + replacement + replacement, "1" + replacement + "5", "pw"));
  ASSERT_FALSE(answer.empty());
  // Drops the framing zero byte, which is not part of the XML document, before the UTF-8 and parse
  // checks.
  const std::string body = answer.substr(0, answer.size() - 1);
  EXPECT_TRUE(orv::IsValidUtf8(body));
  orv::TXmlDocument document;
  EXPECT_TRUE(document.Parse(body));
  // The log names each field that needed replacing; Password was clean and is not named.
  const std::string log = ReadFile(shared_.Objects().LogFile.FileName());
  EXPECT_NE(log.find("会员卡后台字段 GuestName 含有非 UTF-8 字节或 XML 不允许的字符"), std::string::npos);
  EXPECT_NE(log.find("会员卡后台字段 Score 含有非 UTF-8 字节或 XML 不允许的字符"), std::string::npos);
  EXPECT_EQ(log.find("会员卡后台字段 Password"), std::string::npos);
}

}  // namespace
