// The windows the interface modes open, on Qt.
#pragma once

#include "host/ModeWindowsUnit.h"

class QWidget;

namespace orv {

// Each window runs modally and is freed when it closes. parent: the owner of
// the message box (may be null).
class TGuiModeWindows : public TModeWindows {
 public:
  explicit TGuiModeWindows(QWidget* parent = nullptr) : parent_(parent) {}

  void ShowLockOptions(TOption& option) override;
  void ShowDoorlockTest(TEncoderAccess& encoder, const TSysOption& sysOption) override;
  void ShowMemberTest(TBaseMember& backend) override;
  void ShowText(const std::string& text) override;

 private:
  QWidget* parent_;  // not owned; outlives this object
};

}  // namespace orv
