#include "police/PoliceMessageHandlerUnit.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/LogFileUnit.h"
#include "platform/Text.h"

namespace orv {
namespace {

// A back-end file saved in another encoding must not make the answer
// unreadable: its bad bytes are replaced, and the log names the field.
void AppendElement(std::string& out, const char* name, std::string_view value) {
  bool replaced = false;
  const std::string text = ToXmlCharacters(value, &replaced);
  if (replaced) Log(std::string("公安后台字段 ") + name + " 含有非 UTF-8 字节或 XML 不允许的字符，已替换为 U+FFFD");
  AppendXmlElement(out, name, text);
}

}  // namespace

std::string GuestToXml(const TGuest& Guest) {
  const std::optional<int32_t> gender = ParseDecimalInt32(Guest.GenderID);
  if (!gender) throw TGuestError("'" + Guest.GenderID + "' is not a valid integer value");
  // Widened so the largest GenderID cannot wrap round to a negative salutation.
  const int64_t salutation = int64_t{*gender} + 1;

  std::string xml = "<Guest>";
  AppendElement(xml, "RoomNo", Guest.RoomNo);
  AppendElement(xml, "EnterTime", Guest.EnterTime);
  xml += "<IdCardTypeID>11</IdCardTypeID>";
  AppendElement(xml, "IdCardNo", Guest.IdCardNo);
  AppendElement(xml, "Name", Guest.Name);
  AppendElement(xml, "Nationality", Guest.Nationality);
  AppendElement(xml, "GenderID", Guest.GenderID);
  AppendElement(xml, "SalutationID", std::to_string(salutation));
  AppendElement(xml, "CountryCode", Guest.CountryCode);
  AppendElement(xml, "ProvinceCode", Guest.ProvinceCode);
  AppendElement(xml, "Address", Guest.Address);
  AppendElement(xml, "Birthday", Guest.Birthday);
  xml += "</Guest>";
  return xml;
}

TPoliceMessageHandler::TPoliceMessageHandler(TBasePolice* Backend, TActivityView* InfoMemo)
    : backend_(Backend), InfoMemo_(InfoMemo) {}

void TPoliceMessageHandler::HandleMessage(TConnection& Connection, const std::string& Text) {
  Log("收到消息: \r\n" + Text);
  if (!backend_) {
    // A police port without a registration source can only say "no guest".
    Log("公安接口没有配置后台，返回空结果");
    SendResponse(Connection, nullptr);
    return;
  }
  // Held until the answer is written: the record must outlive its use.
  const std::shared_ptr<const TGuest> guest = backend_->GetGuest();
  SendResponse(Connection, guest.get());
}

void TPoliceMessageHandler::SendResponse(TConnection& Connection, const TGuest* Guest) {
  const std::string answer =
      Guest ? "<PoliceResponse>" + GuestToXml(*Guest) + "</PoliceResponse>" : std::string(kEmptyPoliceResponse);
  Log("返回结果: \r\n" + answer);
  SendAnswer(Connection, answer);
}

}  // namespace orv
