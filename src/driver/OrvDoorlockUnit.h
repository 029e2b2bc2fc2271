// The door-lock driver over the lock vendor's encoder library (LockDll.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/BaseDoorlockUnit.h"

namespace orv {

class TOption;

// Passes each operation to the library with the values of the lock options
// as they stand at the call, turns a non-zero status into a Chinese message
// and writes one line per operation to the daily log (Log). Operations never
// throw and never show a message box.
//
// Holds no lock of its own: the program reaches it only through
// TEncoderAccess::Doorlock, which the compiler lets only the door-lock
// lock's holder call, so library calls never overlap.
class TOrvDoorlock : public TBaseDoorlock {
 public:
  // option: the lock options, which outlive the driver. showOptions opens
  // the lock options dialog. The dialog is a window and lives outside the
  // core, so the program installs it; without it ShowOptions does nothing.
  explicit TOrvDoorlock(const TOption& option, std::function<void()> showOptions = {});

  // Replaces the dialog opener. Main thread only, like ShowOptions itself.
  void SetShowOptions(std::function<void()> showOptions);

  void ShowOptions() override;
  // StartSession with the options' software, server, "Sys" and database flag.
  bool Connect() override;
  // Does nothing.
  void Beep() override;
  // EndSession. Always true (shut-down relies on it); a refusal is kept as
  // LastMessage, nothing is logged.
  bool Disconnect() override;
  // NewKey (or DupKey for a copy) with RoomNo alone as the room and the
  // validity "YYYYMMDDHHNN" of StartTime then EndTime. RegisterId, the
  // building and floor codes, StartTime2 and EndTime2 are not passed on.
  // The library fills CardNo; the driver itself never writes it.
  bool IssueCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo, const std::string& GuestName,
                 TDateTime StartTime, TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2, bool IsCopy,
                 int64_t& CardNo) override;
  bool ReadCard(int64_t& CardNo) override;
  bool EraseCard() override;
  // The message of the last operation's failure ("卡片不存在"...), as the
  // log has it; empty after a success.
  std::string LastMessage() const override { return lastMessage_; }

  // Message for the 8-digit upper-case hexadecimal text of a status;
  // "未知错误" for a code not in the table.
  void GetErrorMessage(const std::string& Code, std::string& Message) const;

  // A status as exactly 8 upper-case hexadecimal digits of its unsigned value.
  static std::string StatusText(int32_t status);
  // The 24-character validity text: start then end, each "YYYYMMDDHHNN".
  static std::string ValidityText(TDateTime start, TDateTime end);

 private:
  std::string MessageFor(int32_t status) const;

  const TOption& option_;
  std::function<void()> showOptions_;
  std::string lastMessage_;  // used by the door-lock lock's holder, like the library
};

}  // namespace orv
