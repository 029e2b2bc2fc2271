/*
 * Reads and writes the system options in one INI file. LoadFromIni fills the fields from the
 * SysOption and DoorlockOption sections and falls back to a fixed default for each key that is
 * missing or unreadable. SaveToIni writes back only the password, the four ports, the two delays
 * and the two door-lock switches.
 */
#include "settings/SysOptionUnit.h"

#include "platform/IniFile.h"

namespace orv {
namespace {
const char kSys[] = "SysOption";
const char kDoorlock[] = "DoorlockOption";
}  // namespace

TSysOption::TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

void TSysOption::LoadFromIni() {
  // Only read from here, so a missing file yields every default and no file is made.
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
  // Only a negative timeout falls back; zero is kept as given.
  if (RequestTimeoutSeconds < 0) RequestTimeoutSeconds = 30;
  MaxConnections = ini.ReadInteger(kSys, "MaxConnections", 256);
  // Unlike the timeout, a cap of zero also falls back to 256.
  if (MaxConnections <= 0) MaxConnections = 256;
  AllowedClients = ini.ReadString(kSys, "AllowedClients", "");
}

void TSysOption::SaveToIni() {
  // RequestTimeoutSeconds, MaxConnections and AllowedClients are loaded but never written here, so
  // values set by hand in the file outlive a save.
  TIniFile ini(FileName);
  ini.WriteString(kSys, "Password", Password);
  ini.WriteInteger(kSys, "DoorlockPortNo", DoorlockPortNo);
  ini.WriteInteger(kSys, "PolicePortNo", PolicePortNo);
  ini.WriteInteger(kSys, "MemberPortNo", MemberPortNo);
  ini.WriteInteger(kSys, "ScanPortNo", ScanPortNo);
  ini.WriteInteger(kDoorlock, "DelayMinutes", DelayMinutes);
  ini.WriteInteger(kDoorlock, "DelayMinutes2", DelayMinutes2);
  ini.WriteBool(kDoorlock, "UseNativeDoorlockDb", UseNativeDoorlockDb);
  ini.WriteBool(kDoorlock, "SaveDoorlockRecord", SaveDoorlockRecord);
}

}  // namespace orv
