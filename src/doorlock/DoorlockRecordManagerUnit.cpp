#include "doorlock/DoorlockRecordManagerUnit.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

#include "host/SharedObjectsUnit.h"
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

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager() = default;

TDoorlockRecordManager::~TDoorlockRecordManager() {
  if (checkpointer_.joinable()) {
    checkpointer_.request_stop();
    checkpointer_.join();
  }
  sqlite3_close_v2(db_);  // the last connection: copies the log back and removes it
}

void TDoorlockRecordManager::OpenDatabase(const std::string& folder) {
  databaseFile_ = folder + "Client.mdb";
  if (!checkpointer_.joinable()) {
    checkpointer_ = std::jthread([this, file = databaseFile_](std::stop_token stop) { CheckpointLoop(stop, file); });
  }
  Open();
}

int TDoorlockRecordManager::OnCommit(void* self, sqlite3* db, const char*, int walFrames) {
  auto* store = static_cast<TDoorlockRecordManager*>(self);
  // The log starts again from its beginning once a checkpoint has copied all
  // of it back.
  if (walFrames < store->checkpointWokenAt_) store->checkpointWokenAt_ = 0;
  if (walFrames >= kInlineCheckpointFrames) {
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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

void TDoorlockRecordManager::CheckpointLoop(std::stop_token stop, std::string file) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(checkpointMutex_);
      if (!checkpointWanted_.wait(lock, stop, [this] { return checkpointDue_; })) return;
      checkpointDue_ = false;
    }
    // A fresh connection each time follows the file if it has been replaced.
    // A passive checkpoint never blocks the request path; one that cannot
    // finish now is simply done again after the next commits.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(
        [&file]() -> sqlite3* {
          sqlite3* opened = nullptr;
          if (sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            return opened;
          sqlite3_close_v2(opened);
          return nullptr;
        }(),
        &sqlite3_close_v2);
    if (!db) continue;
    sqlite3_exec(db.get(), "pragma synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

void TDoorlockRecordManager::Open() {
  sqlite3_close_v2(db_);  // rolls back a batch's transaction on it
  db_ = nullptr;
  batch_ = nullptr;
  sqlite3* db = nullptr;
  // Read-write and never created: the database comes with the program.
  const int rc = sqlite3_open_v2(databaseFile_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw TDatabaseError(message);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Prove the file is a database with both tables before calling it open.
  for (const char* probe : {"select RoomNo, LastCheckInTime from T_Room limit 0",
                            "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                            "IsCopy, GuestName, OpratingTime from T_IssueCardRecord limit 0"}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, probe, -1, &stmt, nullptr) != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      sqlite3_close_v2(db);
      throw TDatabaseError(message);
    }
    sqlite3_finalize(stmt);
  }
  // Durability first: a record is on disk before its answer goes out
  // (synchronous=FULL). The write-ahead log keeps that with one sync per
  // commit, where the rollback journal needs several (journal, database,
  // journal removal) and made a card issue several times slower. The mode
  // stays with the file and puts Client.mdb-wal and Client.mdb-shm beside it
  // while the program runs (a backup copies the file with the program
  // stopped). Where WAL cannot be had the rollback journal goes on, as
  // durable and slower.
  sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
  // Replaces SQLite's own checkpoint at commit time (see CheckpointLoop).
  sqlite3_wal_hook(db, &TDoorlockRecordManager::OnCommit, this);
  struct stat st{};
  if (::stat(databaseFile_.c_str(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  db_ = db;
}

sqlite3* TDoorlockRecordManager::Connection() {
  if (databaseFile_.empty()) throw TDatabaseError("unable to open database file");
  struct stat st{};
  const bool present = ::stat(databaseFile_.c_str(), &st) == 0;
  if (db_ && present && st.st_dev == device_ && st.st_ino == inode_) return db_;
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
