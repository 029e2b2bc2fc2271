// The record store shared by every front desk: the two tables of Client.mdb
// on a PostgreSQL server, reached through libpq.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recordstore/HeldRecordsUnit.h"
#include "recordstore/PgConnectionUnit.h"
#include "platform/Mutex.h"
#include "recordstore/RecordStoreUnit.h"
#include "platform/DateTime.h"

namespace orv {

// What TDoorlockRecordManager does with Client.mdb, on a server that several
// desks share: the same operations, log lines and held-back records. Not
// safe for concurrent use (callers hold the door-lock lock), except
// HeldCards(), AnyHeld() and MayTakeWrites().
//
// Desks agree through the server: TRoomLock (BeginRoom/EndRoom) opens a
// transaction holding an advisory lock on the room key, which another
// desk's card for the same room waits for, and the card's records commit
// with it.
//
// The server away (stopped, unreachable, restarting, refusing the login,
// hung): every write is held back as Client.mdb's are, in order, in memory
// and in folder + "RecordStore-held" (synced), and written first once the
// server takes them again: at the next card, stop or start, or by RetryHeld,
// which the record manager calls on its own while records are held. A room
// time held back is written only where the server holds no later one
// (another desk may have issued a newer card meanwhile). A lookup then
// yields the last time this desk knows for the room and logs that it did.
//
// No call waits on the server longer than kCallTimeout, and one card's calls
// together no longer than kCardBudget (the time the encoder takes is not
// counted): a hung server costs a card at most that, then the card goes on
// with what the desk knows. A connection found dropped (the server
// restarted) is made again at once, once, within the same budget; only a
// failed connect or a call that ran out of time makes the next attempt wait
// the retry interval, so that no card waits on a dead server more than once in
// that time.
class TSharedRecordStore : public TRecordStore {
 public:

  // Nothing is connected or read yet. retryInterval: how long after a failed
  // connect or a call that ran out of time the server is not asked again.
  TSharedRecordStore(std::string uri, const std::string& folder,
                     std::chrono::milliseconds retryInterval = std::chrono::seconds(2));
  // Writes what it holds back if it can; what it cannot stays in the file
  // for the next run (and is logged, or logged in full where no file takes it).
  ~TSharedRecordStore() override;
  TSharedRecordStore(const TSharedRecordStore&) = delete;
  TSharedRecordStore& operator=(const TSharedRecordStore&) = delete;

  // Takes up RecordStore-held from an earlier run, connects and writes it.
  // Throws TDatabaseError with a message naming the store (the URI without
  // its password) when the server cannot be reached or refuses the login.
  void Open() EXCLUDES(mutex_);

  TDateTime GetLastCheckInTime(const std::string& roomKey) override EXCLUDES(mutex_);
  void Write(const TRecord& r) override EXCLUDES(mutex_);
  void BeginBatch() override EXCLUDES(mutex_);
  void EndBatch() override EXCLUDES(mutex_);
  void BeginRoom(const std::string& roomKey) override EXCLUDES(mutex_);
  void EndRoom() override EXCLUDES(mutex_);
  void RetryHeld() override EXCLUDES(mutex_);
  // Whether the server answers now: a connection of its own, made and let
  // go within kCallTimeout, with nothing of the store's touched (safe to
  // call from any thread, without the door-lock lock).
  static bool Answers(const std::string& uri);

  bool IsConnected() const override EXCLUDES(mutex_);
  // Any thread, without waiting for mutex_: the counts are atomics of the
  // held records' own.
  size_t HeldCards() const override NO_THREAD_SAFETY_ANALYSIS { return held_.Count(); }
  bool AnyHeld() const override NO_THREAD_SAFETY_ANALYSIS { return held_.AnyHeld(); }
  // Whether the server answers, on a connection of its own (Answers).
  bool MayTakeWrites() const override { return Answers(uri_); }
  const std::string& Name() const { return name_; }  // the URI without its password
  std::string SpillFile() const EXCLUDES(mutex_);

  static constexpr std::chrono::milliseconds kCallTimeout{2000};
  static constexpr std::chrono::milliseconds kCardBudget{3000};

 private:
  // Times one call to the server against the card's budget, and gives the
  // connection its deadline.
  class TCall {
   public:
    explicit TCall(TSharedRecordStore& store) REQUIRES(store.mutex_);
    // Ends within the operation that made it, still under the store's mutex_.
    ~TCall() NO_THREAD_SAFETY_ANALYSIS;
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;
    TPgClock::time_point Deadline() const { return deadline_; }

   private:
    TSharedRecordStore& store_;
    TPgClock::time_point start_, deadline_;
  };
  // A new budget, for an operation that is not part of a card.
  void Alone() REQUIRES(mutex_);

  // The open connection, connecting when there is none (unless within
  // the retry interval of a failure); null while the server is away.
  TPgConnection* Connection(bool logFailure = true) REQUIRES(mutex_);
  // Drops the connection (the server rolls the open transaction back); e is
  // why. True when the server had dropped it (not a time-out, not a refusal),
  // mayRetry, and a new connection is there at once: the caller then tries
  // its statements once more (taking the room's lock again where it held
  // it). A time-out or another failure makes the next connect wait
  // the retry interval.
  bool Lose(const TPgError& e, bool mayRetry) REQUIRES(mutex_);
  // failed: the next connect waits the retry interval. Always false.
  bool Lose(const std::string& reason, bool failed) REQUIRES(mutex_);
  // The statement that writes r (replay: a record held back).
  static TPgConnection::TQuery Statement(const TRecord& r, bool replay);
  // Logs "新建房间" where the statement's result says it made the room.
  static void Applied(const TRecord& r, pg_result* result);
  // Sends what the open card has written (the held records first when they
  // go with it) and commits, in one round trip. A statement failing on its
  // own is logged and the others written one by one; when the server cannot
  // take them, they are held back.
  void Commit() REQUIRES(mutex_);
  // Writes each record in a statement of its own, after a failure of one
  // took the transaction with it. Returns the records the server could not
  // take (from the first that failed for that reason on). The first
  // `replayed` of them are held-back records; refused counts those of them
  // the server refused on their own (logged in full).
  std::vector<TRecord> WriteOneByOne(const std::vector<TRecord>& records, size_t replayed, size_t* refused = nullptr)
      REQUIRES(mutex_);
  // Rolls the open transaction back (or drops the connection when that fails).
  void Rollback() REQUIRES(mutex_);
  // Writes the held records in a transaction of their own; false when the
  // server cannot take them now.
  bool WriteHeld() REQUIRES(mutex_);
  void Remember(const TRecord& r) REQUIRES(mutex_);

  const std::string uri_, name_, folder_;
  const std::chrono::milliseconds retryInterval_;
  // The store's user calls its operations one at a time (the door-lock lock
  // does that for the interface); this mutex makes the store's own state
  // safe by itself, and lets the compiler check every use of it. Never
  // waited for long: only one caller at a time comes.
  mutable TMutex mutex_;
  std::unique_ptr<TPgConnection> conn_ GUARDED_BY(mutex_);
  std::string awayReason_ GUARDED_BY(mutex_);  // why the server cannot be used now; empty while it can
  std::chrono::steady_clock::time_point nextAttempt_ GUARDED_BY(mutex_){};
  TPgClock::duration budget_ GUARDED_BY(mutex_) = kCardBudget;  // what the card may still spend on the server
  bool inCard_ GUARDED_BY(mutex_) = false;          // between the card's first Begin and its last End
  std::string lockedRoom_ GUARDED_BY(mutex_);       // the room whose lock the card holds (or asked for)
  bool inTransaction_ GUARDED_BY(mutex_) = false;  // begun on the server (a room lock's)
  bool roomLocked_ GUARDED_BY(mutex_) = false;     // TRoomLock holds the room's lock in that transaction
  bool batching_ GUARDED_BY(mutex_) = false;
  bool heldInTx_ GUARDED_BY(mutex_) = false;       // the held records go with this card's commit
  std::vector<TRecord> pending_ GUARDED_BY(mutex_);  // written by this card, sent with its commit
  THeldRecords held_ GUARDED_BY(mutex_);  // in RecordStore-held; its counts are read without mutex_
  std::map<std::string, TDateTime> known_ GUARDED_BY(mutex_);  // the last time this desk saw or set for each room
};

}  // namespace orv
