// Settings the encoder driver passes to the lock library: [DoorlockOption] of Option.ini.
#pragma once

#include <mutex>
#include <string>

namespace orv {

inline constexpr char kDefaultLockServer[] = "C:\\Program Files\\ORVANE\\MHA V8.0";

// The six texts of the options, taken or replaced together.
struct TOptionValues {
  std::string PortName;
  std::string SoftwareName;
  std::string DBFlagName;
  std::string Server;
  std::string CommonDoor;
  std::string LiftFloor;
};

// The options dialog replaces texts on the window thread while workers read
// them: every text is read and replaced under a lock, so a reader never sees
// half a text.
class TOption {
 public:
  // Stores the path; reads nothing.
  explicit TOption(std::string fileName);

  void LoadFromIni();
  // Writes the six keys in load order, in one rewrite of the file; other keys
  // and lines stay. Throws TIniError when the file cannot be written; the
  // file is then unchanged.
  void SaveToIni() { SaveToIni(Values()); }
  // Writes these values as above and puts them in force only once the file
  // holds them: when the write fails (TIniError), the file and the values in
  // force stay as they were.
  void SaveToIni(const TOptionValues& values);

  // The six texts in force.
  TOptionValues Values() const;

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
