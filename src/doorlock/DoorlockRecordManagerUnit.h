// The door-lock interface's own data in Client.mdb (SQLite): each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "doorlock/DoorlockRequestLockUnit.h"
#include "doorlock/HeldRecordsRetryUnit.h"
#include "doorlock/HeldRecordsUnit.h"
#include "platform/DateTime.h"
#include "platform/Mutex.h"
#include "platform/FileSystem.h"

struct sqlite3;

namespace orv {

class TSharedRecordStore;

// Closes a connection with sqlite3_close_v2: an owned connection is let go on
// every path, and one whose statements are still alive is closed once they
// are finalized.
struct TCloseDatabase {
  void operator()(sqlite3* db) const;
};
using TDatabaseHandle = std::unique_ptr<sqlite3, TCloseDatabase>;

// A failure of the store, with SQLite's result code (SQLITE_ERROR, 1, unless
// known better).
class TDatabaseError : public std::runtime_error {
 public:
  explicit TDatabaseError(const std::string& message, int code = 1) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }
  // True when the store as a whole cannot take writes now (disk full, I/O
  // error, locked beyond the busy time, file gone, read-only or damaged
  // until a backup is put back): records are held back and written later.
  // False for a fault of one statement (a missing table or column, a
  // constraint): retrying cannot help, and holding its record back would
  // keep every later record from the store.
  bool StoreUnavailable() const;

 private:
  int code_;
};

// Not safe for concurrent use: callers serialise it with the door-lock lock
// (DoorlockRequestLock; the reads and writes of records require it). Apart
// from OpenDatabase, no operation reports a failure: each logs the
// database's own message text as one log line, except a write the store
// cannot take now, which is held back (below).
//
// Client.mdb may be changed from outside while the program runs: deleted, a
// backup put back over it (a new file under its name, or the same file
// rewritten in place), its write-ahead log deleted. Every operation (in a
// batch, its first) checks with two stat() calls that Client.mdb and
// Client.mdb-wal are still the files the store left, and takes up whatever
// it finds instead: a file put back is opened as it is, and the old file's
// log is never laid over it (it is set aside under a name of its own, with a
// log line naming it, so that its records can be recovered by hand); a
// deleted log is first copied back into Client.mdb through the connection
// that still holds it, which also happens after a commit and, without
// commits, within a second.
//
// Records that cannot be written because the store cannot take writes now
// (see TDatabaseError::StoreUnavailable) are held back, in order: in memory
// (at most kMaxHeldRecords) and in Client.mdb-held beside the file, one line
// per record, synced before the operation returns, or for a card's batch when
// the batch ends, one sync for all its records (where the disk takes it:
// on a full disk only memory holds them until it does). Every later write
// first tries to write the held records, in one transaction and without
// waiting for a lock, and while any remain goes after them into the hold
// itself, never before them. A room time held back is what
// GetLastCheckInTime yields for its room. OpenDatabase takes up a
// Client.mdb-held left by an earlier run (and a RecordStore-held the shared
// store left, when the desk moved back from it); the destructor writes what
// it can and logs what it could not. Beyond kMaxHeldRecords a record is not
// kept: it is written to the daily log in full, and the card is still issued
// (THeldRecords). Once RetryHeldInBackground has been called, held records
// are also written without waiting for a card (THeldRecordsRetry).
class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens folder + "Client.mdb" read-write; never creates it. Throws
  // TDatabaseError with the database's message when the file is missing or
  // not a database. A missing table is logged (the database's message, one
  // line per table) and fails only its own statements.
  void OpenDatabase(const std::string& folder);

  // 0 (a zero TDateTime) when the room has no row or an empty time.
  TDateTime GetLastCheckInTime(const std::string& roomKey) REQUIRES(DoorlockRequestLock());
  // Inserts the room when no row changed.
  void UpdateLastCheckInTime(const std::string& roomKey, TDateTime time) REQUIRES(DoorlockRequestLock());
  // Logs "新建房间" + room key on success.
  void InsertRoom(const std::string& roomKey, TDateTime time) REQUIRES(DoorlockRequestLock());
  void InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                             int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                             bool IsCopy, const std::string& GuestName, TDateTime OpratingTime)
      REQUIRES(DoorlockRequestLock());

  const std::string& DatabaseFile() const { return databaseFile_; }
  bool IsConnected() const;
  // Cards whose records are held back, not yet in the store (room times
  // held beside them are not counted). Safe to read from any thread: the
  // main window shows it.
  size_t HeldRecords() const;

  // From now on, held records are written as soon as the store takes them,
  // by a thread of its own that takes the door-lock lock for each try (the
  // program calls this once it serves; callers of the operations above then
  // hold that lock, as they must).
  void RetryHeldInBackground();
  // One such try, under the lock: writes what is held if the store takes it.
  void RetryHeld() REQUIRES(DoorlockRequestLock());

  static constexpr size_t kMaxHeldRecords = THeldRecords::kMaxHeldRecords;

  // The shared store on PostgreSQL instead of Client.mdb, for the URI that
  // [SysOption] RecordStore names; held-back records go to folder +
  // "RecordStore-held". Every operation above is then the shared store's.
  // Throws TDatabaseError with the reason (the password never in it) when
  // the URI is not one or the server cannot be reached or refuses the
  // login: the store still serves then, holding every write back until the
  // server takes them.
  // The Windows build has no PostgreSQL client: there it always throws,
  // saying that the shared store is not available.
  void OpenSharedStore(const std::string& uri, const std::string& folder);
  bool IsShared() const { return shared_ != nullptr; }

  // One write of the store, kept as it was asked for until it is done; both
  // stores hold back the same records.
  using TRecord = orv::TRecord;

 private:

  // Writes the record, or holds it back (behind any held already).
  void Write(const TRecord& r);
  // The record's statements on db; throws TDatabaseError.
  void Apply(sqlite3* db, const TRecord& r);
  // Writes every held record in one transaction. quick: without waiting for
  // another process's lock. Throws TDatabaseError when the store cannot take
  // them; a record one of whose statements fails on its own is logged in full
  // and dropped, as it would have been when it was first written.
  void WriteHeld(bool quick);

  friend class TRecordBatch;
  friend class TRoomLock;
  void BeginBatch();
  void EndBatch();
  void CommitBatch();
  void BeginRoom(const std::string& roomKey);
  void EndRoom();
  // Connection() for a statement that writes: inside a batch, the first one
  // opens the batch's transaction.
  sqlite3* WriteConnection();

  enum class TOutsideChange { None, DatabaseGone, DatabaseReplaced, LogGone, LogReplaced };

  // The open connection, after taking up any change made to the files from
  // outside since the last operation; opened when the file was missing at
  // start. Throws TDatabaseError when it cannot be opened.
  sqlite3* Connection() EXCLUDES(stampMutex_, checkpointDbMutex_);
  TOutsideChange FindOutsideChange() EXCLUDES(stampMutex_);
  // Closes both connections without laying their log over a file it no
  // longer belongs to, and logs what happened. A deleted or replaced log is
  // first copied back into Client.mdb; while that fails the connections stay
  // open, and the next operation tries again.
  void TakeUp(TOutsideChange change) EXCLUDES(stampMutex_, checkpointDbMutex_);
  // Moves Client.mdb-wal out of the way under a name SQLite never takes up,
  // and removes the index beside it (rebuilt from the log). Returns the new
  // name, empty when there was no log; throws TDatabaseError when the log is
  // there and cannot be moved.
  std::string SetLogAside();
  // With copyLogBack false, closing leaves the log as it is instead of
  // copying it into whatever file now has the name.
  void CloseConnections(bool copyLogBack) EXCLUDES(stampMutex_, checkpointDbMutex_);
  void Open() EXCLUDES(stampMutex_, checkpointDbMutex_);

  // Copying the write-ahead log back into Client.mdb (a checkpoint) writes
  // and syncs many pages; it runs on a thread and connection of its own, so
  // a card issue never waits for it.
  static int OnCommit(void* self, sqlite3* db, const char* name, int walFrames);
  void CheckpointLoop() EXCLUDES(checkpointMutex_, checkpointDbMutex_, stampMutex_);
  // A checkpoint through db, done only while Client.mdb is still the file
  // the store left; notes how the checkpoint left the file. True when the
  // whole log is now in the file.
  bool CopyLogBack(sqlite3* db, int mode) EXCLUDES(stampMutex_);
  // False when Client.mdb-wal is gone or another file (in WAL mode).
  bool LogIsInPlace() EXCLUDES(stampMutex_);

  std::unique_ptr<TSharedRecordStore> shared_;  // RecordStore names a server: every operation goes there
  std::string databaseFile_;
  TDatabaseHandle db_;  // the one the statements run on
  THeldRecords held_;  // records held back, in Client.mdb-held (once OpenDatabase names the file)
  bool heldTried_ = false;     // this batch has tried the held records once
  std::vector<TRecord> batchRecords_;  // written in the batch's open transaction
  TFileStamp staleLog_;    // a log left over from a replaced file that could not be moved away
  bool batching_ = false;     // a TRecordBatch is alive
  sqlite3* batch_ = nullptr;  // the connection its transaction is open on, once a write began it

  // Client.mdb as the store last left it: in WAL mode only checkpoints write
  // to it, so any other change was made from outside.
  TMutex stampMutex_;
  TFileStamp database_ GUARDED_BY(stampMutex_);
  int checkpointsRunning_ GUARDED_BY(stampMutex_) = 0;
  bool walMode_ GUARDED_BY(stampMutex_) = false;  // db_ has the write-ahead log
  TFileStamp log_ GUARDED_BY(stampMutex_);        // Client.mdb-wal as db_ opened it

  // The checkpoint thread's connection, opened and closed with db_ on the
  // same file: one opened afresh by name would take up a file put back and
  // lay the old log over it.
  TMutex checkpointDbMutex_;
  TDatabaseHandle checkpointDb_ GUARDED_BY(checkpointDbMutex_);  // closed before db_
  TMutex checkpointMutex_;
  TConditionVariable checkpointWanted_;
  bool checkpointDue_ GUARDED_BY(checkpointMutex_) = false;
  // A flag of its own rather than the thread's stop token: a wait on a stop
  // token registers a stop callback, and MinGW's standard library can lose
  // the wake-up that ends one, which left the destructor's join waiting
  // forever under Wine.
  bool checkpointStop_ GUARDED_BY(checkpointMutex_) = false;
  int checkpointWokenAt_ = 0;   // log size when the checkpoint thread was last woken (OnCommit only)
  std::jthread checkpointer_;   // started by OpenDatabase; stopped before the connections close
  std::unique_ptr<THeldRecordsRetry> retry_;  // stopped first of all
};

// While it lives, the store's statements share one transaction, committed
// when it ends: the statements of one card issue cost one sync to disk
// instead of one each, and all are on disk before the answer goes out. Each
// statement still fails, and is logged, on its own; a failed commit is logged
// too. A null store, or one that cannot be opened, makes it do nothing. Not
// nested; used under the same lock as the store.
class TRecordBatch {
 public:
  explicit TRecordBatch(TDoorlockRecordManager* store) REQUIRES(DoorlockRequestLock());
  ~TRecordBatch();
  TRecordBatch(const TRecordBatch&) = delete;
  TRecordBatch& operator=(const TRecordBatch&) = delete;

 private:
  TDoorlockRecordManager* store_;
};

// While it lives, no other desk sharing the store issues a card for the
// room: a copy card at one desk and a new card at another follow one another
// as two requests to one process do under the door-lock lock. With the
// shared store it holds a transaction with a lock on the room key, and the
// batch inside it commits with it; with Client.mdb (one desk) it does
// nothing. A store that cannot be reached makes it do nothing either. Not
// nested; used under the same lock as the store.
class TRoomLock {
 public:
  TRoomLock(TDoorlockRecordManager* store, const std::string& roomKey);
  ~TRoomLock();
  TRoomLock(const TRoomLock&) = delete;
  TRoomLock& operator=(const TRoomLock&) = delete;

 private:
  TDoorlockRecordManager* store_;
};

}  // namespace orv
