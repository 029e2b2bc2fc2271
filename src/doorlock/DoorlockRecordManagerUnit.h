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
class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens folder + "Client.mdb" read-write; never creates it. Throws
  // TDatabaseError with the database's message when the file is missing, not
  // a database, or lacks the two tables.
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

  // The open connection, reopened when the file was missing at start or has
  // been replaced or deleted since (writing on into a deleted file would lose
  // every record silently). Throws TDatabaseError when it cannot be opened.
  sqlite3* Connection();
  void Open();

  // Copying the write-ahead log back into Client.mdb (a checkpoint) writes
  // and syncs many pages; it runs on a thread and connection of its own, so
  // a card issue never waits for it.
  static int OnCommit(void* self, sqlite3* db, const char* name, int walFrames);
  void CheckpointLoop(std::stop_token stop, std::string file);

  std::string databaseFile_;
  sqlite3* db_ = nullptr;  // owned
  unsigned long long device_ = 0, inode_ = 0;  // identity of the file db_ has open
  bool batching_ = false;     // a TRecordBatch is alive
  sqlite3* batch_ = nullptr;  // the connection its transaction is open on, once a write began it
  std::mutex checkpointMutex_;
  std::condition_variable_any checkpointWanted_;
  bool checkpointDue_ = false;  // guarded by checkpointMutex_
  int checkpointWokenAt_ = 0;   // log size when the checkpoint thread was last woken (OnCommit only)
  std::jthread checkpointer_;   // started by OpenDatabase; stopped before db_ closes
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
