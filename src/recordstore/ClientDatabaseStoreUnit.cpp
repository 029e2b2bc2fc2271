#include "recordstore/ClientDatabaseStoreUnit.h"

#include <sqlite3.h>

#include <memory>
#include <utility>

#include "core/LogFileUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace orv {

namespace {

// How long a statement waits for another process that holds the file locked.
constexpr int kBusyTimeoutMs = 3000;

// A prepared statement that finalizes itself: the store's "Query", closed
// between statements.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : db_(db) {
    if (!db_) throw TDatabaseError("unable to open database file", SQLITE_CANTOPEN);
    if (PrepareStatement(db_, sql, stmt_) != SQLITE_OK) throw TDatabaseError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
  }

  void BindText(const char* name, const std::string& value) {
    Check(sqlite3_bind_text(stmt_.get(), Index(name), value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
  }
  void BindTime(const char* name, TDateTime value) {
    if (value.IsZero()) {
      Check(sqlite3_bind_null(stmt_.get(), Index(name)));
    } else {
      BindText(name, FormatStorageDateTime(value));
    }
  }
  void BindInt(const char* name, int value) { Check(sqlite3_bind_int(stmt_.get(), Index(name), value)); }

  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw TDatabaseError(sqlite3_errmsg(db_), rc);
  }
  sqlite3_stmt* Handle() const { return stmt_.get(); }

 private:
  int Index(const char* name) {
    const int i = sqlite3_bind_parameter_index(stmt_.get(), name);
    if (i == 0) throw TDatabaseError(std::string("no such parameter: ") + name);
    return i;
  }
  void Check(int rc) {
    if (rc != SQLITE_OK) throw TDatabaseError(sqlite3_errmsg(db_), rc);
  }

  sqlite3* db_;
  TStatementHandle stmt_;
};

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
TDatabaseHandle OpenFile(const std::string& file) {
  TDatabaseHandle db;
  const int rc = OpenDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, db);
  if (rc != SQLITE_OK) throw TDatabaseError(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc), rc);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

// A "begin immediate" transaction that rolls back unless committed, so a
// failure thrown inside it leaves the file as it was.
class TImmediateTransaction {
 public:
  explicit TImmediateTransaction(sqlite3* db) : db_(db) {
    if (sqlite3_exec(db_, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }
  ~TImmediateTransaction() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
  }
  TImmediateTransaction(const TImmediateTransaction&) = delete;
  TImmediateTransaction& operator=(const TImmediateTransaction&) = delete;
  void Commit() {
    if (sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }

 private:
  [[noreturn]] void Fail() { throw TDatabaseError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }
  sqlite3* db_;
};

// How long a statement waits for another process's lock, for one scope; the
// store's usual wait after it.
class TBusyTimeout {
 public:
  TBusyTimeout(sqlite3* db, int ms) : db_(db) { sqlite3_busy_timeout(db_, ms); }
  ~TBusyTimeout() { sqlite3_busy_timeout(db_, kBusyTimeoutMs); }
  TBusyTimeout(const TBusyTimeout&) = delete;
  TBusyTimeout& operator=(const TBusyTimeout&) = delete;

 private:
  sqlite3* db_;
};

// True when the file the connection has open is no longer the one under its
// name (renamed over, or deleted).
bool HasMoved(sqlite3* db) {
  int moved = 0;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// The indexes that make the listing quick, as Client.sql has them. Creating
// them is safe on any existing file: IF NOT EXISTS, no data changes, one
// transaction of its own. Returns false (and changes nothing) when they
// cannot be made now, for example on a read-only file or without the table.
bool CreateIssueRecordIndexes(sqlite3* db) {
  TStatementHandle present;
  PrepareStatement(db,
                   "select count(*) from sqlite_master where type = 'index' and name in "
                   "('IX_IssueCardRecord_OpratingTime', 'IX_IssueCardRecord_RoomNo')",
                   present);
  // Both there already: nothing to write, no lock to take.
  if (present && sqlite3_step(present.get()) == SQLITE_ROW && sqlite3_column_int(present.get(), 0) == 2) return true;
  present.reset();
  // One transaction: both or neither.
  const char* const sql =
      "begin immediate;"
      "create index if not exists IX_IssueCardRecord_OpratingTime on T_IssueCardRecord(OpratingTime);"
      "create index if not exists IX_IssueCardRecord_RoomNo on T_IssueCardRecord(RoomNo, OpratingTime);"
      "commit;";
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace

TClientDatabaseStore::TClientDatabaseStore() = default;

TClientDatabaseStore::~TClientDatabaseStore() {
  held_.LastTry([this] {
    try {
      WriteHeld(false);
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  if (checkpointer_) checkpointer_->Stop();
  if (!db_) return;
  // Closing the last connection copies the log back and removes it: only
  // into the file the log belongs to.
  const TOutsideChange change = watcher_.FindOutsideChange();
  if (change != TOutsideChange::None) TakeUp(change);
  // Still open when a deleted log could not be copied back: closing tries
  // once more. (It would also remove a file put in the log's place.)
  if (db_) CloseConnections(change == TOutsideChange::None || change == TOutsideChange::LogGone);
}

bool TClientDatabaseStore::IsConnected() const { return db_ != nullptr; }

void TClientDatabaseStore::RetryHeld() {
  if (held_.Empty() || batching_) return;
  try {
    WriteHeld(true);
  } catch (const std::exception&) {
    // Still unavailable: tried again later, and logged once when written.
  }
}

void TClientDatabaseStore::Open(const std::string& folder) {
  databaseFile_ = ClientDatabaseFile(folder);
  watcher_.SetFile(databaseFile_);
  held_.SetPlace(databaseFile_, ClientHeldFile(folder));
  // Records an earlier run could not write go first: those of the shared
  // store, when the desk used it before, ahead of this store's own.
  held_.Load();
  held_.TakeOver("共享记录库", SharedHeldFile(folder));
  if (!checkpointer_) checkpointer_.emplace(watcher_);
  Reopen();
  try {
    WriteHeld(false);
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

void TClientDatabaseStore::CloseConnections(bool copyLogBack) {
  checkpointer_->CloseConnection(copyLogBack);  // the checkpoint thread's first
  if (db_) {
    if (!copyLogBack) sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db_.reset();  // rolls back a batch's transaction on it
  }
  batch_ = nullptr;
  watcher_.Closed();
}

void TClientDatabaseStore::Reopen() {
  watcher_.SetStaleLogAside();
  const std::string logFile = databaseFile_ + "-wal";
  // Both are closed, the checkpoint thread's first, when opening fails.
  TDatabaseHandle db = OpenFile(databaseFile_);
  TDatabaseHandle checkpointDb;
  {
    // A file that is not a database fails here.
    QueryText(db.get(), "select count(*) from sqlite_master");
    // Durability first: a record is on disk before its answer goes out
    // (synchronous=FULL). The write-ahead log keeps that with one sync per
    // commit, where the rollback journal needs several (journal, database,
    // journal removal) and made a card issue several times slower. The mode
    // stays with the file and puts Client.mdb-wal and Client.mdb-shm beside
    // it while the program runs. Where WAL cannot be had the rollback
    // journal goes on, as durable and slower.
    bool walMode = false;
    try {
      walMode = QueryText(db.get(), "pragma journal_mode=WAL") == "wal";
      // The checkpoint thread's connection, on the same file as db. Without
      // it a commit still checkpoints by itself once the log is large.
      checkpointDb = OpenFile(databaseFile_);
      sqlite3_exec(checkpointDb.get(), "pragma synchronous=FULL", nullptr, nullptr, nullptr);
      QueryText(checkpointDb.get(), "select count(*) from sqlite_master");
    } catch (const std::exception&) {
      // A read-only file or folder: no log, no checkpoints.
      checkpointDb.reset();
    }
    sqlite3_exec(db.get(), "pragma synchronous=FULL", nullptr, nullptr, nullptr);
    const TFileStamp database = StampFile(databaseFile_);
    const TFileStamp log = StampFile(logFile);
    if (HasMoved(db.get()) || (checkpointDb && HasMoved(checkpointDb.get())))
      throw TDatabaseError(databaseFile_ + " was replaced while it was opened", SQLITE_CANTOPEN);
    checkpointer_->WatchCommits(db.get());
    watcher_.Opened(database, walMode, log);
  }
  checkpointer_->SetConnection(std::move(checkpointDb));
  db_ = std::move(db);
  batch_ = nullptr;
  // Each table serves on its own: one missing fails only its own statements.
  bool recordsTable = false;
  for (const char* probe : {"select RoomNo, LastCheckInTime from T_Room limit 0",
                            "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                            "IsCopy, GuestName, OpratingTime from T_IssueCardRecord limit 0"}) {
    TStatementHandle stmt;
    recordsTable = PrepareStatement(db_.get(), probe, stmt) == SQLITE_OK;
    if (!recordsTable) Log(sqlite3_errmsg(db_.get()));
  }
  // A file made before the records could be listed gets the listing's
  // indexes once. Without them (a read-only file) the listing is only slower.
  if (recordsTable) CreateIssueRecordIndexes(db_.get());
}

void TClientDatabaseStore::TakeUp(TOutsideChange change) {
  const std::string logFile = databaseFile_ + "-wal";
  if (change == TOutsideChange::LogGone || change == TOutsideChange::LogReplaced) {
    // Client.mdb is still the store's own: the records only the connection's
    // log holds go into it before that log is let go.
    if (!checkpointer_->CopyLogBackFrom(db_.get())) {
      Log(logFile + (change == TOutsideChange::LogGone ? " 已被删除" : " 已被另一个文件替换") +
          ", 其中的记录未能写回 " + databaseFile_ + ": " + sqlite3_errmsg(db_.get()));
      return;
    }
    CloseConnections(false);
    std::string aside;
    try {
      aside = watcher_.SetLogAside();  // the other file, or nothing
    } catch (const std::exception& e) {
      watcher_.NoteStaleLog(StampFile(logFile));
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
  const TFileStamp oldLog = watcher_.OpenedLog();
  // Looked at while the connection still holds the old log, whose inode
  // cannot then be taken by another file.
  const bool oldLogThere = StampFile(logFile).SameFile(oldLog);
  CloseConnections(false);
  const bool gone = change == TOutsideChange::DatabaseGone;
  const std::string what = databaseFile_ + (gone ? " 已被删除" : " 已被替换, 改用新的文件");
  try {
    std::string aside;
    if (oldLogThere) {
      aside = watcher_.SetLogAside();
    } else {
      RemoveFile(databaseFile_ + "-shm");  // the old log's index; rebuilt from whatever log is there
    }
    Log(what + (aside.empty()  ? ""
                : gone         ? "; 它的预写日志已移到 " + aside
                               : "; 旧文件的预写日志已移到 " + aside + ", 不用于新的文件"));
  } catch (const std::exception& e) {
    watcher_.NoteStaleLog(oldLog);
    Log(what + "; " + e.what());
  }
}

sqlite3* TClientDatabaseStore::Connection() {
  if (databaseFile_.empty()) throw TDatabaseError("unable to open database file", SQLITE_CANTOPEN);
  if (db_) {
    // A batch's statements stay on the connection its transaction began on.
    if (batch_ == db_.get()) return db_.get();
    const TOutsideChange change = watcher_.FindOutsideChange();
    if (change == TOutsideChange::None) return db_.get();
    TakeUp(change);
    if (db_) return db_.get();  // the log could not be copied back: go on with it
  }
  Reopen();
  return db_.get();
}

sqlite3* TClientDatabaseStore::WriteConnection() {
  sqlite3* db = Connection();
  if (batching_ && batch_ != db) {
    // Without a transaction the statements still run, each committing alone.
    batch_ = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK ? db : nullptr;
  }
  return db;
}

void TClientDatabaseStore::BeginBatch() {
  batching_ = true;
  held_.Defer();
}

void TClientDatabaseStore::EndBatch() {
  CommitBatch();
  held_.Sync();  // the card's records held back, if any, in one append before its answer
}

void TClientDatabaseStore::CommitBatch() {
  batching_ = false;
  held_.CardEnded();
  sqlite3* const db = std::exchange(batch_, nullptr);
  std::vector<TRecord> records = std::exchange(batchRecords_, {});
  if (!db || db != db_.get()) return;
  if (sqlite3_get_autocommit(db)) {
    // A failure rolled the transaction back: its records are not on disk.
    if (!records.empty()) held_.Hold(std::move(records), sqlite3_errmsg(db));
    return;
  }
  if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Most often the disk is full: only a commit writes the log in WAL mode.
    const TDatabaseError failure(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    if (failure.StoreUnavailable()) {
      held_.Hold(std::move(records), failure.what());
    } else {
      Log(failure.what());
    }
  }
}

bool TDatabaseError::StoreUnavailable() const {
  switch (code_ & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

void TClientDatabaseStore::Apply(sqlite3* db, const TRecord& r) {
  switch (r.Kind) {
    case TRecord::TKind::RoomTime: {
      TStatement q(db, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
      q.BindTime(":LastCheckInTime", r.Time);
      q.BindText(":RoomNo", r.RoomNo);
      q.Step();
      if (sqlite3_changes(db) != 0) return;
      [[fallthrough]];
    }
    case TRecord::TKind::NewRoom: {
      TStatement q(db, "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
      q.BindText(":RoomNo", r.RoomNo);
      q.BindTime(":LastCheckInTime", r.Time);
      q.Step();
      Log("新建房间" + r.RoomNo);
      return;
    }
    case TRecord::TKind::IssueCard: {
      TStatement q(db,
                   "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                   "CheckOutTime, IsCopy, GuestName, OpratingTime)\r\n"
                   " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, :CheckOutTime, "
                   ":IsCopy, :GuestName, :OpratingTime)");
      q.BindText(":RegisterId", r.RegisterId);
      q.BindText(":CardNo", r.CardNo);
      q.BindText(":RoomNo", r.RoomNo);
      q.BindInt(":CardType", r.CardType);
      q.BindTime(":LastCheckInTime", r.Time);
      q.BindTime(":CheckInTime", r.CheckInTime);
      q.BindTime(":CheckOutTime", r.CheckOutTime);
      q.BindInt(":IsCopy", r.IsCopy ? 1 : 0);
      q.BindText(":GuestName", r.GuestName);
      q.BindTime(":OpratingTime", r.OpratingTime);
      q.Step();
      return;
    }
  }
}

void TClientDatabaseStore::Write(const TRecord& r) {
  const bool behind = held_.HoldBehind(r, batching_, [this] {
    try {
      WriteHeld(true);
    } catch (const std::exception&) {
      // Still unavailable: r joins them.
    }
    return held_.Empty();
  });
  if (behind) return;
  try {
    sqlite3* db = WriteConnection();
    Apply(db, r);
    if (batch_ == db) batchRecords_.push_back(r);
  } catch (const TDatabaseError& e) {
    if (!e.StoreUnavailable()) {
      Log(e.what());
      return;
    }
    // The batch's earlier records are rolled back with it: all are held, in order.
    std::vector<TRecord> records = std::exchange(batchRecords_, {});
    if (sqlite3* db = std::exchange(batch_, nullptr); db && !sqlite3_get_autocommit(db)) {
      sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    }
    records.push_back(r);
    held_.Hold(std::move(records), e.what());
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

void TClientDatabaseStore::WriteHeld(bool quick) {
  if (held_.Empty()) return;
  sqlite3* const db = Connection();
  // Never inside another transaction: its rollback would take that with it.
  if (!sqlite3_get_autocommit(db)) throw TDatabaseError("a transaction is open", SQLITE_BUSY);
  const TBusyTimeout wait(db, quick ? 0 : kBusyTimeoutMs);
  TImmediateTransaction transaction(db);
  size_t refusedCards = 0;
  for (const TRecord& r : held_.Records()) {
    try {
      Apply(db, r);
    } catch (const TDatabaseError& e) {
      if (e.StoreUnavailable()) throw;  // the transaction rolls back: all stay held
      Log(std::string(e.what()) + ": " + THeldRecords::Describe(r));
      if (r.Kind == TRecord::TKind::IssueCard) ++refusedCards;
    }
  }
  transaction.Commit();
  held_.Written(held_.Size(), refusedCards);
}

TDateTime TClientDatabaseStore::GetLastCheckInTime(const std::string& roomKey) {
  // A room time held back is newer than the stored one.
  if (const auto held = held_.RoomTime(roomKey)) return *held;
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

}  // namespace orv
