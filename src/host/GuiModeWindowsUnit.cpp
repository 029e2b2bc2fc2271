/*
 * Each window call goes straight to the matching form function; only ShowText builds its own
 * message box here, owned by parent_, titled with the application title and shown without an icon.
 */
#include "host/GuiModeWindowsUnit.h"

#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/OptionFormUnit.h"
#include "gui/GuiSupport.h"
#include "member/MemberTestFormUnit.h"

namespace orv {

void TGuiModeWindows::ShowLockOptions(TOption& option) { ShowOptionForm(option); }

void TGuiModeWindows::ShowDoorlockTest(TEncoderAccess& encoder, const TSysOption& sysOption) {
  ShowDoorlockTestForm(encoder, sysOption);
}

void TGuiModeWindows::ShowMemberTest(TBaseMember& backend) { ShowMemberTestForm(backend); }

void TGuiModeWindows::ShowText(const std::string& text) {
  gui::ShowMessage(parent_, gui::ApplicationTitle(), gui::Q(text), gui::TMessageIcon::None);
}

}  // namespace orv
