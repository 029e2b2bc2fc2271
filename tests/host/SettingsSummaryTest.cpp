// The line that begins each day's log, and the store named in it without
// its secrets.
#include "host/SettingsSummaryUnit.h"

#include <gtest/gtest.h>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

#ifndef _WIN32  // the Windows build has no shared store to name
TEST(SettingsSummaryTest, TheStoreIsNamedWithoutPasswordOrOtherParameters) {
  const struct {
    const char* Setting;
    const char* Described;
  } cases[] = {
      {"", "Client.mdb"},
      {"postgresql://orv:s3cret@db.hotel:5433/orvdoorlock", "PostgreSQL host=db.hotel port=5433 user=orv dbname=orvdoorlock"},
      {"postgres://orv@10.0.0.5/orv?sslmode=require&password=s3cret", "PostgreSQL host=10.0.0.5 user=orv dbname=orv"},
      {"postgresql://[::1]:5432/orv", "PostgreSQL host=::1 port=5432 dbname=orv"},
      {"postgresql:///orv?host=/run/postgresql&user=orv", "PostgreSQL host=/run/postgresql user=orv dbname=orv"},
      {"host=db port=5432 user=orv password=s3cret dbname=orv", "PostgreSQL host=db port=5432 user=orv dbname=orv"},
      {"host = 'my db' password='a \\' b' user=orv", "PostgreSQL host=my db user=orv"},
      {"garbage with no pairs password", "PostgreSQL （无法解读的 RecordStore 设置）"},
      {"postgresql://u:p%40ss@h", "PostgreSQL host=h user=u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    const std::string described = DescribeRecordStore(c.Setting);
    EXPECT_EQ(described, c.Described);
    EXPECT_EQ(described.find("s3cret"), std::string::npos);
  }
}
#endif

TEST(SettingsSummaryTest, TheSummaryNamesVersionModePortStoreAndSwitches) {
  TSysOption sys("unused");
  sys.PolicePortNo = 9885;
  sys.SaveDoorlockRecord = true;
  EXPECT_EQ(SettingsSummary(*FindInterfaceModeByName("police"), sys),
            "程序设置：版本 1.0.0.0，ZarvinQuorla公安接口，端口 9885，记录库 Client.mdb，UseNativeDoorlockDb=0，"
            "SaveDoorlockRecord=1");
}

TEST(SettingsSummaryTest, ASharedStoreWithRecordsOffIsWarnedOfInDoorlockModeOnly) {
  TSysOption sys("unused");
  const TInterfaceMode& doorlock = *FindInterfaceModeByName("doorlock");
  EXPECT_FALSE(RecordsOffWarning(doorlock, sys));  // Client.mdb: the desk's own choice
  sys.RecordStore = "postgresql://orv@db/orv";
  ASSERT_TRUE(RecordsOffWarning(doorlock, sys));
  EXPECT_NE(RecordsOffWarning(doorlock, sys)->find("UseNativeDoorlockDb=0、SaveDoorlockRecord=0"), std::string::npos);
  sys.UseNativeDoorlockDb = true;
  EXPECT_NE(RecordsOffWarning(doorlock, sys)->find("SaveDoorlockRecord=0"), std::string::npos);
  sys.SaveDoorlockRecord = true;
  EXPECT_FALSE(RecordsOffWarning(doorlock, sys));
  sys.SaveDoorlockRecord = false;
  EXPECT_FALSE(RecordsOffWarning(*FindInterfaceModeByName("member"), sys));
}

// The header comes before anything start-up logs, the store's own failure
// included, and again at the top of the next day's file.
TEST(SettingsSummaryTest, TheDailyLogBeginsWithTheSettingsEveryDay) {
  test::TTempFolder folder;
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nDoorlockPortNo=9886\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  SetNowForTesting(*ParseDateTime("2026-12-12 23:59:58"));
  {
    TSharedObjectsOwner shared(folder.Path(), FindInterfaceModeByName("doorlock"));  // no Client.mdb: a logged failure
    SetNowForTesting(*ParseDateTime("2026-12-13 00:00:02"));
    Log("after midnight");
  }
  SetNowForTesting(TDateTime());
  const std::string summary =
      "程序设置：版本 1.0.0.0，ZarvinQuorla门锁接口，端口 9886，记录库 Client.mdb，UseNativeDoorlockDb=0，"
      "SaveDoorlockRecord=1";
  const auto first = test::LogLinesWithoutStamps(folder.File("20261212.LOG"));
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], summary);
  EXPECT_EQ(test::LogLinesWithoutStamps(folder.File("20261213.LOG")),
            (std::vector<std::string>{summary, "after midnight"}));
}

}  // namespace
}  // namespace orv
