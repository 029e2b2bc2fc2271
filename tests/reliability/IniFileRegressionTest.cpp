// Faults the INI layer's fuzzing found, kept from coming back.
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

// A settings file saved by a Windows editor starts with a byte-order mark,
// and a password change rewrote it without one. Where a file held two marks
// the second then became the mark, the section behind it came to light, and
// its old password shadowed the one just written: the change was lost.
TEST(IniFileRegressionTest, ARewriteKeepsTheByteOrderMark) {
  test::TTempFolder folder;
  const std::string file = folder.File("Option.ini");
  const std::string mark = "\xEF\xBB\xBF";
  test::WriteFile(file, mark + "[SysOption]\r\nPassword=old\r\n");
  TIniFile(file).WriteString("SysOption", "Password", "new");
  EXPECT_EQ(test::ReadFile(file), mark + "[SysOption]\r\nPassword=new\r\n");

  test::WriteFile(file, mark + mark + "[SysOption]\r\nPassword=old\r\n");
  TIniFile(file).WriteString("SysOption", "Password", "new");
  EXPECT_EQ(TIniFile(file).ReadString("SysOption", "Password", ""), "new");
  EXPECT_EQ(test::ReadFile(file).substr(0, 6), mark + mark);
}

}  // namespace
}  // namespace orv
