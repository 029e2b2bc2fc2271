// Back-ends that record what the windows and the modes ask of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"

namespace orv::test {

class TFakeDoorlock : public TBaseDoorlock {
 public:
  void ShowOptions() override {
    Calls.push_back("ShowOptions");
    if (OnShowOptions) OnShowOptions();
  }
  bool Connect() override { return Record("Connect"); }
  void Beep() override { Record("Beep"); }
  bool Disconnect() override { return Record("Disconnect"); }
  bool IssueCard(const std::string& RegisterId, const std::string& RoomBuildingCode, const std::string& RoomFloorCode,
                 const std::string& RoomNo, const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                 TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) override {
    IssuedStart = StartTime;
    IssuedEnd = EndTime;
    if (CardToIssue) CardNo = CardToIssue;
    return Record("IssueCard");
  }
  bool ReadCard(int64_t& CardNo) override {
    if (CardToRead) CardNo = *CardToRead;
    return Record("ReadCard");
  }
  bool EraseCard() override { return Record("EraseCard"); }
  std::string LastMessage() const override { return Result ? std::string() : FailureMessage; }

  std::vector<std::string> Calls;
  std::function<void()> OnShowOptions;  // may throw, as a broken back-end would
  std::function<void()> DuringCall;     // runs inside every driver operation
  std::unique_ptr<int64_t> CardToRead;  // null: ReadCard leaves the number alone
  int64_t CardToIssue = 0;              // 0: IssueCard leaves the number alone
  std::string FailureMessage;           // LastMessage while Result is false
  bool Result = false;
  TDateTime IssuedStart, IssuedEnd;

 private:
  bool Record(const char* name) {
    Calls.push_back(name);
    if (DuringCall) DuringCall();
    return Result;
  }
};

class TFakePolice : public TBasePolice {
 public:
  void ShowOptions() override { ++OptionsShown; }
  std::shared_ptr<const TGuest> GetGuest() override { return Guest; }

  int OptionsShown = 0;
  std::shared_ptr<const TGuest> Guest;
};

class TFakeMember : public TBaseMember {
 public:
  void ShowOptions() override { ++OptionsShown; }
  void OpenPort() override {}
  void ClosePort() override {}
  void Beep() override {}
  bool WriteCard(const std::string&, const std::string&, const std::string&, const std::string&, int) override {
    return false;
  }
  bool ReadCard(bool, const char**, const char**, const char**, const char**, const char**, int) override {
    return false;
  }

  int OptionsShown = 0;
};

}  // namespace orv::test
