// The process-wide references and the order in which the shared objects come
// into being and go away.
#pragma once

#include <memory>
#include <string>

namespace orv {

class TOption;
class TLogFile;
class TSysOption;
class TDoorlockRecordManager;
class TBaseDoorlock;
class TBasePolice;
class TBaseMember;

// 0 until an entry point selects the mode: 1 door lock, 2 police, 3 member card.
// Written once, before the listener starts; only read afterwards.
extern int InterfaceMode;

// Non-owning references. TSharedObjects owns the first four; the entry routine
// owns the driver and the back-ends. Written only on the main thread while no
// worker runs.
extern TOption* Option;
extern TLogFile* LogFile;
extern TSysOption* SysOption;
extern TDoorlockRecordManager* DoorlockRecordManager;
extern TBaseDoorlock* Doorlock;
extern TBasePolice* Police;
extern TBaseMember* Member;

// Creates the shared objects for a program folder (with its trailing "/") in
// the start-up order: Option (loaded), LogFile (named after today), SysOption
// (loaded), DoorlockRecordManager (opened; a failure is logged with its bare
// message and start-up goes on). The destructor takes them down in reverse:
// the record store, then the log, then the two options objects. Exactly one
// may exist at a time.
class TSharedObjects {
 public:
  explicit TSharedObjects(const std::string& programFolder);
  ~TSharedObjects();
  TSharedObjects(const TSharedObjects&) = delete;
  TSharedObjects& operator=(const TSharedObjects&) = delete;

  const std::string& ProgramFolder() const { return programFolder_; }

 private:
  std::string programFolder_;
  std::unique_ptr<TOption> option_;
  std::unique_ptr<TLogFile> logFile_;
  std::unique_ptr<TSysOption> sysOption_;
  std::unique_ptr<TDoorlockRecordManager> recordManager_;
};

}  // namespace orv
