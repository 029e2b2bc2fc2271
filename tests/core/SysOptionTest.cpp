/*
 * Tests the options' INI round trip: the defaults when there is no file, how numbers, hexadecimal
 * forms and switches are read, the limits on the intervals and on the record retry wait, the exact
 * text and order a save writes, and that a save stopped part-way leaves the file as it was.
 */
#include <gtest/gtest.h>

#include "core/SysOptionUnit.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

TEST(SysOptionTest, NoFileGivesEveryDefaultAndCreatesNothing) {
  test::TTempFolder folder;
  TSysOption o(folder.File("Option.ini"));
  // Set beforehand to show that a load overwrites what the object held rather than keeping it.
  o.DoorlockPortNo = 1;
  o.Password = "x";
  o.LoadFromIni();
  EXPECT_EQ(o.DoorlockPortNo, 8886);
  EXPECT_EQ(o.PolicePortNo, 8885);
  EXPECT_EQ(o.MemberPortNo, 8883);
  EXPECT_EQ(o.ScanPortNo, 8881);
  EXPECT_EQ(o.Password, "tesbir");
  EXPECT_EQ(o.DelayMinutes, 0);
  EXPECT_EQ(o.DelayMinutes2, 0);
  EXPECT_FALSE(o.UseNativeDoorlockDb);
  EXPECT_FALSE(o.SaveDoorlockRecord);
  EXPECT_EQ(o.RequestTimeoutSeconds, 30);
  EXPECT_EQ(o.MaxConnections, 256);
  EXPECT_EQ(o.MaxConnectionsPerClient, 16);
  EXPECT_EQ(o.MaxConnectionsPerNetwork, 64);
  EXPECT_EQ(o.AllowedClients, "");
  EXPECT_EQ(o.HungRequestSeconds, 120);
  EXPECT_EQ(o.StopWaitSeconds, 10);
  EXPECT_EQ(o.RecordRetryMilliseconds, 1000);
  // The load only reads, so the file is still absent and reads back empty.
  EXPECT_FALSE(test::ReadFile(folder.File("Option.ini")).size());
}

TEST(SysOptionTest, ValuesInEveryFormAndBadOnesFallBack) {
  test::TTempFolder folder;
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nDoorlockPortNo=0x22B7\r\nPolicePortNo=abc\r\nMemberPortNo=$22B4\r\nScanPortNo=99999\r\n"
                  "Password= Secret \r\nRequestTimeoutSeconds=0\r\nMaxConnections=8\r\nMaxConnectionsPerClient=0\r\n"
                  "HungRequestSeconds=0\r\n[DoorlockOption]\r\n"
                  "DelayMinutes=-15\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=yes\r\nSaveDoorlockRecord=2\r\n");
  TSysOption o(folder.File("Option.ini"));
  o.LoadFromIni();
  // The hexadecimal forms are one above the defaults, so a form that is not
  // read (and falls back) shows.
  EXPECT_EQ(o.DoorlockPortNo, 8887);
  // "abc" is not a number, so the default comes back.
  EXPECT_EQ(o.PolicePortNo, 8885);
  EXPECT_EQ(o.MemberPortNo, 8884);
  // Taken as written, with no check against the port range.
  EXPECT_EQ(o.ScanPortNo, 99999);
  // The blanks around the value are trimmed.
  EXPECT_EQ(o.Password, "Secret");
  EXPECT_EQ(o.DelayMinutes, -15);
  EXPECT_EQ(o.DelayMinutes2, 30);
  // "yes" is not read as true, while the number 2 is.
  EXPECT_FALSE(o.UseNativeDoorlockDb);
  EXPECT_TRUE(o.SaveDoorlockRecord);
  // Zero stays; only a negative timeout falls back.
  EXPECT_EQ(o.RequestTimeoutSeconds, 0);
  EXPECT_EQ(o.MaxConnections, 8);
  // Unlike MaxConnections, a zero per-client cap is kept as given.
  EXPECT_EQ(o.MaxConnectionsPerClient, 0);  // no cap
  EXPECT_EQ(o.HungRequestSeconds, 120);      // a request is never let hang for ever
}

// An interval at the type's end used to be taken as it stood.
TEST(SysOptionTest, IntervalsAreHeldToADay) {
  // Each text goes to all three intervals: a day or more, in decimal or hexadecimal, is held to
  // 86400, while a negative value or one past int falls back to each field's default.
  const struct {
    const char *text;
    int timeout, hung;
  } cases[] = {
      {"2147483647", 86400, 86400}, {"86401", 86400, 86400}, {"86400", 86400, 86400},
      {"0x7FFFFFFF", 86400, 86400}, {"-2147483648", 30, 120}, {"99999999999", 30, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TTempFolder folder;
    test::WriteFile(folder.File("Option.ini"), std::string("[SysOption]\r\nRequestTimeoutSeconds=") + c.text +
                                                   "\r\nHungRequestSeconds=" + c.text + "\r\nStopWaitSeconds=" + c.text + "\r\nMaxConnectionsPerNetwork=0\r\n");
    TSysOption o(folder.File("Option.ini"));
    o.LoadFromIni();
    EXPECT_EQ(o.RequestTimeoutSeconds, c.timeout);
    EXPECT_EQ(o.HungRequestSeconds, c.hung);
    // StopWaitSeconds falls back to 10 in exactly the cases where HungRequestSeconds falls back to
    // 120, and is otherwise held to a day like it.
    EXPECT_EQ(o.StopWaitSeconds, c.hung == 120 ? 10 : c.hung);
    // A zero per-network cap is kept, not replaced by its default of 64.
    EXPECT_EQ(o.MaxConnectionsPerNetwork, 0);
  }
}

TEST(SysOptionTest, RecordRetryWaitOutsideItsRangeFallsBack) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"10", 10}, {"60000", 60000}, {"250", 250}, {"9", 1000}, {"60001", 1000}, {"-5", 1000}, {"x", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TTempFolder folder;
    test::WriteFile(folder.File("Option.ini"), std::string("[SysOption]\r\nRecordRetryMilliseconds=") + c.text + "\r\n");
    TSysOption o(folder.File("Option.ini"));
    o.LoadFromIni();
    EXPECT_EQ(o.RecordRetryMilliseconds, c.expected);
  }
}

TEST(SysOptionTest, FirstSaveWritesTheNineKeysInOrder) {
  test::TTempFolder folder;
  TSysOption o(folder.File("Option.ini"));
  o.LoadFromIni();
  o.Password = "new";
  o.SaveToIni();
  // A freshly defaulted object writes SysOption's five keys, then DoorlockOption's four, switches
  // as 0, every line ending in CRLF.
  EXPECT_EQ(test::ReadFile(folder.File("Option.ini")),
            "[SysOption]\r\nPassword=new\r\nDoorlockPortNo=8886\r\nPolicePortNo=8885\r\nMemberPortNo=8883\r\n"
            "ScanPortNo=8881\r\n[DoorlockOption]\r\nDelayMinutes=0\r\nDelayMinutes2=0\r\nUseNativeDoorlockDb=0\r\n"
            "SaveDoorlockRecord=0\r\n");
}

TEST(SysOptionTest, SaveRewritesUnreadableValuesAndKeepsEverythingElse) {
  test::TTempFolder folder;
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nPolicePortNo=abc\r\nScanPortNo=1234\r\nMaxConnections=8\r\n[DoorlockOption]\r\n"
                  "PortName=COM3\r\n");
  TSysOption o(folder.File("Option.ini"));
  o.LoadFromIni();
  o.SaveToIni();
  // Known keys are rewritten where they stand ("abc" becomes 8885), new ones are added at the end
  // of their section, and keys the save does not write, such as MaxConnections and PortName, stay
  // as they were.
  EXPECT_EQ(test::ReadFile(folder.File("Option.ini")),
            "[SysOption]\r\nPolicePortNo=8885\r\nScanPortNo=1234\r\nMaxConnections=8\r\nPassword=tesbir\r\n"
            "DoorlockPortNo=8886\r\nMemberPortNo=8883\r\n[DoorlockOption]\r\nPortName=COM3\r\nDelayMinutes=0\r\n"
            "DelayMinutes2=0\r\nUseNativeDoorlockDb=0\r\nSaveDoorlockRecord=0\r\n");
}

// The save used to write the file once per key: stopped half-way (here by a
// size limit, as by a full disk) it left the new password beside old keys.
TEST(SysOptionTest, SaveWritesEveryKeyOrNone) {
  test::TTempFolder folder;
  const std::string original = "[SysOption]\r\nPassword=old\r\n";
  test::WriteFile(folder.File("Option.ini"), original);
  TSysOption o(folder.File("Option.ini"));
  o.LoadFromIni();
  o.Password = "new";
  {
    const test::TFileSizeLimit limit(original.size() + 16);  // room for the password, not for the other keys
    // The save has to fail with TIniError rather than write some of the keys.
    EXPECT_THROW(o.SaveToIni(), TIniError);
  }
  // Byte for byte as before the failed save.
  EXPECT_EQ(test::ReadFile(folder.File("Option.ini")), original);
  // Without the limit the same object saves, and a fresh load reads the new password back.
  o.SaveToIni();
  TSysOption reread(folder.File("Option.ini"));
  reread.LoadFromIni();
  EXPECT_EQ(reread.Password, "new");
}

}  // namespace
}  // namespace orv
