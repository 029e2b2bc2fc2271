/*
 * Holds the door-lock options from the DoorlockOption section of an INI file behind a mutex, loads
 * and saves all six together, and maps three of them to the numbers the encoder library takes. The
 * file is read and written outside the lock, and only the swap of the fields is guarded, so
 * Values() sees either all the old or all the new settings.
 */
#include "driver/OptionUnit.h"

#include "platform/IniFile.h"

namespace orv {
namespace {
const char kSection[] = "DoorlockOption";
}  // namespace

TOption::TOption(std::string fileName) : FileName(std::move(fileName)) {}

void TOption::LoadFromIni() {
  // The file is read before the lock is taken, so readers are not blocked while it is read; a key
  // missing from the file takes the default shown.
  const TIniFile ini(FileName);
  std::string port = ini.ReadString(kSection, "PortName", "USB");
  std::string software = ini.ReadString(kSection, "SoftwareName", "MHS");
  std::string server = ini.ReadString(kSection, "Server", kDefaultLockServer);
  std::string dbFlag = ini.ReadString(kSection, "DBFlagName", "ACCESS");
  std::string common = ini.ReadString(kSection, "CommonDoor", "");
  std::string lift = ini.ReadString(kSection, "LiftFloor", "");
  TLockGuard lock(mutex_);
  portName_ = std::move(port);
  softwareName_ = std::move(software);
  server_ = std::move(server);
  dbFlagName_ = std::move(dbFlag);
  commonDoor_ = std::move(common);
  liftFloor_ = std::move(lift);
}

void TOption::SaveToIni(const TOptionValues& values) {
  TIniFile ini(FileName);
  ini.SetString(kSection, "PortName", values.PortName);
  ini.SetString(kSection, "SoftwareName", values.SoftwareName);
  ini.SetString(kSection, "Server", values.Server);
  ini.SetString(kSection, "DBFlagName", values.DBFlagName);
  ini.SetString(kSection, "CommonDoor", values.CommonDoor);
  ini.SetString(kSection, "LiftFloor", values.LiftFloor);
  ini.UpdateFile();  // throws before anything below is in force
  TLockGuard lock(mutex_);
  portName_ = values.PortName;
  softwareName_ = values.SoftwareName;
  dbFlagName_ = values.DBFlagName;
  server_ = values.Server;
  commonDoor_ = values.CommonDoor;
  liftFloor_ = values.LiftFloor;
}

TOptionValues TOption::Values() const {
  TLockGuard lock(mutex_);
  return {portName_, softwareName_, dbFlagName_, server_, commonDoor_, liftFloor_};
}

int TOption::GetPortNo() const {
  const std::string port = PortName();
  if (port == "USB") return 0;
  // Only COM1 to COM9 map to 1 to 9; USB and any other text, such as COM10 or com3, give 0.
  if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '9') return port[3] - '0';
  return 0;
}

int TOption::GetSoftwareNo() const {
  const std::string name = SoftwareName();
  if (name == "MHS") return 1;
  if (name == "THS") return 2;
  // An unknown name falls back to MHS's 1, as an unknown database flag falls back to ACCESS's 0
  // below.
  return 1;
}

int TOption::GetDBFlag() const {
  const std::string name = DBFlagName();
  if (name == "ACCESS") return 0;
  if (name == "MSSQL") return 1;
  return 0;
}

// Each text option gets a getter that copies the field under the lock and a setter that moves the
// new text in under it.
#define ORV_OPTION_TEXT(Getter, Setter, field)            \
  std::string TOption::Getter() const {                   \
    TLockGuard lock(mutex_);                              \
    return field;                                         \
  }                                                       \
  void TOption::Setter(std::string v) {                   \
    TLockGuard lock(mutex_);                              \
    field = std::move(v);                                 \
  }

ORV_OPTION_TEXT(PortName, SetPortName, portName_)
ORV_OPTION_TEXT(SoftwareName, SetSoftwareName, softwareName_)
ORV_OPTION_TEXT(DBFlagName, SetDBFlagName, dbFlagName_)
ORV_OPTION_TEXT(Server, SetServer, server_)
ORV_OPTION_TEXT(CommonDoor, SetCommonDoor, commonDoor_)
ORV_OPTION_TEXT(LiftFloor, SetLiftFloor, liftFloor_)

#undef ORV_OPTION_TEXT

}  // namespace orv
