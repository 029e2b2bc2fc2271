// The order in which the shared objects come into being and go away: the
// owner of the objects behind the process-wide references of
// core/SharedObjectsUnit.h.
#pragma once

#include <memory>
#include <string>

#include "core/SharedObjectsUnit.h"

namespace orv {

class TInterfaceMode;

// Creates the shared objects for a program folder (with its trailing "/") in
// the start-up order: Option (loaded), LogFile (the folder's daily log),
// SysOption (loaded), DoorlockRecordManager (opened; a failure is logged with
// its bare message and start-up goes on). Given the mode the program runs,
// each day's log begins with what the program is set to (SettingsSummary),
// and a shared store without records on is warned of, before the store opens. The destructor takes them down in reverse:
// the record store, then the log, then the two options objects. Exactly one
// may exist at a time.
class TSharedObjects {
 public:
  explicit TSharedObjects(const std::string& programFolder, const TInterfaceMode* mode = nullptr);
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
