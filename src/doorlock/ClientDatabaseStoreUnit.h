// The door-lock interface's own data in Client.mdb (SQLite): each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doorlock/HeldRecordsUnit.h"
#include "doorlock/RecordStoreUnit.h"
#include "doorlock/SqliteHandleUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Mutex.h"

namespace orv {

// The record store in Client.mdb (SQLite), one desk's own. Not safe for
// concurrent use (TRecordStore). Apart from Open, no operation reports a
// failure: each logs the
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
// GetLastCheckInTime yields for its room. Open takes up a
// Client.mdb-held left by an earlier run (and a RecordStore-held the shared
// store left, when the desk moved back from it); the destructor writes what
// it can and logs what it could not. Beyond kMaxHeldRecords a record is not
// kept: it is written to the daily log in full, and the card is still issued
// (THeldRecords).
class TClientDatabaseStore : public TRecordStore {
 public:
  // No file yet: every write is held back in memory until Open names one.
  TClientDatabaseStore();
  // Writes what is held back if it can; what it cannot stays in
  // Client.mdb-held for the next run (and is logged).
  ~TClientDatabaseStore() override;
  TClientDatabaseStore(const TClientDatabaseStore&) = delete;
  TClientDatabaseStore& operator=(const TClientDatabaseStore&) = delete;

  // Opens folder + "Client.mdb" read-write; never creates it. Throws
  // TDatabaseError with the database's message when the file is missing or
  // not a database. A missing table is logged (the database's message, one
  // line per table) and fails only its own statements.
  void Open(const std::string& folder);
  const std::string& DatabaseFile() const { return databaseFile_; }

  TDateTime GetLastCheckInTime(const std::string& roomKey) override;
  void Write(const TRecord& r) override;
  void BeginBatch() override;
  void EndBatch() override;
  void RetryHeld() override;
  bool IsConnected() const override;
  size_t HeldCards() const override { return held_.Count(); }
  bool AnyHeld() const override { return held_.AnyHeld(); }

 private:

  // The record's statements on db; throws TDatabaseError.
  void Apply(sqlite3* db, const TRecord& r);
  // Writes every held record in one transaction. quick: without waiting for
  // another process's lock. Throws TDatabaseError when the store cannot take
  // them; a record one of whose statements fails on its own is logged in full
  // and dropped, as it would have been when it was first written.
  void WriteHeld(bool quick);

  void CommitBatch();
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
  void Reopen() EXCLUDES(stampMutex_, checkpointDbMutex_);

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

  std::string databaseFile_;
  TDatabaseHandle db_;  // the one the statements run on
  THeldRecords held_;  // records held back, in Client.mdb-held (once Open names the file)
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
};

}  // namespace orv
