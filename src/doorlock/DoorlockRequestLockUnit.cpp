#include "doorlock/DoorlockRequestLockUnit.h"

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"

namespace orv {

void TDoorlockRequestLock::lock() {
  TLockGuard guard(mutex_);
  changed_.Wait(guard, [this]() REQUIRES(mutex_) { return closed_ || !held_; });
  if (closed_) {
    // The request's own log lines end here: say why.
    const char* const reason = "接口正在停止，此操作不再执行";
    if (LogFile) LogFile->WriteLog(reason);
    throw TServiceStopping(reason);
  }
  held_ = true;
  heldSince_ = std::chrono::steady_clock::now();
}

bool TDoorlockRequestLock::try_lock() {
  const TLockGuard guard(mutex_);
  if (closed_ || held_) return false;
  held_ = true;
  heldSince_ = std::chrono::steady_clock::now();
  return true;
}

void TDoorlockRequestLock::unlock() {
  {
    const TLockGuard guard(mutex_);
    held_ = false;
  }
  changed_.NotifyOne();
}

bool TDoorlockRequestLock::Close() {
  bool held = false;
  {
    const TLockGuard guard(mutex_);
    closed_ = true;
    held = held_;
  }
  changed_.NotifyAll();
  return held;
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

TDoorlockRequestLock& DoorlockRequestLock() {
  static TDoorlockRequestLock lock;
  return lock;
}

}  // namespace orv
