#include "host/SharedObjectsOwnerUnit.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "driver/OptionUnit.h"
#include "host/SettingsSummaryUnit.h"

namespace orv {

TSharedObjects::TSharedObjects(const std::string& programFolder, const TInterfaceMode* mode)
    : programFolder_(programFolder) {
  option_ = std::make_unique<TOption>(programFolder_ + "Option.ini");
  option_->LoadFromIni();
  Option = option_.get();

  logFile_ = std::make_unique<TLogFile>(TDailyLogFolder{programFolder_});
  LogFile = logFile_.get();

  sysOption_ = std::make_unique<TSysOption>(programFolder_ + "Option.ini");
  sysOption_->LoadFromIni();
  SysOption = sysOption_.get();
  if (mode) {
    logFile_->SetFileHeader(SettingsSummary(*mode, *sysOption_));
    if (const std::optional<std::string> warning = RecordsOffWarning(*mode, *sysOption_)) {
      logFile_->WriteLog(*warning);
      std::fprintf(stderr, "%s\n", warning->c_str());
    }
  }

  recordManager_ =
      std::make_unique<TDoorlockRecordManager>(std::chrono::milliseconds(sysOption_->RecordRetryMilliseconds));
  DoorlockRecordManager = recordManager_.get();
  try {
    if (sysOption_->RecordStore.empty()) {
      recordManager_->OpenDatabase(programFolder_);
    } else {
      recordManager_->OpenSharedStore(sysOption_->RecordStore, programFolder_);
    }
  } catch (const std::exception& e) {
    LogFile->WriteLog(e.what());
    // The shared store is a setting someone made: say at start, not only
    // in the log, that it cannot be used (the message never holds a password).
    if (!sysOption_->RecordStore.empty()) std::fprintf(stderr, "%s\n", e.what());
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
  Doorlock = nullptr;
  Police = nullptr;
  Member = nullptr;
}

}  // namespace orv
