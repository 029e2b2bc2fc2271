#include "doorlock/DoorlockRequestLockUnit.h"

#include <algorithm>

#include "core/LogFileUnit.h"

namespace orv {

void TDoorlockRequestLock::lock() {
  TLockGuard guard(mutex_);
  if (!closed_ && !held_) {
    held_ = true;
    heldSince_ = std::chrono::steady_clock::now();
    return;
  }
  TWaiter me;
  if (!closed_) {
    waiting_.push_back(&me);
    me.Wake.Wait(guard, [&]() REQUIRES(mutex_) { return me.Granted || closed_; });
  }
  if (me.Granted) return;  // handed over by unlock: held_ stayed true
  if (closed_) {
    std::erase(waiting_, &me);
    // The request's own log lines end here: say why.
    const char* const reason = "接口正在停止，此操作不再执行";
    Log(reason);
    throw TServiceStopping(reason);
  }
}

bool TDoorlockRequestLock::try_lock() {
  const TLockGuard guard(mutex_);
  if (closed_ || held_) return false;
  held_ = true;
  heldSince_ = std::chrono::steady_clock::now();
  return true;
}

void TDoorlockRequestLock::unlock() {
  const TLockGuard guard(mutex_);
  if (waiting_.empty() || closed_) {
    held_ = false;
    return;
  }
  // Straight to the longest waiter, so a request arriving now cannot take it
  // first. Woken under the mutex: once it sees Granted it may return and its
  // condition variable is gone.
  TWaiter* next = waiting_.front();
  waiting_.pop_front();
  heldSince_ = std::chrono::steady_clock::now();
  next->Granted = true;
  next->Wake.NotifyOne();
}

bool TDoorlockRequestLock::Close() {
  const TLockGuard guard(mutex_);
  closed_ = true;
  for (TWaiter* waiter : waiting_) waiter->Wake.NotifyOne();
  return held_;
}

void TDoorlockRequestLock::Open() {
  const TLockGuard guard(mutex_);
  closed_ = false;
}

std::optional<std::chrono::steady_clock::time_point> TDoorlockRequestLock::HeldSince() const {
  const TLockGuard guard(mutex_);
  if (!held_) return std::nullopt;
  return heldSince_;
}

size_t TDoorlockRequestLock::Waiting() {
  const TLockGuard guard(mutex_);
  return waiting_.size();
}

}  // namespace orv
