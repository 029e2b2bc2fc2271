/*
 * Builds the objects shared across one program folder in a fixed order and takes them down in
 * reverse. Both option objects load from the folder's Option.ini. The log is made between them so
 * that, given a mode, the settings summary and any records-off warning reach the log before the
 * record store opens. A store that fails to open is logged and start-up goes on.
 */
#include "host/SharedObjectsOwnerUnit.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "driver/OptionUnit.h"
#include "host/SettingsSummaryUnit.h"

namespace orv {

TSharedObjectsOwner::TSharedObjectsOwner(const std::string& programFolder, const TInterfaceMode* mode)
    : programFolder_(programFolder) {
  option_ = std::make_unique<TOption>(programFolder_ + "Option.ini");
  option_->LoadFromIni();

  log_ = std::make_unique<TProcessLog>(TDailyLogFolder{programFolder_});
  TLogFile& logFile = log_->File();

  sysOption_ = std::make_unique<TSysOption>(programFolder_ + "Option.ini");
  sysOption_->LoadFromIni();
  if (mode) {
    logFile.SetFileHeader(SettingsSummary(*mode, *sysOption_));
    if (const std::optional<std::string> warning = RecordsOffWarning(*mode, *sysOption_)) {
      logFile.WriteLog(*warning);
      std::fprintf(stderr, "%s\n", warning->c_str());
    }
  }

  encoder_ = std::make_unique<TEncoderAccess>(std::chrono::milliseconds(sysOption_->RecordRetryMilliseconds));
  try {
    // An empty RecordStore setting means the folder's own database.
    if (sysOption_->RecordStore.empty()) {
      encoder_->OpenDatabase(programFolder_);
    } else {
      encoder_->OpenSharedStore(sysOption_->RecordStore, programFolder_);
    }
  } catch (const std::exception& e) {
    logFile.WriteLog(e.what());
    // The shared store is a setting someone made: say at start, not only
    // in the log, that it cannot be used (the message never holds a password).
    if (!sysOption_->RecordStore.empty()) std::fprintf(stderr, "%s\n", e.what());
  }
  objects_ = std::make_unique<TSharedObjects>(TSharedObjects{*option_, logFile, *sysOption_, *encoder_});
}

// objects_ holds references to the other four, so it goes first.
TSharedObjectsOwner::~TSharedObjectsOwner() {
  objects_.reset();
  encoder_.reset();
  log_.reset();
  sysOption_.reset();
  option_.reset();
}

}  // namespace orv
