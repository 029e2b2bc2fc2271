#include "driver/OrvDoorlockUnit.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/LogFileUnit.h"
#include "driver/LockDll.h"
#include "driver/OptionUnit.h"

namespace orv {
namespace {

struct TErrorEntry {
  const char* Code;
  const char* Message;
};

// The encoder's statuses as the front desk should read them. Looked up in
// this order, exactly; some texts end in a blank and keep it. The two codes
// FFFF000A and FFFF1005 fill the gaps where the vendor's list keeps its
// wrong-password and wrong-room texts.
constexpr TErrorEntry kErrors[] = {
    {"8010000C", "没有检测到IC卡"},
    {"80100069", "卡被移去"},
    {"81100002", "卡已损坏"},
    {"8010002E", "找不到发卡机"},
    {"FFFF0001", "卡型错误"},
    {"FFFF0002", "卡被更换"},
    {"FFFF0003", "空白卡"},
    {"FFFF0004", "非法卡"},
    {"FFFF0005", "集团卡"},
    {"FFFF0006", "集团空白卡"},
    {"FFFF0007", "不是空白卡"},
    {"FFFF0008", "打开串口错误"},
    {"FFFF0009", "串口通信错误 "},
    {"FFFF000A", "密码错误"},
    {"FFFF1001", "没有调用初始化函数"},
    {"FFFF1002", "指定的客人不存在"},
    {"FFFF1003", "卡信息不存在 "},
    {"FFFF1004", "不是客人卡"},
    {"FFFF1005", "错误的房号 "},
    {"FFFF1006", "错误的通道"},
    {"FFFF3000", "执行SQL错误"},
    {"FFFF3001", "连接SQL错误"},
    {"FFFF3002", "系统参数不存在"},
};

constexpr char kUnknownError[] = "未知错误";

}  // namespace

TOrvDoorlock::TOrvDoorlock(const TOption& option, std::function<void()> showOptions)
    : option_(option), showOptions_(std::move(showOptions)) {}

void TOrvDoorlock::SetShowOptions(std::function<void()> showOptions) { showOptions_ = std::move(showOptions); }

void TOrvDoorlock::ShowOptions() {
  if (showOptions_) showOptions_();
}

bool TOrvDoorlock::Connect() {
  lastMessage_.clear();
  const TOption& options = option_;
  const std::string server = ToLockDllText(options.Server());
  const int32_t status = ::StartSession(options.GetSoftwareNo(), server.c_str(), "Sys", options.GetDBFlag());
  if (status != 0) {
    lastMessage_ = MessageFor(status);
    Log("连接门锁软件失败: " + lastMessage_);
    return false;
  }
  Log("连接门锁软件成功");
  Beep();
  return true;
}

void TOrvDoorlock::Beep() {}

bool TOrvDoorlock::Disconnect() {
  // Shut-down relies on Disconnect being true whatever the library says; the
  // library's refusal is kept as the last message, so the test window does
  // not tell the operator the port was closed when it was not.
  lastMessage_.clear();
  const int32_t status = ::EndSession();
  if (status != 0) lastMessage_ = MessageFor(status);
  return true;
}

bool TOrvDoorlock::IssueCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                             const std::string& RoomFloorCode, const std::string& RoomNo,
                             const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                             TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) {
  lastMessage_.clear();
  const std::string validity = ToLockDllText(ValidityText(StartTime, EndTime));
  const TOption& options = option_;
  const int32_t port = options.GetPortNo();
  // Copies, so the texts stay whole while the options dialog replaces them;
  // in the library's code page.
  const std::string commonDoor = ToLockDllText(options.CommonDoor());
  const std::string liftFloor = ToLockDllText(options.LiftFloor());
  const std::string room = ToLockDllText(RoomNo);
  const std::string guest = ToLockDllText(GuestName);
  // Called by name, never through their addresses: taking a library
  // function's address makes the loader bind it before the program runs, and
  // a library without it would then end the process before it can say why.
  const int32_t status =
      IsCopy ? ::DupKey(port, room.c_str(), commonDoor.c_str(), liftFloor.c_str(), validity.c_str(), guest.c_str(), 0,
                        0, 1, &CardNo)
             : ::NewKey(port, room.c_str(), commonDoor.c_str(), liftFloor.c_str(), validity.c_str(), guest.c_str(), 0,
                        0, 1, &CardNo);
  if (status != 0) {
    lastMessage_ = MessageFor(status);
    Log("发卡失败:" + lastMessage_);
    return false;
  }
  Beep();
  Log("发卡成功,卡号为:" + std::to_string(CardNo));
  return true;
}

bool TOrvDoorlock::ReadCard(int64_t& CardNo) {
  lastMessage_.clear();
  // Room for whatever the library reports about the card; the system uses
  // only the number.
  char buffers[6][128] = {};
  int32_t value1 = 0;
  int32_t value2 = 0;
  const int32_t status = ::ReadKeyCard(option_.GetPortNo(), buffers[0], buffers[1], buffers[2], buffers[3],
                                       buffers[4], buffers[5], &CardNo, &value1, &value2);
  if (status != 0) {
    lastMessage_ = MessageFor(status);
    Log("读卡失败:" + lastMessage_);
    return false;
  }
  Beep();
  Log("读卡成功,卡号为:" + std::to_string(CardNo));
  return true;
}

bool TOrvDoorlock::EraseCard() {
  lastMessage_.clear();
  const int32_t status = ::EraseKeyCard(option_.GetPortNo(), 0);
  if (status != 0) {
    lastMessage_ = MessageFor(status);
    Log("注销卡失败:" + lastMessage_);
    return false;
  }
  Beep();
  Log("注销卡成功");
  return true;
}

void TOrvDoorlock::GetErrorMessage(const std::string& Code, std::string& Message) const {
  for (const TErrorEntry& entry : kErrors) {
    if (Code == entry.Code) {
      Message = entry.Message;
      return;
    }
  }
  Message = kUnknownError;
}

std::string TOrvDoorlock::StatusText(int32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, static_cast<uint32_t>(status));
  return text;
}

std::string TOrvDoorlock::ValidityText(TDateTime start, TDateTime end) {
  std::string text;
  for (const TDateTime t : {start, end}) {
    const TDateParts p = t.Decode();
    char part[32];
    std::snprintf(part, sizeof part, "%04d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
    text += part;
  }
  return text;
}

std::string TOrvDoorlock::MessageFor(int32_t status) const {
  std::string message;
  GetErrorMessage(StatusText(status), message);
  return message;
}

}  // namespace orv
