#include "recordstore/HeldRecordsRetryUnit.h"

#include <algorithm>
#include <utility>

namespace orv {

THeldRecordsRetry::THeldRecordsRetry(TTarget target) : target_(std::move(target)), thread_([this] { Loop(); }) {}

THeldRecordsRetry::~THeldRecordsRetry() {
  {
    const TLockGuard lock(mutex_);
    stop_ = true;
  }
  wake_.NotifyAll();
  thread_.join();
}

void THeldRecordsRetry::Loop() {
  std::chrono::milliseconds wait = target_.FirstWait;
  for (;;) {
    {
      TLockGuard lock(mutex_);
      wake_.WaitFor(lock, wait, [this]() REQUIRES(mutex_) { return stop_; });
      if (stop_) return;
    }
    if (!target_.Holding()) {
      wait = target_.FirstWait;
      continue;
    }
    // A server that does not answer is found out here, without the lock,
    // so that no card waits behind the try.
    if (target_.Answers() && !target_.Retry()) {
      wait = target_.FirstWait;  // a card had the lock: soon again
      continue;
    }
    wait = target_.Holding() ? std::min(wait * 2, target_.LongestWait) : target_.FirstWait;
  }
}

}  // namespace orv
