#include "member/SimMemberUnit.h"

#include <array>

#include "core/LogFileUnit.h"
#include "platform/IniFile.h"

namespace orv {
namespace {

const char* const kCard = "Card";
const char* const kLastRead = "LastRead";

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

TSimMember::TSimMember(const std::string& programFolder) : fileName_(programFolder + "MemberSim.ini") {}

void TSimMember::ShowOptions() { Log("会员卡模拟设备的卡片数据保存在文件 " + fileName_ + " 的 [Card] 节"); }

void TSimMember::OpenPort() { Log("会员卡模拟设备: 打开串口"); }

void TSimMember::ClosePort() { Log("会员卡模拟设备: 关闭串口"); }

void TSimMember::Beep() { Log("会员卡模拟设备: Beep"); }

namespace {
// Per thread, as the read's outputs are: the caller asks right after its call.
thread_local std::string lastMessage;

// Logs why a card call failed and keeps it for LastMessage; returns false.
bool Fail(const std::string& reason) {
  lastMessage = reason;
  Log("会员卡模拟设备: " + reason);
  return false;
}
}  // namespace

std::string TSimMember::LastMessage() const { return lastMessage; }

bool TSimMember::WriteCard(const std::string& CardNo, const std::string& Password, const std::string& ExpireDate,
                           const std::string& GuestName, int Channel) {
  lastMessage.clear();
  const TLockGuard lock(mutex_);
  TIniFile ini(fileName_);
  if (!ini.ReadBool(kCard, "Present", true)) return Fail("没有卡片");
  // A line break would end the value early and let the rest pose as another key.
  if (HasLineBreak(CardNo) || HasLineBreak(Password) || HasLineBreak(ExpireDate) || HasLineBreak(GuestName)) {
    return Fail("卡片数据不能包含换行符");
  }
  try {
    ini.WriteString(kCard, "CardNo", CardNo);
    ini.WriteString(kCard, "Password", Password);
    ini.WriteString(kCard, "ExpireDate", ExpireDate);
    ini.WriteString(kCard, "GuestName", GuestName);
    ini.WriteInteger(kCard, "Channel", Channel);
  } catch (const TIniError& e) {
    return Fail(e.what());
  }
  return true;
}

bool TSimMember::ReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                          const char** GuestName, const char** Score, int Channel) {
  // Per thread, so a worker's outputs are never overwritten by another's read.
  thread_local std::array<std::string, 5> outputs;

  lastMessage.clear();
  const TLockGuard lock(mutex_);
  TIniFile ini(fileName_);
  try {
    ini.WriteBool(kLastRead, "ReadFlag", ReadFlag);
    ini.WriteInteger(kLastRead, "Channel", Channel);
  } catch (const TIniError& e) {
    Log(std::string("会员卡模拟设备: ") + e.what());  // the card can still be read
  }
  if (!ini.ReadBool(kCard, "Present", true)) return Fail("没有卡片");
  outputs[0] = ini.ReadString(kCard, "CardNo", "");
  outputs[1] = ini.ReadString(kCard, "Password", "");
  outputs[2] = ini.ReadString(kCard, "ExpireDate", "");
  outputs[3] = ini.ReadString(kCard, "GuestName", "");
  outputs[4] = ini.ReadString(kCard, "Score", "");
  if (CardNo) *CardNo = outputs[0].c_str();
  if (Password) *Password = outputs[1].c_str();
  if (ExpireDate) *ExpireDate = outputs[2].c_str();
  if (GuestName) *GuestName = outputs[3].c_str();
  if (Score) *Score = outputs[4].c_str();
  return true;
}

}  // namespace orv
