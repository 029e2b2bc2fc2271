#include "host/GuiModeWindowsUnit.h"

#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/OptionFormUnit.h"
#include "gui/GuiSupport.h"
#include "member/MemberTestFormUnit.h"

namespace orv {

void TGuiModeWindows::ShowLockOptions() { ShowOptionForm(); }

void TGuiModeWindows::ShowDoorlockTest() { ShowDoorlockTestForm(); }

void TGuiModeWindows::ShowMemberTest() { ShowMemberTestForm(); }

void TGuiModeWindows::ShowText(const std::string& text) {
  gui::ShowMessage(parent_, gui::ApplicationTitle(), gui::Q(text), gui::TMessageIcon::None);
}

}  // namespace orv
