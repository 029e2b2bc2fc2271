// Settings the encoder driver passes to the lock library: [DoorlockOption] of Option.ini.
#pragma once

#include <mutex>
#include <string>

namespace orv {

inline constexpr char kDefaultLockServer[] = "C:\\Program Files\\ORVANE\\MHA V8.0";

// The options dialog replaces texts on the window thread while workers read
// them: every text is read and replaced under a lock, so a reader never sees
// half a text.
class TOption {
 public:
  // Stores the path; reads nothing.
  explicit TOption(std::string fileName);

  void LoadFromIni();
  // Writes the six keys in load order; other keys and lines stay. Throws TIniError.
  void SaveToIni();

  // 0 for "USB", 1..9 for "COM1".."COM9"; 0 for anything else.
  int GetPortNo() const;
  // 1 for "MHS", 2 for "THS"; 1 for anything else.
  int GetSoftwareNo() const;
  // 0 for "ACCESS", 1 for "MSSQL"; 0 for anything else.
  int GetDBFlag() const;

  const std::string FileName;

  std::string PortName() const;
  std::string SoftwareName() const;
  std::string DBFlagName() const;
  std::string Server() const;
  std::string CommonDoor() const;
  std::string LiftFloor() const;

  void SetPortName(std::string v);
  void SetSoftwareName(std::string v);
  void SetDBFlagName(std::string v);
  void SetServer(std::string v);
  void SetCommonDoor(std::string v);
  void SetLiftFloor(std::string v);

 private:
  mutable std::mutex mutex_;
  std::string portName_ = "USB";               // guarded by mutex_
  std::string softwareName_ = "MHS";           // guarded by mutex_
  std::string dbFlagName_ = "ACCESS";          // guarded by mutex_
  std::string server_ = kDefaultLockServer;    // guarded by mutex_
  std::string commonDoor_;                     // guarded by mutex_
  std::string liftFloor_;                      // guarded by mutex_
};

}  // namespace orv
