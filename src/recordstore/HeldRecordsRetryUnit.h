// Writes records held back without waiting for a card.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Mutex.h"

namespace orv {

// While a store holds records back, tries to write them on a thread of its
// own: first FirstWait after it finds any, then with the wait doubling up to
// LongestWait while the store still cannot take them. A try that finds the
// door-lock lock taken (a card is being issued) waits FirstWait and tries
// again; a card never waits for a try to begin. Stops (and joins) when
// destroyed.
class THeldRecordsRetry {
 public:
  struct TTarget {
    std::function<bool()> Holding;  // anything held; called on the thread
    std::function<bool()> Answers;  // the store may take writes now; called without any lock
    std::function<bool()> Retry;    // takes the door-lock lock when free and writes; false when it was taken
    std::chrono::milliseconds FirstWait{1000};
    std::chrono::milliseconds LongestWait{30000};
  };

  explicit THeldRecordsRetry(TTarget target);
  ~THeldRecordsRetry();
  THeldRecordsRetry(const THeldRecordsRetry&) = delete;
  THeldRecordsRetry& operator=(const THeldRecordsRetry&) = delete;

 private:
  void Loop() EXCLUDES(mutex_);

  TTarget target_;
  TMutex mutex_;
  TConditionVariable wake_;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace orv
