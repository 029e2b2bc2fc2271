// A mutex, a scoped lock and a condition variable the thread-safety analysis
// understands (see ThreadSafety.h): the standard library's carry no
// annotations, so state guarded by a std::mutex cannot be checked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/ThreadSafety.h"

namespace orv {

class TConditionVariable;

// std::mutex, as a capability. Lowercase names: it is a standard lockable.
class CAPABILITY("mutex") TMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a lock (TMutex, or any lockable annotated as a capability) from
// construction to destruction. Unlock and Lock let it go for a while, for
// work that must not run under it.
template <class TLockable>
class SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(TLockable& lockable) ACQUIRE(lockable) : lockable_(lockable) { lockable_.lock(); }
  ~TLockGuard() RELEASE() {
    if (held_) lockable_.unlock();
  }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

  void Unlock() RELEASE() {
    lockable_.unlock();
    held_ = false;
  }
  void Lock() ACQUIRE() {
    lockable_.lock();
    held_ = true;
  }

 private:
  friend class TConditionVariable;
  TLockable& lockable_;
  bool held_ = true;
};

// Waits on a condition of state guarded by a TMutex. Each wait lets the held
// lock go while it sleeps and has it again when it returns; ready is called
// with the lock held, so a lambda that reads guarded state says so with
// REQUIRES(that lock).
class TConditionVariable {
 public:
  void NotifyOne() noexcept { condition_.notify_one(); }
  void NotifyAll() noexcept { condition_.notify_all(); }

  // Until ready() is true.
  template <class TReady>
  void Wait(TLockGuard<TMutex>& lock, TReady ready) {
    condition_.wait(lock.lockable_, std::move(ready));
  }
  // Until ready() is true or the time is up: ready()'s last value.
  template <class TRep, class TPeriod, class TReady>
  bool WaitFor(TLockGuard<TMutex>& lock, std::chrono::duration<TRep, TPeriod> time, TReady ready) {
    return condition_.wait_for(lock.lockable_, time, std::move(ready));
  }

 private:
  std::condition_variable_any condition_;
};

}  // namespace orv
