#include "core/SysOptionUnit.h"

#include <algorithm>

#include "platform/IniFile.h"

namespace orv {
namespace {
const char kSys[] = "SysOption";
const char kDoorlock[] = "DoorlockOption";
// The longest interval a setting may ask for (a day, in seconds).
constexpr int kLongestIntervalSeconds = 86400;
}  // namespace

TSysOption::TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

void TSysOption::LoadFromIni() {
  const TIniFile ini(FileName);
  Password = ini.ReadString(kSys, "Password", "tesbir");
  DoorlockPortNo = ini.ReadInteger(kSys, "DoorlockPortNo", 8886);
  PolicePortNo = ini.ReadInteger(kSys, "PolicePortNo", 8885);
  MemberPortNo = ini.ReadInteger(kSys, "MemberPortNo", 8883);
  ScanPortNo = ini.ReadInteger(kSys, "ScanPortNo", 8881);
  DelayMinutes = ini.ReadInteger(kDoorlock, "DelayMinutes", 0);
  DelayMinutes2 = ini.ReadInteger(kDoorlock, "DelayMinutes2", 0);
  UseNativeDoorlockDb = ini.ReadBool(kDoorlock, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord = ini.ReadBool(kDoorlock, "SaveDoorlockRecord", false);
  RequestTimeoutSeconds = ini.ReadInteger(kSys, "RequestTimeoutSeconds", 30);
  if (RequestTimeoutSeconds < 0) RequestTimeoutSeconds = 30;
  // A time-out beyond a day protects nobody; it is held to a day.
  RequestTimeoutSeconds = std::min(RequestTimeoutSeconds, kLongestIntervalSeconds);
  MaxConnections = ini.ReadInteger(kSys, "MaxConnections", 256);
  if (MaxConnections <= 0) MaxConnections = 256;
  // One host must not hold every slot; 0 lifts the cap for a site that needs it.
  MaxConnectionsPerClient = ini.ReadInteger(kSys, "MaxConnectionsPerClient", 16);
  // The same for one IPv4 /24: a host with many addresses of its network.
  MaxConnectionsPerNetwork = ini.ReadInteger(kSys, "MaxConnectionsPerNetwork", 64);
  AllowedClients = ini.ReadString(kSys, "AllowedClients", "");
  HungRequestSeconds = ini.ReadInteger(kSys, "HungRequestSeconds", 120);
  if (HungRequestSeconds <= 0) HungRequestSeconds = 120;
  HungRequestSeconds = std::min(HungRequestSeconds, kLongestIntervalSeconds);
  StopWaitSeconds = ini.ReadInteger(kSys, "StopWaitSeconds", 10);
  if (StopWaitSeconds <= 0) StopWaitSeconds = 10;
  StopWaitSeconds = std::min(StopWaitSeconds, kLongestIntervalSeconds);
  RecordRetryMilliseconds = ini.ReadInteger(kSys, "RecordRetryMilliseconds", 1000);
  if (RecordRetryMilliseconds < 10 || RecordRetryMilliseconds > 60000) RecordRetryMilliseconds = 1000;
  RecordStore = ini.ReadString(kSys, "RecordStore", "");
  KeepLogDays = std::max(0, ini.ReadInteger(kSys, "KeepLogDays", 0));
  KeepGuestNamesDays = std::max(0, ini.ReadInteger(kSys, "KeepGuestNamesDays", 0));
}

void TSysOption::SaveToIni() {
  // Every key in one rewrite: a failure leaves the file as it was, never
  // half old and half new values.
  TIniFile ini(FileName);
  ini.SetString(kSys, "Password", Password);
  ini.SetString(kSys, "DoorlockPortNo", std::to_string(DoorlockPortNo));
  ini.SetString(kSys, "PolicePortNo", std::to_string(PolicePortNo));
  ini.SetString(kSys, "MemberPortNo", std::to_string(MemberPortNo));
  ini.SetString(kSys, "ScanPortNo", std::to_string(ScanPortNo));
  ini.SetString(kDoorlock, "DelayMinutes", std::to_string(DelayMinutes));
  ini.SetString(kDoorlock, "DelayMinutes2", std::to_string(DelayMinutes2));
  ini.SetString(kDoorlock, "UseNativeDoorlockDb", UseNativeDoorlockDb ? "1" : "0");
  ini.SetString(kDoorlock, "SaveDoorlockRecord", SaveDoorlockRecord ? "1" : "0");
  ini.UpdateFile();
}

}  // namespace orv
