#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "core/BaseDoorlockUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "platform/Text.h"
#include "platform/XmlReader.h"

namespace orv {
namespace {

std::string Field(const TXmlNode& root, size_t position) {
  auto text = ChildText(root, position);
  if (!text) throw TRequestError("request has no field at position " + std::to_string(position));
  return *text;
}

// The request's date and time, moved by the given minutes. A time that the
// move carries outside the years 1 to 9999 fails like one that does not parse.
TDateTime ParseField(const std::string& date, const std::string& time, int64_t minutes) {
  const std::string joined = date + " " + time;
  auto parsed = ParseDateTime(joined);
  if (!parsed) throw TRequestError("'" + joined + "' is not a valid date and time");
  auto moved = parsed->AddMinutes(minutes);
  if (!moved) {
    throw TRequestError("'" + joined + "' moved by " + std::to_string(minutes) +
                        " minutes is not a valid date and time");
  }
  return *moved;
}

// Now moved back by the start delay; throws before anything is issued or stored
// when that falls outside the years 1 to 9999.
TDateTime NowLess(int64_t minutes) {
  auto start = Now().AddMinutes(-minutes);
  if (!start) {
    throw TRequestError("当前时间提前 " + std::to_string(minutes) + " 分钟（DelayMinutes）后不是有效的日期时间");
  }
  return *start;
}

}  // namespace

std::string TResponse::ToXml() const {
  return "<DoorResponse><RequestID>" + RequestID + "</RequestID><ResultCode>" + ResultCode +
         "</ResultCode><ResultMessage>" + ResultMessage + "</ResultMessage><CardNo>" + std::to_string(CardNo) +
         "</CardNo></DoorResponse>";
}

bool ParseRequestBool(const std::string& text) {
  // Any number the PMS may write counts, not only those that fit 32 bits:
  // "1.5" or "10000000000" is a copy, not a new card that voids the guest's.
  if (auto nonZero = NumberIsNonZero(text)) return *nonZero;
  return EqualsIgnoreCase(TrimControl(text), "True");
}

bool IssueCardHeld(TEncoderAccess& encoder, const TSysOption& sysOption, const TIssueCardArgs& a, int64_t& CardNo,
                   const TConnection* connection) {
  const std::string roomKey = a.RoomBuildingCode + a.RoomFloorCode + a.RoomNo;
  const bool useNativeDb = sysOption.UseNativeDoorlockDb;
  const bool saveRecord = sysOption.SaveDoorlockRecord;
  const int64_t delayMinutes = sysOption.DelayMinutes;

  // The room's stored start time and the time a new card stores must not be
  // crossed by another request for the same room: the whole sequence is one
  // hold of the door-lock lock, and with a store shared by several desks...
  const TRoomLock roomLock(encoder, roomKey, useNativeDb);  // ...nor by another desk's request.
  // The request may have waited for the lock behind a slow card; a PMS that
  // gave up meanwhile has shown the clerk a failure, and the clerk's next
  // try would make a second card.
  if (connection && connection->ClientGone()) {
    Log("PMS 已断开连接，房间(" + a.RoomNo + ")的发卡请求未执行");
    throw TClientGoneError("the client closed the connection before its card was issued");
  }

  TDoorlockRecordManager& records = encoder.DoorlockRecordManager();
  TDateTime start;
  if (!useNativeDb) {
    start = a.CheckInTime;
  } else if (a.IsCopy) {
    // A copy must open the same doors as the guest's current card, so it
    // starts when the room's last new card started.
    start = records.GetLastCheckInTime(roomKey);
    if (start.IsZero()) {
      start = NowLess(delayMinutes);
      records.InsertRoom(roomKey, start);
    }
  } else {
    // A new card starts now: any card issued earlier for the room stops working.
    start = NowLess(delayMinutes);
  }

  const bool issued = encoder.Doorlock().IssueCard(a.RegisterId, a.RoomBuildingCode, a.RoomFloorCode, a.RoomNo,
                                                   a.GuestName, start, start, a.CheckOutTime, a.CheckOutTime,
                                                   a.IsCopy, CardNo);
  // The room's new start time and the issue record reach the disk in one commit.
  const TRecordBatch batch(encoder);
  if (issued && useNativeDb && !a.IsCopy) records.UpdateLastCheckInTime(roomKey, start);
  if (saveRecord) {
    records.InsertIssueCardRecord(a.RegisterId, std::to_string(CardNo), roomKey, 1, start, a.CheckInTime,
                                  a.CheckOutTime, a.IsCopy, a.GuestName, Now());
  }
  return issued;
}

bool IssueCardUnderLock(TEncoderAccess& encoder, const TSysOption& sysOption, const TIssueCardArgs& args,
                        int64_t& CardNo, const TConnection* connection) {
  const TEncoderAccess::THold hold(encoder);
  return IssueCardHeld(encoder, sysOption, args, CardNo, connection);
}

TDoorlockMessageHandler::TDoorlockMessageHandler(const TSysOption& sysOption, TEncoderAccess& encoder,
                                                 TActivityView* InfoMemo)
    : sysOption_(sysOption), encoder_(encoder), InfoMemo_(InfoMemo) {}

void TDoorlockMessageHandler::HandleMessage(TConnection& Connection, const std::string& Text) {
  Log("收到消息: \r\n" + Text);
  TXmlDocument document;
  TResponse response;
  if (!document.Parse(Text)) throw TRequestError("request is not a well-formed XML document");
  const TXmlNode& root = document.Root();
  const std::string type = AttributeIgnoreCase(root, "type");
  Log("执行操作->");
  int64_t cardNo = 0;
  if (type == "IssueCard") {
    const bool ok = DoIssueCard(root, cardNo, &Connection);
    response.ResultCode = ok ? "200" : "500";
    response.ResultMessage = ok ? "发卡成功" : "发卡失败";
    response.CardNo = cardNo;
    Log("房间(" + Field(root, 4) + (ok ? ")发卡成功" : ")发卡失败"));
    SendResponse(Connection, response);
    if (InfoMemo_) InfoMemo_->CardIssued({Field(root, 2) + Field(root, 3) + Field(root, 4), Now(), ok, cardNo});
  } else if (type == "ReadCard") {
    if (DoReadCard(cardNo)) {
      response.ResultCode = "200";
      response.ResultMessage = "读卡成功";
      response.CardNo = cardNo;
      Log("读卡成功，卡号为：" + std::to_string(cardNo));
    } else {
      response.ResultCode = "500";
      response.ResultMessage = "读卡失败";
      Log("读卡失败");
    }
    SendResponse(Connection, response);
  } else if (type == "EraseCard") {
    if (DoEraseCard(&Connection)) {
      response.ResultCode = "200";
      response.ResultMessage = "注销卡成功 ";
      Log("注销卡成功");
    } else {
      response.ResultCode = "500";
      response.ResultMessage = "注销卡失败 ";
      Log("注销卡失败");
    }
    SendResponse(Connection, response);
  }
  Log("完成一次操作");
}

bool TDoorlockMessageHandler::DoIssueCard(const TXmlNode& Root, int64_t& CardNo, const TConnection* connection) {
  // Everything is read and parsed before the driver or the store is touched,
  // so a malformed request changes nothing.
  TIssueCardArgs args;
  args.RegisterId = Field(Root, 1);
  args.RoomBuildingCode = Field(Root, 2);
  args.RoomFloorCode = Field(Root, 3);
  args.RoomNo = Field(Root, 4);
  args.GuestName = Field(Root, 5);
  const std::string checkInDate = Field(Root, 6), checkInTime = Field(Root, 7);
  const std::string checkOutDate = Field(Root, 8), checkOutTime = Field(Root, 9);
  args.IsCopy = ParseRequestBool(Field(Root, 10));
  // In 64 bits: the negated shift of -2147483648 does not fit an int.
  const int64_t delay = sysOption_.DelayMinutes;
  const int64_t delay2 = sysOption_.DelayMinutes2;
  args.CheckInTime = ParseField(checkInDate, checkInTime, -delay);
  args.CheckOutTime = ParseField(checkOutDate, checkOutTime, delay2);
  return IssueCardUnderLock(encoder_, sysOption_, args, CardNo, connection);
}

bool TDoorlockMessageHandler::DoReadCard(int64_t& CardNo) {
  const TEncoderAccess::THold hold(encoder_);
  return encoder_.Doorlock().ReadCard(CardNo);
}

bool TDoorlockMessageHandler::DoEraseCard(const TConnection* connection) {
  const TEncoderAccess::THold hold(encoder_);
  // As for a card issue: the guest's card is not erased for a PMS that gave up.
  if (connection && connection->ClientGone()) {
    Log("PMS 已断开连接，注销卡请求未执行");
    throw TClientGoneError("the client closed the connection before its card was erased");
  }
  return encoder_.Doorlock().EraseCard();
}

void TDoorlockMessageHandler::SendResponse(TConnection& Connection, const TResponse& Response) {
  SendAnswer(Connection, Response.ToXml());
}

}  // namespace orv
