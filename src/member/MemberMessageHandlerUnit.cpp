/*
 * Turns one XML member-card request into a back-end call and a one-line XML answer. HandleMessage
 * parses the text and picks the action from the root's type attribute. It hands the children,
 * addressed by position, to DoWriteCard or DoReadCard, which pass them to the TBaseMember back-end
 * when one is configured. A read's outputs are copied out of back-end storage at once: the card
 * number is cut to ASCII letters and digits, and the other texts are made into valid XML
 * characters. Both actions end in one SendResponse with ResultCode 200 or 500; a request it cannot
 * read throws TMemberRequestError before any answer goes out.
 */
#include "member/MemberMessageHandlerUnit.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/LogFileUnit.h"
#include "member/BaseMemberUnit.h"
#include "platform/Text.h"
#include "platform/XmlReader.h"

namespace orv {

namespace member {

std::string TResponse::ToXml() const {
  std::string xml = "<DoorResponse>";
  AppendXmlElement(xml, "RequestID", RequestID);
  AppendXmlElement(xml, "ResultCode", ResultCode);
  AppendXmlElement(xml, "ResultMessage", ResultMessage);
  AppendXmlElement(xml, "CardNo", CardNo);
  AppendXmlElement(xml, "ExpireDate", ExpireDate);
  AppendXmlElement(xml, "GuestName", GuestName);
  AppendXmlElement(xml, "Score", Score);
  AppendXmlElement(xml, "Password", Password);
  xml += "</DoorResponse>";
  return xml;
}

}  // namespace member

namespace {

const char* const kWriteType = "WriteMemberCard";
const char* const kReadType = "ReadMemberCard";

std::string RequiredChild(const TXmlNode& root, size_t position) {
  std::optional<std::string> text = ChildText(root, position);
  if (!text) throw TMemberRequestError("request has no field at position " + std::to_string(position));
  return *std::move(text);
}

// The card kind the PMS asks for; the hotel's own card unless it names a valid one.
int ChannelAt(const TXmlNode& root, size_t position) {
  // An absent child and a text that does not parse as a decimal 32-bit integer both give -1. Any
  // integer that parses is passed on as it is: "11" gives the alliance channel, "7" gives 7, "abc"
  // gives -1.
  const std::optional<std::string> text = ChildText(root, position);
  if (!text) return kHotelMemberChannel;
  return ParseDecimalInt32(*text).value_or(kHotelMemberChannel);
}

// A card number as the PMS can store it: ASCII letters and digits only.
std::string LettersAndDigits(std::string_view s) {
  // Everything else is dropped, including spaces, dashes and non-ASCII bytes: "A-12 3" becomes
  // "A123".
  std::string out;
  for (const char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
  }
  return out;
}

// A text the back-end returned, as an answer may carry it: a device file
// saved in another encoding must not make the answer unreadable. Bad bytes
// are replaced, and the log names the field.
std::string BackEndText(const char* field, const char* output) {
  // A null output means the back-end left it unset, which the back-end contract reads as empty
  // text.
  if (!output) return {};
  bool replaced = false;
  std::string text = ToXmlCharacters(output, &replaced);
  // The log names only the field, never its value.
  if (replaced) Log(std::string("会员卡后台字段 ") + field + " 含有非 UTF-8 字节或 XML 不允许的字符，已替换为 U+FFFD");
  return text;
}

}  // namespace

TMemberMessageHandler::TMemberMessageHandler(TBaseMember* Backend, TActivityView* InfoMemo)
    : backend_(Backend), InfoMemo_(InfoMemo) {}

// The request is logged before it is parsed, so a malformed one still leaves a trace.
void TMemberMessageHandler::HandleMessage(TConnection& Connection, const std::string& Text) {
  Log("收到消息: \r\n" + Text);
  TXmlDocument document;
  member::TResponse response;
  if (!document.Parse(Text)) throw TMemberRequestError("request is not a well-formed XML document");
  const TXmlNode& root = document.Root();
  // The attribute name is matched ignoring case, but its value must equal kWriteType or kReadType
  // exactly.
  const std::string type = AttributeIgnoreCase(root, "type");

  if (type == kWriteType) {
    // Read here only for the answer and the log. DoWriteCard reads child 1 again and also throws
    // when any of children 0 to 4 is missing, so a short request gets no answer.
    const std::string cardNo = RequiredChild(root, 1);
    response.CardNo = cardNo;
    if (DoWriteCard(root)) {
      response.ResultCode = "200";
      response.ResultMessage = "写卡成功";
      Log("写卡成功,卡号为:" + cardNo);
    } else {
      response.ResultCode = "500";
      response.ResultMessage = "写卡失败";
      Log("写卡失败,卡号为:" + cardNo);
    }
  } else if (type == kReadType) {
    // Only the value 1 asks for ReadFlag true; any other integer, such as 0 or 2, means false.
    const std::optional<int32_t> flag = ParseDecimalInt32(RequiredChild(root, 1));
    if (!flag) throw TMemberRequestError("read flag is not a valid integer value");
    const int channel = ChannelAt(root, 2);
    // These start null so that an output the back-end does not set reads as empty.
    const char* cardNo = nullptr;
    const char* password = nullptr;
    const char* expireDate = nullptr;
    const char* guestName = nullptr;
    const char* score = nullptr;
    if (DoReadCard(*flag == 1, &cardNo, &password, &expireDate, &guestName, &score, channel)) {
      // The outputs point at back-end storage, so they are copied in this block, straight after
      // the call and before this thread can call ReadCard again.
      const std::string reduced = LettersAndDigits(cardNo ? cardNo : "");
      response.ResultCode = "200";
      response.ResultMessage = "读卡成功";
      response.CardNo = reduced;
      response.ExpireDate = BackEndText("ExpireDate", expireDate);
      response.GuestName = BackEndText("GuestName", guestName);
      response.Score = BackEndText("Score", score);
      response.Password = BackEndText("Password", password);
      Log("读卡成功，卡号为：" + reduced);
    } else {
      response.ResultCode = "500";
      response.ResultMessage = "读卡失败";
      Log("读卡失败");
    }
  } else {
    // Returns without throwing, unlike the unreadable cases above.
    return;  // not a member-card request: no answer
  }
  SendResponse(Connection, response);
}

bool TMemberMessageHandler::DoWriteCard(const TXmlNode& Root) {
  // Children are checked before the back-end, so a request missing one of children 0 to 4 throws
  // even when no back-end is configured.
  RequiredChild(Root, 0);  // must be there, its text is not used
  const std::string cardNo = RequiredChild(Root, 1);
  const std::string text2 = RequiredChild(Root, 2);
  const std::string text3 = RequiredChild(Root, 3);
  const std::string text4 = RequiredChild(Root, 4);
  const int channel = ChannelAt(Root, 5);
  if (!backend_) return false;
  return backend_->WriteCard(cardNo, text2, text3, text4, channel);
}

bool TMemberMessageHandler::DoReadCard(bool ReadFlag, const char** CardNo, const char** Password,
                                       const char** ExpireDate, const char** GuestName, const char** Score,
                                       int Channel) {
  if (!backend_) return false;
  return backend_->ReadCard(ReadFlag, CardNo, Password, ExpireDate, GuestName, Score, Channel);
}

void TMemberMessageHandler::SendResponse(TConnection& Connection, const member::TResponse& Response) {
  SendAnswer(Connection, Response.ToXml());
}

}  // namespace orv
