// The encoder and the record store behind the door-lock lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "core/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/DoorlockRequestLockUnit.h"
#include "platform/ThreadSafety.h"

namespace orv {

// Owns the door-lock lock and the record manager, and refers to the driver
// of the door-lock mode. The driver (Doorlock) and the record manager
// (DoorlockRecordManager) are handed out only to the lock's holder: the
// compiler refuses a call that does not hold it (THold), so the library's
// calls and the store's statements never overlap, and a driver's
// LastMessage read in the same hold is the message of the call just made.
// What the other threads may ask without the lock (the held-record count,
// the file name, the background retry) it answers itself.
class TEncoderAccess {
 public:
  // The record manager with no store open yet (every write held in memory)
  // and no driver: Doorlock answers with the harmless defaults of
  // TBaseDoorlock until a driver is put in place. retryWait: the record
  // manager's first wait before held records are tried again.
  explicit TEncoderAccess(std::chrono::milliseconds retryWait = std::chrono::seconds(1));
  ~TEncoderAccess();
  TEncoderAccess(const TEncoderAccess&) = delete;
  TEncoderAccess& operator=(const TEncoderAccess&) = delete;

  // Holds the lock while it lives (waiting first come first served; throws
  // TServiceStopping when the lock is closed).
  class SCOPED_CAPABILITY THold {
   public:
    explicit THold(TEncoderAccess& access) ACQUIRE(access.lock_) : lock_(access.lock_) { lock_.lock(); }
    ~THold() RELEASE() { lock_.unlock(); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TDoorlockRequestLock& lock_;
  };

  TDoorlockRequestLock& Lock() RETURN_CAPABILITY(lock_) { return lock_; }

  // The driver in place, or one that does nothing and reports failure.
  TBaseDoorlock& Doorlock() REQUIRES(lock_) {
    TBaseDoorlock* const driver = driver_.load();
    return driver ? *driver : none_;
  }
  TDoorlockRecordManager& DoorlockRecordManager() REQUIRES(lock_) { return records_; }

  // Puts the door-lock mode's driver in place (null takes it away again),
  // under the lock so no request is at the encoder meanwhile. The driver
  // must outlive its place here.
  void SetDoorlock(TBaseDoorlock* driver) EXCLUDES(lock_);
  // Whether a driver is in place; any thread, without the lock.
  bool HasDoorlock() const { return driver_.load() != nullptr; }

  // The driver's options dialog (TBaseDoorlock::ShowOptions), main thread.
  // The dialog touches neither the library nor LastMessage, and requests go
  // on while it is open: it runs outside the lock.
  void ShowDoorlockOptions() EXCLUDES(lock_);

  // Opening the store (TDoorlockRecordManager::OpenDatabase,
  // OpenSharedStore): at start, before any thread that takes the lock runs.
  void OpenDatabase(const std::string& folder) EXCLUDES(lock_);
  void OpenSharedStore(const std::string& uri, const std::string& folder) EXCLUDES(lock_);

  // Any thread, without the lock: the store's count is an atomic.
  size_t HeldRecords() const NO_THREAD_SAFETY_ANALYSIS;
  // The record manager's: set when the store is opened, before any other
  // thread runs, so read without the lock.
  const std::string& DatabaseFile() const NO_THREAD_SAFETY_ANALYSIS { return records_.DatabaseFile(); }
  bool IsShared() const NO_THREAD_SAFETY_ANALYSIS { return records_.IsShared(); }
  // Held records are written from now on as soon as the store takes them,
  // by a thread of the record manager's own that takes the lock for each
  // try, when it is free.
  void RetryHeldInBackground() EXCLUDES(lock_);

 private:
  TDoorlockRequestLock lock_;
  TDoorlockRecordManager records_ GUARDED_BY(lock_);
  // Replaced only under the lock (no request is at the encoder meanwhile);
  // handed out only to the lock's holder (Doorlock).
  std::atomic<TBaseDoorlock*> driver_{nullptr};
  TBaseDoorlock none_;  // answers for a missing driver: does nothing, fails
};

// While it lives, the store's statements share one transaction, committed
// when it ends: the statements of one card issue cost one sync to disk
// instead of one each, and all are on disk before the answer goes out. Each
// statement still fails, and is logged, on its own; a failed commit is logged
// too. A store that cannot be opened makes it do nothing. Not nested.
class TRecordBatch {
 public:
  explicit TRecordBatch(TEncoderAccess& access) REQUIRES(access.Lock());
  ~TRecordBatch();
  TRecordBatch(const TRecordBatch&) = delete;
  TRecordBatch& operator=(const TRecordBatch&) = delete;

 private:
  TDoorlockRecordManager& store_;
};

// While it lives, no other desk sharing the store issues a card for the
// room: a copy card at one desk and a new card at another follow one another
// as two requests to one process do under the door-lock lock. With the
// shared store it holds a transaction with a lock on the room key, and the
// batch inside it commits with it; with Client.mdb (one desk) it does
// nothing, and so it does when not enabled. A store that cannot be reached
// makes it do nothing either. Not nested.
class TRoomLock {
 public:
  TRoomLock(TEncoderAccess& access, const std::string& roomKey, bool enabled = true) REQUIRES(access.Lock());
  ~TRoomLock();
  TRoomLock(const TRoomLock&) = delete;
  TRoomLock& operator=(const TRoomLock&) = delete;

 private:
  TDoorlockRecordManager* store_;  // null when not enabled
};

}  // namespace orv
