// The table of interface modes: what the listener, the windows and the command
// line look up. The texts and ports each mode shows are checked where they are
// shown (the listener's and the main window's tests).
#include "host/InterfaceModeUnit.h"

#include <gtest/gtest.h>

#include "core/SysOptionUnit.h"

namespace orv {
namespace {

TEST(InterfaceModeTest, EveryModeHasOneEntryAndNoOtherValueHasAny) {
  const struct {
    int Mode;
    const char* Name;
    int TSysOption::*PortNo;
    TInterfaceBackend Backend;
  } cases[] = {
      {1, "doorlock", &TSysOption::DoorlockPortNo, TInterfaceBackend::Doorlock},
      {2, "police", &TSysOption::PolicePortNo, TInterfaceBackend::Police},
      {3, "member", &TSysOption::MemberPortNo, TInterfaceBackend::Member},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    const TInterfaceModeInfo* mode = FindInterfaceMode(c.Mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Mode, c.Mode);
    EXPECT_STREQ(mode->Name, c.Name);
    EXPECT_EQ(mode->PortNo, c.PortNo);
    EXPECT_EQ(mode->Backend, c.Backend);
    EXPECT_EQ(FindInterfaceModeByName(c.Name), mode);
  }
  // 0 is "no mode selected yet": nothing may be served or shown for it.
  for (int value : {0, -1, 4, 11}) EXPECT_EQ(FindInterfaceMode(value), nullptr) << value;
  for (const char* name : {"", "Doorlock", "door", "doorlock ", "1"})
    EXPECT_EQ(FindInterfaceModeByName(name), nullptr) << '"' << name << '"';
}

}  // namespace
}  // namespace orv
