// The order in which the shared objects (core/SharedObjectsUnit.h) come into
// being and go away.
#pragma once

#include <memory>
#include <string>

#include "core/SharedObjectsUnit.h"

namespace orv {

class TInterfaceMode;
class TProcessLog;

// Creates the shared objects for a program folder (with its trailing "/") in
// the start-up order: Option (loaded), LogFile (the folder's daily log, the
// one Log writes to), SysOption (loaded), then the encoder access with its
// DoorlockRecordManager (opened; a failure is logged with its bare message
// and start-up goes on). Given the mode the program runs, each day's log
// begins with what the program is set to (SettingsSummary), and a shared
// store without records on is warned of, before the store opens. The
// destructor takes them down in reverse: the record store, then the log,
// then the two options objects.
class TSharedObjectsOwner {
 public:
  explicit TSharedObjectsOwner(const std::string& programFolder, const TInterfaceMode* mode = nullptr);
  ~TSharedObjectsOwner();
  TSharedObjectsOwner(const TSharedObjectsOwner&) = delete;
  TSharedObjectsOwner& operator=(const TSharedObjectsOwner&) = delete;

  const std::string& ProgramFolder() const { return programFolder_; }
  // The references to hand on; valid while this lives.
  TSharedObjects& Objects() const { return *objects_; }

 private:
  std::string programFolder_;
  std::unique_ptr<TOption> option_;
  std::unique_ptr<TProcessLog> log_;
  std::unique_ptr<TSysOption> sysOption_;
  std::unique_ptr<TEncoderAccess> encoder_;
  std::unique_ptr<TSharedObjects> objects_;
};

}  // namespace orv
