// The lock that keeps door-lock work from overlapping.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>

#include "platform/Mutex.h"

namespace orv {

// Refused entry to the driver and the record store: the service is stopping.
class TServiceStopping : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lock that keeps the driver and record-store work of requests and of
// the lock test window from overlapping; TEncoderAccess owns it and hands
// the driver and the record store out only to its holder. Used like a mutex
// (TEncoderAccess::THold, TLockGuard), one holder at a time, first come first served: with many
// front-desk requests waiting for the encoder, none is passed over again and
// again by later ones.
//
// Stopping the service closes it once running requests have had their time:
// the holder finishes its work (a card the encoder has issued still gets its
// records), and nobody else gets in - those waiting and those still to come
// are refused with TServiceStopping - so the driver and the store can be
// taken down as soon as the holder is done.
class CAPABILITY("mutex") TDoorlockRequestLock {
 public:
  // Waits until the lock is free and takes it. Throws TServiceStopping (and
  // logs "接口正在停止，此操作不再执行") when the lock is closed, or is closed
  // while this waits.
  void lock() ACQUIRE() EXCLUDES(mutex_);
  // Takes the lock when it is free and open.
  bool try_lock() TRY_ACQUIRE(true) EXCLUDES(mutex_);
  void unlock() RELEASE() EXCLUDES(mutex_);

  // Refuses everyone from now on, waking those who wait. True when someone
  // holds the lock at this moment (and is let finish).
  bool Close() EXCLUDES(mutex_);
  // Lets callers in again.
  void Open() EXCLUDES(mutex_);
  // How many callers wait for the lock now.
  size_t Waiting() EXCLUDES(mutex_);

  // Since when the present holder has held the lock; no value when it is
  // free. A holder far beyond the longest encoder and record-store work is
  // stuck (the service watchdog asks this). Any thread.
  std::optional<std::chrono::steady_clock::time_point> HeldSince() const EXCLUDES(mutex_);

 private:
  // One waiting request. It lives on the waiter's stack; the lock is handed
  // to it (Granted) by unlock, in the order the requests came.
  struct TWaiter {
    TConditionVariable Wake;
    bool Granted = false;
  };

  mutable TMutex mutex_;
  bool held_ GUARDED_BY(mutex_) = false;
  std::chrono::steady_clock::time_point heldSince_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  std::deque<TWaiter*> waiting_ GUARDED_BY(mutex_);
};

}  // namespace orv
