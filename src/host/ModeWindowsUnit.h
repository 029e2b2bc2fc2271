// The windows an interface mode may open, named for the modes without Qt: the
// window library implements them (TGuiModeWindows), and a mode picks what its
// Options and Test actions show. A run without windows has none.
#pragma once

#include <string>

namespace orv {

class TModeWindows {
 public:
  virtual ~TModeWindows() = default;
  // The lock library's options dialog.
  virtual void ShowLockOptions() = 0;
  // The door-lock test window.
  virtual void ShowDoorlockTest() = 0;
  // The member-card test window.
  virtual void ShowMemberTest() = 0;
  // A message box with the application title and the text, without an icon.
  virtual void ShowText(const std::string& text) = 0;
};

}  // namespace orv
