#include "recordstore/DatabaseFileWatcherUnit.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "core/LogFileUnit.h"
#include "recordstore/RecordStoreUnit.h"
#include "platform/DateTime.h"

namespace orv {

namespace {

// "20261212-195000" for a file name.
std::string FileNameTime() {
  std::string text;
  for (const char c : FormatDateTime(Now())) {
    if (c == ' ') text += '-';
    else if (c != '-' && c != ':') text += c;
  }
  return text;
}

}  // namespace

void TDatabaseFileWatcher::SetFile(const std::string& databaseFile) {
  const TLockGuard lock(mutex_);
  databaseFile_ = databaseFile;
}

std::string TDatabaseFileWatcher::File() {
  const TLockGuard lock(mutex_);
  return databaseFile_;
}

void TDatabaseFileWatcher::Opened(const TFileStamp& database, bool walMode, const TFileStamp& log) {
  const TLockGuard lock(mutex_);
  database_ = database;
  walMode_ = walMode && log.Present;
  log_ = log;
}

void TDatabaseFileWatcher::Closed() {
  const TLockGuard lock(mutex_);
  walMode_ = false;
}

TDatabaseFileWatcher::TOutsideChange TDatabaseFileWatcher::FindOutsideChange() {
  const TLockGuard lock(mutex_);
  const TFileStamp database = StampFile(databaseFile_);
  if (!database.Present) return TOutsideChange::DatabaseGone;
  if (!database.SameFile(database_)) return TOutsideChange::DatabaseReplaced;
  if (!walMode_) return TOutsideChange::None;
  // Commits go to the log; only checkpoints write to Client.mdb. (While a
  // checkpoint runs its writes cannot be told from another's.)
  if (checkpointsRunning_ == 0 && !database.SameContent(database_)) return TOutsideChange::DatabaseReplaced;
  const TFileStamp log = StampFile(databaseFile_ + "-wal");
  if (!log.Present) return TOutsideChange::LogGone;
  if (!log.SameFile(log_)) return TOutsideChange::LogReplaced;
  return TOutsideChange::None;
}

bool TDatabaseFileWatcher::LogIsInPlace() {
  const TLockGuard lock(mutex_);
  return !walMode_ || StampFile(databaseFile_ + "-wal").SameFile(log_);
}

TFileStamp TDatabaseFileWatcher::OpenedLog() {
  const TLockGuard lock(mutex_);
  return log_;
}

bool TDatabaseFileWatcher::BeginCheckpoint() {
  const TLockGuard lock(mutex_);
  // A file put back over Client.mdb in place must not receive the old
  // file's pages. (Two checkpoints never run at once: SQLite would refuse
  // the second.)
  if (checkpointsRunning_ > 0 || !StampFile(databaseFile_).SameContent(database_)) return false;
  ++checkpointsRunning_;
  return true;
}

void TDatabaseFileWatcher::EndCheckpoint() {
  const TLockGuard lock(mutex_);
  --checkpointsRunning_;
  const TFileStamp now = StampFile(databaseFile_);
  if (now.SameFile(database_)) database_ = now;
}

std::string TDatabaseFileWatcher::SetLogAside() {
  const std::string databaseFile = File();
  const std::string logFile = databaseFile + "-wal";
  RemoveFile(databaseFile + "-shm");
  if (!StampFile(logFile).Present) return {};
  const std::string base = logFile + "." + FileNameTime();
  std::string aside = base;
  for (int n = 2; StampFile(aside).Present; ++n) aside = base + "-" + std::to_string(n);
  if (!RenameFile(logFile, aside)) {
    throw TDatabaseError("cannot move " + logFile + " to " + aside + ": " + std::strerror(errno), SQLITE_IOERR);
  }
  return aside;
}

void TDatabaseFileWatcher::SetStaleLogAside() {
  if (!staleLog_.Present) return;
  // A log left by a replaced file that could not be moved away would be laid
  // over the file now under the name.
  const std::string databaseFile = File();
  const std::string logFile = databaseFile + "-wal";
  if (StampFile(logFile).SameFile(staleLog_)) {
    const std::string aside = SetLogAside();
    Log(logFile + " 不属于当前的 " + databaseFile + " (原文件已被替换), 已移到 " + aside);
  }
  staleLog_ = {};
}

}  // namespace orv
