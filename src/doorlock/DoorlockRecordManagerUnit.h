// The door-lock interface's own data in Client.mdb (SQLite): each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/DateTime.h"

struct sqlite3;

namespace orv {

class TDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Not safe for concurrent use: callers serialise it with the door-lock lock
// (DoorlockRequestLock). Apart from OpenDatabase, no operation reports a
// failure: each logs the database's own message text as one log line.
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
  TDateTime GetLastCheckInTime(const std::string& roomKey);
  // Inserts the room when no row changed.
  void UpdateLastCheckInTime(const std::string& roomKey, TDateTime time);
  // Logs "新建房间" + room key on success.
  void InsertRoom(const std::string& roomKey, TDateTime time);
  void InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                             int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                             bool IsCopy, const std::string& GuestName, TDateTime OpratingTime);

  const std::string& DatabaseFile() const { return databaseFile_; }
  bool IsConnected() const { return db_ != nullptr; }

 private:
  friend class TRecordBatch;
  void BeginBatch();
  void EndBatch();
  // Connection() for a statement that writes: inside a batch, the first one
  // opens the batch's transaction.
  sqlite3* WriteConnection();

  // What stat() says of a file: which file it is, and its size and time of
  // last change.
  struct TFileStamp {
    bool Present = false;
    unsigned long long Device = 0, Inode = 0;
    long long Size = 0, ModifiedSec = 0, ModifiedNsec = 0;
    bool SameFile(const TFileStamp& other) const;
    bool SameContent(const TFileStamp& other) const;  // same file, same size, same time of change
  };
  static TFileStamp Stamp(const std::string& path);

  enum class TOutsideChange { None, DatabaseGone, DatabaseReplaced, LogGone, LogReplaced };

  // The open connection, after taking up any change made to the files from
  // outside since the last operation; opened when the file was missing at
  // start. Throws TDatabaseError when it cannot be opened.
  sqlite3* Connection();
  TOutsideChange FindOutsideChange();
  // Closes both connections without laying their log over a file it no
  // longer belongs to, and logs what happened. A deleted or replaced log is
  // first copied back into Client.mdb; while that fails the connections stay
  // open, and the next operation tries again.
  void TakeUp(TOutsideChange change);
  // Moves Client.mdb-wal out of the way under a name SQLite never takes up,
  // and removes the index beside it (rebuilt from the log). Returns the new
  // name, empty when there was no log; throws TDatabaseError when the log is
  // there and cannot be moved.
  std::string SetLogAside();
  // With copyLogBack false, closing leaves the log as it is instead of
  // copying it into whatever file now has the name. Holds checkpointDbMutex_.
  void CloseConnections(bool copyLogBack);
  void Open();

  // Copying the write-ahead log back into Client.mdb (a checkpoint) writes
  // and syncs many pages; it runs on a thread and connection of its own, so
  // a card issue never waits for it.
  static int OnCommit(void* self, sqlite3* db, const char* name, int walFrames);
  void CheckpointLoop(std::stop_token stop);
  // A checkpoint through db, done only while Client.mdb is still the file
  // the store left; notes how the checkpoint left the file. True when the
  // whole log is now in the file.
  bool CopyLogBack(sqlite3* db, int mode);
  // False when Client.mdb-wal is gone or another file (in WAL mode).
  bool LogIsInPlace();

  std::string databaseFile_;
  sqlite3* db_ = nullptr;  // owned: the one the statements run on
  TFileStamp staleLog_;    // a log left over from a replaced file that could not be moved away
  bool batching_ = false;     // a TRecordBatch is alive
  sqlite3* batch_ = nullptr;  // the connection its transaction is open on, once a write began it

  // Client.mdb as the store last left it: in WAL mode only checkpoints write
  // to it, so any other change was made from outside.
  std::mutex stampMutex_;
  TFileStamp database_;         // guarded by stampMutex_
  int checkpointsRunning_ = 0;  // guarded by stampMutex_
  bool walMode_ = false;        // db_ has the write-ahead log; guarded by stampMutex_
  TFileStamp log_;              // Client.mdb-wal as db_ opened it; guarded by stampMutex_

  // The checkpoint thread's connection, opened and closed with db_ on the
  // same file: one opened afresh by name would take up a file put back and
  // lay the old log over it.
  std::mutex checkpointDbMutex_;
  sqlite3* checkpointDb_ = nullptr;  // owned; guarded by checkpointDbMutex_
  std::mutex checkpointMutex_;
  std::condition_variable_any checkpointWanted_;
  bool checkpointDue_ = false;  // guarded by checkpointMutex_
  int checkpointWokenAt_ = 0;   // log size when the checkpoint thread was last woken (OnCommit only)
  std::jthread checkpointer_;   // started by OpenDatabase; stopped before the connections close
};

// While it lives, the store's statements share one transaction, committed
// when it ends: the statements of one card issue cost one sync to disk
// instead of one each, and all are on disk before the answer goes out. Each
// statement still fails, and is logged, on its own; a failed commit is logged
// too. A null store, or one that cannot be opened, makes it do nothing. Not
// nested; used under the same lock as the store.
class TRecordBatch {
 public:
  explicit TRecordBatch(TDoorlockRecordManager* store);
  ~TRecordBatch();
  TRecordBatch(const TRecordBatch&) = delete;
  TRecordBatch& operator=(const TRecordBatch&) = delete;

 private:
  TDoorlockRecordManager* store_;
};

}  // namespace orv
