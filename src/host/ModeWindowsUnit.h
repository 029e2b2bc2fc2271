// The windows an interface mode may open, named for the modes without Qt: the
// window library implements them (TGuiModeWindows), and a mode picks what its
// Options and Test actions show. A run without windows has none.
#pragma once

#include <string>

namespace orv {

class TBaseMember;
class TEncoderAccess;
class TOption;
class TSysOption;

// Every object handed in outlives the window it opens.
class TModeWindows {
 public:
  virtual ~TModeWindows() = default;
  // The lock library's options dialog.
  virtual void ShowLockOptions(TOption& option) = 0;
  // The door-lock test window.
  virtual void ShowDoorlockTest(TEncoderAccess& encoder, const TSysOption& sysOption) = 0;
  // The member-card test window.
  virtual void ShowMemberTest(TBaseMember& backend) = 0;
  // A message box with the application title and the text, without an icon.
  virtual void ShowText(const std::string& text) = 0;
};

}  // namespace orv
