#include "host/SharedObjectsOwnerUnit.h"

#include <exception>

#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "driver/OptionUnit.h"

namespace orv {

TSharedObjects::TSharedObjects(const std::string& programFolder) : programFolder_(programFolder) {
  option_ = std::make_unique<TOption>(programFolder_ + "Option.ini");
  option_->LoadFromIni();
  Option = option_.get();

  logFile_ = std::make_unique<TLogFile>(DailyLogFileName(programFolder_));
  LogFile = logFile_.get();

  sysOption_ = std::make_unique<TSysOption>(programFolder_ + "Option.ini");
  sysOption_->LoadFromIni();
  SysOption = sysOption_.get();

  recordManager_ = std::make_unique<TDoorlockRecordManager>();
  DoorlockRecordManager = recordManager_.get();
  try {
    recordManager_->OpenDatabase(programFolder_);
  } catch (const std::exception& e) {
    LogFile->WriteLog(e.what());
  }
}

TSharedObjects::~TSharedObjects() {
  DoorlockRecordManager = nullptr;
  recordManager_.reset();
  LogFile = nullptr;
  logFile_.reset();
  SysOption = nullptr;
  sysOption_.reset();
  Option = nullptr;
  option_.reset();
  InterfaceMode = 0;
  Doorlock = nullptr;
  Police = nullptr;
  Member = nullptr;
}

}  // namespace orv
