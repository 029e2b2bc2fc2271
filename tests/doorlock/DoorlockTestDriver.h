// A door-lock driver for tests: records every call and answers as told.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/BaseDoorlockUnit.h"

namespace orv::test {

// One recorded IssueCard call: the arguments as passed, CardNoOnEntry the number the caller's
// CardNo held on entry, and Began/Ended the steady-clock times around the call, so tests can check
// the order and overlap of calls.
struct TIssueCall {
  std::string RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName;
  TDateTime StartTime, StartTime2, EndTime, EndTime2;
  bool IsCopy = false;
  int64_t CardNoOnEntry = 0;
  std::chrono::steady_clock::time_point Began, Ended;
};

// Tests set the public fields before calling; Succeed answers all three card operations alike.
class TTestDoorlock : public TBaseDoorlock {
 public:
  bool Succeed = true;
  int64_t CardToReturn = 305419896;
  bool WriteCardOnFailure = false;  // some encoders leave a number behind even when they fail
  std::chrono::milliseconds Delay{0};
  std::function<void()> DuringIssue;  // runs inside IssueCard, before it returns

  bool IssueCard(const std::string& RegisterId, const std::string& RoomBuildingCode, const std::string& RoomFloorCode,
                 const std::string& RoomNo, const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                 TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) override {
    // Began is stamped before DuringIssue and Delay run, so the recorded span covers both; Ended
    // is filled in after them.
    TIssueCall call{RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, StartTime, StartTime2,
                    EndTime,    EndTime2,         IsCopy,        CardNo, std::chrono::steady_clock::now(), {}};
    if (DuringIssue) DuringIssue();
    if (Delay.count()) std::this_thread::sleep_for(Delay);
    // On failure CardNo is left as it came unless WriteCardOnFailure is set.
    if (Succeed || WriteCardOnFailure) CardNo = CardToReturn;
    call.Ended = std::chrono::steady_clock::now();
    // Only the recording is under mutex_; the hook and the delay run unlocked, so concurrent calls
    // can overlap, and their Began/Ended times show it.
    std::lock_guard<std::mutex> lock(mutex_);
    issues_.push_back(call);
    return Succeed;
  }
  bool ReadCard(int64_t& CardNo) override {
    if (Succeed) CardNo = CardToReturn;
    return Succeed;
  }
  bool EraseCard() override { return Succeed; }

  // Returns a copy taken under the lock, so a test can read it while other threads still issue
  // cards.
  std::vector<TIssueCall> Issues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return issues_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TIssueCall> issues_;  // guarded by mutex_
};

}  // namespace orv::test
