// The one interface through which the system drives a key-card encoder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace orv {

// Every operation has a harmless default: procedures do nothing, functions
// report failure and leave CardNo as the caller set it. Operations never
// throw; callers may call any of them at any time, connected or not.
class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  virtual void ShowOptions() {}
  virtual bool Connect() { return false; }
  virtual void Beep() {}
  virtual bool Disconnect() { return false; }
  virtual bool IssueCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                         const std::string& RoomFloorCode, const std::string& RoomNo, const std::string& GuestName,
                         TDateTime StartTime, TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                         bool IsCopy, int64_t& CardNo) {
    return false;
  }
  virtual bool ReadCard(int64_t& CardNo) { return false; }
  virtual bool EraseCard() { return false; }
};

}  // namespace orv
