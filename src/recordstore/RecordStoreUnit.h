// What the door-lock interface keeps of its cards, wherever it keeps it: the
// interface both record stores (Client.mdb and the shared store on
// PostgreSQL) implement, so that the record manager, the held-record retry
// and the request path see one store.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/Error.h"
#include "recordstore/HeldRecordLineUnit.h"
#include "platform/DateTime.h"

namespace orv {

// A failure of the store, with SQLite's result code (SQLITE_ERROR, 1, unless
// known better).
class TDatabaseError : public TError {
 public:
  explicit TDatabaseError(const std::string& message, int code = 1) : TError(message), code_(code) {}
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

// One record store. Not safe for concurrent use: callers hold the door-lock
// lock, except for the three marked "any thread". No operation reports a
// failure: each logs it; a write the store cannot take now is held back (in
// THeldRecords, in order, in a file of the store's own) and written first
// once it can. A store-wide operation to come (blanking old guest names, say)
// is one more virtual function here that both stores implement.
class TRecordStore {
 public:
  virtual ~TRecordStore() = default;

  // 0 (a zero TDateTime) when the room has no row or an empty time; a room
  // time held back is newer than the stored one.
  virtual TDateTime GetLastCheckInTime(const std::string& roomKey) = 0;
  // Writes the record, or holds it back (behind any held already).
  virtual void Write(const TRecord& r) = 0;
  // One card's records: written together, before its answer (TRecordBatch).
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  // No other desk sharing the store issues a card for the room meanwhile
  // (TRoomLock); one desk's store needs no more than the door-lock lock.
  virtual void BeginRoom(const std::string&) {}
  virtual void EndRoom() {}
  // Writes what is held back, if the store takes it now (not inside a card).
  virtual void RetryHeld() = 0;

  virtual bool IsConnected() const = 0;
  // Any thread: the cards whose records are held back, and whether anything
  // (a room time too) is.
  virtual size_t HeldCards() const = 0;
  virtual bool AnyHeld() const = 0;
  // Any thread, without any lock: whether a RetryHeld may succeed now. A
  // store whose check may wait (on a server) bounds it.
  virtual bool MayTakeWrites() const { return true; }
};

}  // namespace orv
