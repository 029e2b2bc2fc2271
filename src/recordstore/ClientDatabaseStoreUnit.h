// The door-lock interface's own data in Client.mdb (SQLite): each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recordstore/CheckpointThreadUnit.h"
#include "recordstore/DatabaseFileWatcherUnit.h"
#include "recordstore/HeldRecordsUnit.h"
#include "recordstore/RecordStoreUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "platform/DateTime.h"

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
// commits, within a second. TDatabaseFileWatcher keeps the stamps and sets
// logs aside; TCheckpointThread copies the log back into Client.mdb off the
// request path. The store takes up what the watcher finds.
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

  using TOutsideChange = TDatabaseFileWatcher::TOutsideChange;

  // The open connection, after taking up any change made to the files from
  // outside since the last operation; opened when the file was missing at
  // start. Throws TDatabaseError when it cannot be opened.
  sqlite3* Connection();
  // Closes both connections without laying their log over a file it no
  // longer belongs to, and logs what happened. A deleted or replaced log is
  // first copied back into Client.mdb; while that fails the connections stay
  // open, and the next operation tries again.
  void TakeUp(TOutsideChange change);
  // With copyLogBack false, closing leaves the log as it is instead of
  // copying it into whatever file now has the name.
  void CloseConnections(bool copyLogBack);
  void Reopen();

  std::string databaseFile_;
  TDatabaseFileWatcher watcher_;  // before checkpointer_, which asks it
  // Started by Open; stopped before the connections close. Before db_, whose
  // commits call it.
  std::optional<TCheckpointThread> checkpointer_;
  TDatabaseHandle db_;  // the one the statements run on
  THeldRecords held_;  // records held back, in Client.mdb-held (once Open names the file)
  std::vector<TRecord> batchRecords_;  // written in the batch's open transaction
  bool batching_ = false;     // a TRecordBatch is alive
  sqlite3* batch_ = nullptr;  // the connection its transaction is open on, once a write began it
};

}  // namespace orv
