// The record store shared by every front desk: the two tables of Client.mdb
// on a PostgreSQL server, reached through libpq.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/HeldRecordsUnit.h"
#include "doorlock/PgConnectionUnit.h"
#include "platform/DateTime.h"

namespace orv {

// What TDoorlockRecordManager does with Client.mdb, on a server that several
// desks share: the same operations, log lines and held-back records. Not
// safe for concurrent use (callers hold the door-lock lock), except
// HeldRecords().
//
// Desks agree through the server: TRoomLock (BeginRoom/EndRoom) opens a
// transaction holding an advisory lock on the room key, which another
// desk's card for the same room waits for, and the card's records commit
// with it.
//
// The server away (stopped, unreachable, restarting, refusing the login):
// every write is held back as Client.mdb's are, in order, in memory and in
// folder + "RecordStore-held" (synced), and written first once the server
// takes them again, at the next card, stop or start. A room time held back
// is written only where the server holds no later one (another desk may
// have issued a newer card meanwhile). A lookup then yields the last time
// this desk knows for the room and logs that it did. After a failed
// connection the next attempt waits kRetryInterval, so no card waits on a
// dead server more than once in that time.
class TSharedRecordStore {
 public:
  using TRecord = TDoorlockRecordManager::TRecord;

  // Nothing is connected or read yet.
  TSharedRecordStore(std::string uri, const std::string& folder);
  // Writes what it holds back if it can; what it cannot stays in the file
  // for the next run (and is logged, or logged in full where no file takes it).
  ~TSharedRecordStore();
  TSharedRecordStore(const TSharedRecordStore&) = delete;
  TSharedRecordStore& operator=(const TSharedRecordStore&) = delete;

  // Takes up RecordStore-held from an earlier run, connects and writes it.
  // Throws TDatabaseError with a message naming the store (the URI without
  // its password) when the server cannot be reached or refuses the login.
  void Open();

  TDateTime GetLastCheckInTime(const std::string& roomKey);
  void Write(const TRecord& r);
  void BeginBatch();
  void EndBatch();
  void BeginRoom(const std::string& roomKey);
  void EndRoom();

  bool IsConnected() const { return conn_ != nullptr && conn_->Ok(); }
  size_t HeldRecords() const { return held_.Count(); }
  const std::string& Name() const { return name_; }  // the URI without its password
  std::string SpillFile() const { return held_.File(); }

  static constexpr std::chrono::seconds kRetryInterval{2};

 private:
  // The open connection, connecting when there is none (at most once per
  // kRetryInterval); null while the server is away.
  TPgConnection* Connection(bool logFailure = true);
  // Drops the connection (the server rolls the open transaction back).
  void Lose(const std::string& reason);
  // The statement that writes r (replay: a record held back).
  static TPgConnection::TQuery Statement(const TRecord& r, bool replay);
  // Logs "新建房间" where the statement's result says it made the room.
  static void Applied(const TRecord& r, pg_result* result);
  // Sends what the open card has written (the held records first when they
  // go with it) and commits, in one round trip. A statement failing on its
  // own is logged and the others written one by one; when the server cannot
  // take them, they are held back.
  void Commit();
  // Writes each record in a statement of its own, after a failure of one
  // took the transaction with it. Returns the records the server could not
  // take (from the first that failed for that reason on). The first
  // `replayed` of them are held-back records.
  std::vector<TRecord> WriteOneByOne(const std::vector<TRecord>& records, size_t replayed);
  // Rolls the open transaction back (or drops the connection when that fails).
  void Rollback();
  // Writes the held records in a transaction of their own; false when the
  // server cannot take them now.
  bool WriteHeld();
  void Remember(const TRecord& r);

  std::string uri_, name_;
  std::unique_ptr<TPgConnection> conn_;
  std::string awayReason_;  // why the server cannot be used now; empty while it can
  std::chrono::steady_clock::time_point nextAttempt_{};
  bool inTransaction_ = false;  // begun on the server (a room lock's)
  bool roomLocked_ = false;     // TRoomLock holds the room's lock in that transaction
  bool batching_ = false;
  bool heldTried_ = false;   // this card has tried the held records once
  bool heldInTx_ = false;    // the held records go with this card's commit
  std::vector<TRecord> pending_;  // written by this card, sent with its commit
  THeldRecords held_;  // in RecordStore-held
  std::map<std::string, TDateTime> known_;  // the last time this desk saw or set for each room
};

}  // namespace orv
