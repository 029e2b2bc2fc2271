// Settings the encoder driver passes to the lock library: [DoorlockOption] of Option.ini.
#pragma once

#include <string>

#include "platform/Mutex.h"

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

  void LoadFromIni() EXCLUDES(mutex_);
  // Writes the six keys in load order, in one rewrite of the file; other keys
  // and lines stay. Throws TIniError when the file cannot be written; the
  // file is then unchanged.
  void SaveToIni() EXCLUDES(mutex_) { SaveToIni(Values()); }
  // Writes these values as above and puts them in force only once the file
  // holds them: when the write fails (TIniError), the file and the values in
  // force stay as they were.
  void SaveToIni(const TOptionValues& values) EXCLUDES(mutex_);

  // The six texts in force.
  TOptionValues Values() const EXCLUDES(mutex_);

  // 0 for "USB", 1..9 for "COM1".."COM9"; 0 for anything else.
  int GetPortNo() const EXCLUDES(mutex_);
  // 1 for "MHS", 2 for "THS"; 1 for anything else.
  int GetSoftwareNo() const EXCLUDES(mutex_);
  // 0 for "ACCESS", 1 for "MSSQL"; 0 for anything else.
  int GetDBFlag() const EXCLUDES(mutex_);

  const std::string FileName;

  std::string PortName() const EXCLUDES(mutex_);
  std::string SoftwareName() const EXCLUDES(mutex_);
  std::string DBFlagName() const EXCLUDES(mutex_);
  std::string Server() const EXCLUDES(mutex_);
  std::string CommonDoor() const EXCLUDES(mutex_);
  std::string LiftFloor() const EXCLUDES(mutex_);

  void SetPortName(std::string v) EXCLUDES(mutex_);
  void SetSoftwareName(std::string v) EXCLUDES(mutex_);
  void SetDBFlagName(std::string v) EXCLUDES(mutex_);
  void SetServer(std::string v) EXCLUDES(mutex_);
  void SetCommonDoor(std::string v) EXCLUDES(mutex_);
  void SetLiftFloor(std::string v) EXCLUDES(mutex_);

 private:
  mutable TMutex mutex_;
  std::string portName_ GUARDED_BY(mutex_) = "USB";
  std::string softwareName_ GUARDED_BY(mutex_) = "MHS";
  std::string dbFlagName_ GUARDED_BY(mutex_) = "ACCESS";
  std::string server_ GUARDED_BY(mutex_) = kDefaultLockServer;
  std::string commonDoor_ GUARDED_BY(mutex_);
  std::string liftFloor_ GUARDED_BY(mutex_);
};

}  // namespace orv
