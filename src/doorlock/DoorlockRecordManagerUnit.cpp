#include "doorlock/DoorlockRecordManagerUnit.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <memory>
#include <utility>

#include "host/SharedObjectsUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "settings/LogFileUnit.h"

namespace orv {
namespace {

// How long a statement waits for another process that holds the file locked.
constexpr int kBusyTimeoutMs = 3000;
// Log size (in pages) at which the checkpoint thread is woken, and at which a
// commit checkpoints by itself because that thread has fallen behind.
constexpr int kCheckpointFrames = 256;
constexpr int kInlineCheckpointFrames = 8192;
// How often the checkpoint thread looks whether the log is still in the
// folder while no commit wakes it.
constexpr auto kLogWatchInterval = std::chrono::seconds(1);

// A prepared statement that finalizes itself: the store's "Query", closed
// between statements.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : db_(db) {
    if (!db_) throw TDatabaseError("unable to open database file");
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw TDatabaseError(sqlite3_errmsg(db_));
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void BindText(const char* name, const std::string& value) {
    Check(sqlite3_bind_text(stmt_, Index(name), value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
  }
  void BindTime(const char* name, TDateTime value) {
    if (value.IsZero()) {
      Check(sqlite3_bind_null(stmt_, Index(name)));
    } else {
      BindText(name, FormatStorageDateTime(value));
    }
  }
  void BindInt(const char* name, int value) { Check(sqlite3_bind_int(stmt_, Index(name), value)); }

  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw TDatabaseError(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* Handle() const { return stmt_; }

 private:
  int Index(const char* name) {
    const int i = sqlite3_bind_parameter_index(stmt_, name);
    if (i == 0) throw TDatabaseError(std::string("no such parameter: ") + name);
    return i;
  }
  void Check(int rc) {
    if (rc != SQLITE_OK) throw TDatabaseError(sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Log(const std::string& text) {
  if (LogFile) LogFile->WriteLog(text);
}

// Runs a statement that yields one text (a pragma), or throws with the
// database's message.
std::string QueryText(sqlite3* db, const char* sql) {
  TStatement q(db, sql);
  if (!q.Step()) return {};
  const unsigned char* text = sqlite3_column_text(q.Handle(), 0);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Opens the file read-write, never creating it: the database comes with the
// program. Throws with the database's message.
sqlite3* OpenFile(const std::string& file) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw TDatabaseError(message);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// True when the file the connection has open is no longer the one under its
// name (renamed over, or deleted).
bool HasMoved(sqlite3* db) {
  int moved = 0;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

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

bool TDoorlockRecordManager::TFileStamp::SameFile(const TFileStamp& other) const {
  return Present && other.Present && Device == other.Device && Inode == other.Inode;
}

bool TDoorlockRecordManager::TFileStamp::SameContent(const TFileStamp& other) const {
  // Not the time of the last status change: a hard link or a chmod changes
  // that and leaves the content as it was.
  return SameFile(other) && Size == other.Size && ModifiedSec == other.ModifiedSec &&
         ModifiedNsec == other.ModifiedNsec;
}

TDoorlockRecordManager::TFileStamp TDoorlockRecordManager::Stamp(const std::string& path) {
  TFileStamp stamp;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.Present = true;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.ModifiedSec = st.st_mtim.tv_sec;
  stamp.ModifiedNsec = st.st_mtim.tv_nsec;
  return stamp;
}

TDoorlockRecordManager::TDoorlockRecordManager() = default;

TDoorlockRecordManager::~TDoorlockRecordManager() {
  if (checkpointer_.joinable()) {
    checkpointer_.request_stop();
    checkpointer_.join();
  }
  if (!db_) return;
  // Closing the last connection copies the log back and removes it: only
  // into the file the log belongs to.
  const TOutsideChange change = FindOutsideChange();
  if (change != TOutsideChange::None) TakeUp(change);
  // Still open when a deleted log could not be copied back: closing tries
  // once more. (It would also remove a file put in the log's place.)
  if (db_) CloseConnections(change == TOutsideChange::None || change == TOutsideChange::LogGone);
}

void TDoorlockRecordManager::OpenDatabase(const std::string& folder) {
  databaseFile_ = folder + "Client.mdb";
  if (!checkpointer_.joinable()) {
    checkpointer_ = std::jthread([this](std::stop_token stop) { CheckpointLoop(stop); });
  }
  Open();
}

int TDoorlockRecordManager::OnCommit(void* self, sqlite3* db, const char*, int walFrames) {
  auto* store = static_cast<TDoorlockRecordManager*>(self);
  if (!store->LogIsInPlace()) {
    // The log was deleted or replaced: what this commit wrote is only in the
    // file the connection still has open. Copy it into Client.mdb now, so a
    // crash before the next operation (which takes up a fresh log) loses
    // nothing.
    const std::lock_guard<std::mutex> lock(store->checkpointDbMutex_);
    store->CopyLogBack(db, SQLITE_CHECKPOINT_FULL);
    return SQLITE_OK;
  }
  // The log starts again from its beginning once a checkpoint has copied all
  // of it back.
  if (walFrames < store->checkpointWokenAt_) store->checkpointWokenAt_ = 0;
  if (walFrames >= kInlineCheckpointFrames) {
    store->CopyLogBack(db, SQLITE_CHECKPOINT_PASSIVE);
  } else if (walFrames >= store->checkpointWokenAt_ + kCheckpointFrames) {
    // Once per kCheckpointFrames new pages, not after every commit: under a
    // steady stream of cards the log rarely empties between two commits, and
    // a checkpoint after each of them would add two disk syncs to every card.
    store->checkpointWokenAt_ = walFrames;
    {
      std::lock_guard<std::mutex> lock(store->checkpointMutex_);
      store->checkpointDue_ = true;
    }
    store->checkpointWanted_.notify_one();
  }
  return SQLITE_OK;
}

void TDoorlockRecordManager::CheckpointLoop(std::stop_token stop) {
  for (;;) {
    bool due = false;
    {
      std::unique_lock<std::mutex> lock(checkpointMutex_);
      checkpointWanted_.wait_for(lock, stop, kLogWatchInterval, [this] { return checkpointDue_; });
      if (stop.stop_requested()) return;
      due = std::exchange(checkpointDue_, false);
    }
    // A passive checkpoint never blocks the request path; one that cannot
    // finish now is simply done again after the next commits. A log deleted
    // while no card comes in is copied back too (its connection still holds
    // it), so that a crash before the next card cannot lose its records.
    const std::lock_guard<std::mutex> lock(checkpointDbMutex_);
    if (checkpointDb_ && (due || !LogIsInPlace())) CopyLogBack(checkpointDb_, SQLITE_CHECKPOINT_PASSIVE);
  }
}

bool TDoorlockRecordManager::LogIsInPlace() {
  const std::lock_guard<std::mutex> lock(stampMutex_);
  return !walMode_ || Stamp(databaseFile_ + "-wal").SameFile(log_);
}

bool TDoorlockRecordManager::CopyLogBack(sqlite3* db, int mode) {
  {
    const std::lock_guard<std::mutex> lock(stampMutex_);
    // A file put back over Client.mdb in place must not receive the old
    // file's pages. (Two checkpoints never run at once: SQLite would refuse
    // the second.)
    if (checkpointsRunning_ > 0 || !Stamp(databaseFile_).SameContent(database_)) return false;
    ++checkpointsRunning_;
  }
  int logFrames = 0, copiedFrames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &logFrames, &copiedFrames);
  const std::lock_guard<std::mutex> lock(stampMutex_);
  --checkpointsRunning_;
  const TFileStamp now = Stamp(databaseFile_);
  if (now.SameFile(database_)) database_ = now;
  return rc == SQLITE_OK && copiedFrames == logFrames;
}

void TDoorlockRecordManager::CloseConnections(bool copyLogBack) {
  const std::lock_guard<std::mutex> lock(checkpointDbMutex_);
  for (sqlite3** db : {&checkpointDb_, &db_}) {
    if (!*db) continue;
    if (!copyLogBack) sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(*db);  // rolls back a batch's transaction on it
    *db = nullptr;
  }
  batch_ = nullptr;
  const std::lock_guard<std::mutex> stamps(stampMutex_);
  walMode_ = false;
}

void TDoorlockRecordManager::Open() {
  // A log left by a replaced file that could not be moved away would be laid
  // over the file now under the name.
  const std::string logFile = databaseFile_ + "-wal";
  if (staleLog_.Present) {
    if (Stamp(logFile).SameFile(staleLog_)) {
      const std::string aside = SetLogAside();
      Log(logFile + " 不属于当前的 " + databaseFile_ + " (原文件已被替换), 已移到 " + aside);
    }
    staleLog_ = {};
  }
  sqlite3* db = OpenFile(databaseFile_);
  sqlite3* checkpointDb = nullptr;
  try {
    // A file that is not a database fails here.
    QueryText(db, "select count(*) from sqlite_master");
    // Durability first: a record is on disk before its answer goes out
    // (synchronous=FULL). The write-ahead log keeps that with one sync per
    // commit, where the rollback journal needs several (journal, database,
    // journal removal) and made a card issue several times slower. The mode
    // stays with the file and puts Client.mdb-wal and Client.mdb-shm beside
    // it while the program runs. Where WAL cannot be had the rollback
    // journal goes on, as durable and slower.
    bool walMode = false;
    try {
      walMode = QueryText(db, "pragma journal_mode=WAL") == "wal";
      // The checkpoint thread's connection, on the same file as db. Without
      // it a commit still checkpoints by itself once the log is large.
      checkpointDb = OpenFile(databaseFile_);
      sqlite3_exec(checkpointDb, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
      QueryText(checkpointDb, "select count(*) from sqlite_master");
    } catch (const std::exception&) {
      // A read-only file or folder: no log, no checkpoints.
      sqlite3_close_v2(std::exchange(checkpointDb, nullptr));
    }
    sqlite3_exec(db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
    const TFileStamp database = Stamp(databaseFile_);
    const TFileStamp log = Stamp(logFile);
    if (HasMoved(db) || (checkpointDb && HasMoved(checkpointDb)))
      throw TDatabaseError(databaseFile_ + " was replaced while it was opened");
    // Replaces SQLite's own checkpoint at commit time (see CheckpointLoop).
    sqlite3_wal_hook(db, &TDoorlockRecordManager::OnCommit, this);
    const std::lock_guard<std::mutex> lock(stampMutex_);
    database_ = database;
    walMode_ = walMode && log.Present;
    log_ = log;
  } catch (const std::exception&) {
    sqlite3_close_v2(checkpointDb);
    sqlite3_close_v2(db);
    throw;
  }
  {
    const std::lock_guard<std::mutex> lock(checkpointDbMutex_);
    checkpointDb_ = checkpointDb;
  }
  db_ = db;
  batch_ = nullptr;
  // Each table serves on its own: one missing fails only its own statements.
  for (const char* probe : {"select RoomNo, LastCheckInTime from T_Room limit 0",
                            "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                            "IsCopy, GuestName, OpratingTime from T_IssueCardRecord limit 0"}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, probe, -1, &stmt, nullptr) != SQLITE_OK) Log(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
  }
}

TDoorlockRecordManager::TOutsideChange TDoorlockRecordManager::FindOutsideChange() {
  const std::lock_guard<std::mutex> lock(stampMutex_);
  const TFileStamp database = Stamp(databaseFile_);
  if (!database.Present) return TOutsideChange::DatabaseGone;
  if (!database.SameFile(database_)) return TOutsideChange::DatabaseReplaced;
  if (!walMode_) return TOutsideChange::None;
  // Commits go to the log; only checkpoints write to Client.mdb. (While a
  // checkpoint runs its writes cannot be told from another's.)
  if (checkpointsRunning_ == 0 && !database.SameContent(database_)) return TOutsideChange::DatabaseReplaced;
  const TFileStamp log = Stamp(databaseFile_ + "-wal");
  if (!log.Present) return TOutsideChange::LogGone;
  if (!log.SameFile(log_)) return TOutsideChange::LogReplaced;
  return TOutsideChange::None;
}

void TDoorlockRecordManager::TakeUp(TOutsideChange change) {
  const std::string logFile = databaseFile_ + "-wal";
  if (change == TOutsideChange::LogGone || change == TOutsideChange::LogReplaced) {
    // Client.mdb is still the store's own: the records only the connection's
    // log holds go into it before that log is let go.
    bool copied = false;
    {
      const std::lock_guard<std::mutex> lock(checkpointDbMutex_);
      copied = CopyLogBack(db_, SQLITE_CHECKPOINT_FULL);
    }
    if (!copied) {
      Log(logFile + (change == TOutsideChange::LogGone ? " 已被删除" : " 已被另一个文件替换") +
          ", 其中的记录未能写回 " + databaseFile_ + ": " + sqlite3_errmsg(db_));
      return;
    }
    CloseConnections(false);
    std::string aside;
    try {
      aside = SetLogAside();  // the other file, or nothing
    } catch (const std::exception& e) {
      staleLog_ = Stamp(logFile);
      Log(e.what());
    }
    Log(logFile + (change == TOutsideChange::LogGone ? " 已被删除" : " 已被另一个文件替换") + ": 其中的记录已写回 " +
        databaseFile_ + ", 改用新的预写日志" + (aside.empty() ? "" : "; 那个文件已移到 " + aside));
    return;
  }
  // The log belongs to a file that is gone: it must neither be copied into
  // the file now under the name (closing would do that for a file rewritten
  // in place) nor be taken up with it when that file is opened. (A log put
  // back together with the file is that file's own, and stays.)
  TFileStamp oldLog;
  {
    const std::lock_guard<std::mutex> lock(stampMutex_);
    oldLog = log_;
  }
  // Looked at while the connection still holds the old log, whose inode
  // cannot then be taken by another file.
  const bool oldLogThere = Stamp(logFile).SameFile(oldLog);
  CloseConnections(false);
  const bool gone = change == TOutsideChange::DatabaseGone;
  const std::string what = databaseFile_ + (gone ? " 已被删除" : " 已被替换, 改用新的文件");
  try {
    std::string aside;
    if (oldLogThere) {
      aside = SetLogAside();
    } else {
      ::unlink((databaseFile_ + "-shm").c_str());  // the old log's index; rebuilt from whatever log is there
    }
    Log(what + (aside.empty()  ? ""
                : gone         ? "; 它的预写日志已移到 " + aside
                               : "; 旧文件的预写日志已移到 " + aside + ", 不用于新的文件"));
  } catch (const std::exception& e) {
    staleLog_ = oldLog;
    Log(what + "; " + e.what());
  }
}

std::string TDoorlockRecordManager::SetLogAside() {
  const std::string logFile = databaseFile_ + "-wal";
  ::unlink((databaseFile_ + "-shm").c_str());
  if (!Stamp(logFile).Present) return {};
  const std::string base = logFile + "." + FileNameTime();
  std::string aside = base;
  for (int n = 2; Stamp(aside).Present; ++n) aside = base + "-" + std::to_string(n);
  if (::rename(logFile.c_str(), aside.c_str()) != 0) {
    throw TDatabaseError("cannot move " + logFile + " to " + aside + ": " + std::strerror(errno));
  }
  return aside;
}

sqlite3* TDoorlockRecordManager::Connection() {
  if (databaseFile_.empty()) throw TDatabaseError("unable to open database file");
  if (db_) {
    // A batch's statements stay on the connection its transaction began on.
    if (batch_ == db_) return db_;
    const TOutsideChange change = FindOutsideChange();
    if (change == TOutsideChange::None) return db_;
    TakeUp(change);
    if (db_) return db_;  // the log could not be copied back: go on with it
  }
  Open();
  return db_;
}

sqlite3* TDoorlockRecordManager::WriteConnection() {
  sqlite3* db = Connection();
  if (batching_ && batch_ != db) {
    // Without a transaction the statements still run, each committing alone.
    batch_ = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK ? db : nullptr;
  }
  return db;
}

void TDoorlockRecordManager::BeginBatch() { batching_ = true; }

void TDoorlockRecordManager::EndBatch() {
  batching_ = false;
  sqlite3* const db = std::exchange(batch_, nullptr);
  // A statement failing on I/O or a full disk may have rolled the
  // transaction back already; its failure is logged.
  if (!db || db != db_ || sqlite3_get_autocommit(db)) return;
  if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Log(sqlite3_errmsg(db));
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
  }
}

TRecordBatch::TRecordBatch(TDoorlockRecordManager* store) : store_(store) {
  if (store_) store_->BeginBatch();
}

TRecordBatch::~TRecordBatch() {
  if (store_) store_->EndBatch();
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
  try {
    // The key is bound, never spliced into the text: a quote in it can
    // neither break nor change the statement.
    TStatement q(Connection(), "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    q.BindText(":RoomNo", roomKey);
    if (!q.Step()) return {};
    sqlite3_stmt* s = q.Handle();
    switch (sqlite3_column_type(s, 0)) {
      case SQLITE_NULL: return {};
      case SQLITE_TEXT: {
        const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                               static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        if (text.empty()) return {};
        if (auto t = ParseStoredDateTime(text)) return *t;
        throw TDatabaseError("Invalid date-time in T_Room for room " + roomKey + ": " + text);
      }
      default:
        throw TDatabaseError("Invalid date-time in T_Room for room " + roomKey);
    }
  } catch (const std::exception& e) {
    Log(e.what());
    return {};
  }
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& roomKey, TDateTime time) {
  int changed = 0;
  try {
    TStatement q(WriteConnection(), "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
    q.BindTime(":LastCheckInTime", time);
    q.BindText(":RoomNo", roomKey);
    q.Step();
    changed = sqlite3_changes(db_);
  } catch (const std::exception& e) {
    Log(e.what());
    return;
  }
  if (changed == 0) InsertRoom(roomKey, time);
}

void TDoorlockRecordManager::InsertRoom(const std::string& roomKey, TDateTime time) {
  try {
    TStatement q(WriteConnection(), "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
    q.BindText(":RoomNo", roomKey);
    q.BindTime(":LastCheckInTime", time);
    q.Step();
  } catch (const std::exception& e) {
    Log(e.what());
    return;
  }
  Log("新建房间" + roomKey);
}

void TDoorlockRecordManager::InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo,
                                                   const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
                                                   TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                                   const std::string& GuestName, TDateTime OpratingTime) {
  try {
    TStatement q(WriteConnection(),
                 "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                 "CheckOutTime, IsCopy, GuestName, OpratingTime)\r\n"
                 " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, :CheckOutTime, "
                 ":IsCopy, :GuestName, :OpratingTime)");
    q.BindText(":RegisterId", RegisterId);
    q.BindText(":CardNo", CardNo);
    q.BindText(":RoomNo", RoomNo);
    q.BindInt(":CardType", CardType);
    q.BindTime(":LastCheckInTime", LastCheckInTime);
    q.BindTime(":CheckInTime", CheckInTime);
    q.BindTime(":CheckOutTime", CheckOutTime);
    q.BindInt(":IsCopy", IsCopy ? 1 : 0);
    q.BindText(":GuestName", GuestName);
    q.BindTime(":OpratingTime", OpratingTime);
    q.Step();
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

}  // namespace orv
