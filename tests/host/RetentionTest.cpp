// The hotel's retention settings: old daily logs deleted, old guest names
// blanked, each round logged with its counts; 0 keeps everything.
#include "host/RetentionUnit.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "recordstore/GuestNameRetentionUnit.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

constexpr bool IsPosix() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

class RetentionTest : public ::testing::Test {
 protected:
  std::vector<std::string> Logged() { return test::LogLinesWithoutStamps(log_.File().FileName()); }

  test::TTempFolder folder_;
  test::TTempFolder elsewhere_;
  TProcessLog log_{folder_.File("retention.txt")};
  TSysOption options_{"unused"};
  const TDateTime now_ = *ParseDateTime("2026-12-13 09:30:00");
};

TEST_F(RetentionTest, OnlyDailyLogsOfDaysBeforeTheKeptOnesAreDeleted) {
  for (const char* name : {"20261202.LOG", "20261203.LOG", "20261213.LOG", "20200101.LOG", "20261301.LOG",
                           "2026120.LOG", "notes.LOG", "20201201.log"})
    test::WriteFile(folder_.File(name), "x");
  // Named like old logs, but a link (to a file that is not ours) and a folder.
  test::WriteFile(elsewhere_.File("precious"), "keep");
#ifndef _WIN32
  ASSERT_EQ(::symlink(elsewhere_.File("precious").c_str(), folder_.File("20190101.LOG").c_str()), 0);
#else
  test::WriteFile(folder_.File("20190101.LOG.not"), "x");  // no links for an ordinary user there
#endif
  ASSERT_TRUE(std::filesystem::create_directory(folder_.File("20190102.LOG")));

  options_.KeepLogDays = 10;
  TRetention::ApplyOnce(folder_.Path(), options_, true, now_);
  for (const char* gone : {"20261202.LOG", "20200101.LOG"}) EXPECT_FALSE(FileExists(folder_.File(gone))) << gone;
  for (const char* kept : {"20261203.LOG", "20261213.LOG", "20261301.LOG", "2026120.LOG", "notes.LOG",
                           "20201201.log", "20190101.LOG", "20190102.LOG"})
    EXPECT_TRUE(std::filesystem::symlink_status(folder_.File(kept)).type() != std::filesystem::file_type::not_found ||
                (std::string(kept) == "20190101.LOG" && !IsPosix()))
        << kept;
  EXPECT_EQ(test::ReadFile(elsewhere_.File("precious")), "keep");
  EXPECT_EQ(Logged(), std::vector<std::string>{"保留期限：已删除 2 个 2026-12-03 以前的日志文件（KeepLogDays=10）"});
}

TEST_F(RetentionTest, GuestNamesOlderThanTheSettingAreBlankedAndTheRecordsStay) {
  test::CreateClientDatabase(folder_.Path());
  test::ExecSql(folder_.File("Client.mdb"),
                "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, IsCopy, GuestName, OpratingTime) "
                "values ('', '1', '000101', 1, 0, '张三', '2025-12-13 09:29:59.999'),"
                "('', '2', '000101', 1, 0, '李四', '2025-12-13 09:30:00.000'),"
                "('', '3', '000102', 1, 0, '王五', '2026-06-01 10:00:00.000'),"
                "('', '4', '000103', 1, 0, '无时间', NULL)");
  options_.KeepGuestNamesDays = 365;
  TRetention::ApplyOnce(folder_.Path(), options_, true, now_);
  TRetention::ApplyOnce(folder_.Path(), options_, true, now_);  // a second round finds nothing more
  EXPECT_EQ(test::QueryRows(folder_.File("Client.mdb"), "select CardNo, GuestName from T_IssueCardRecord order by rowid"),
            (std::vector<std::string>{"1|", "2|李四", "3|王五", "4|无时间"}));
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "保留期限：已清除 1 条 2025-12-13 09:30:00 以前的发卡记录中的客人姓名（KeepGuestNamesDays=365）",
                          "保留期限：已清除 0 条 2025-12-13 09:30:00 以前的发卡记录中的客人姓名（KeepGuestNamesDays=365）"}));
}

TEST_F(RetentionTest, ZeroKeepsEverythingAndAStoreThatFailsIsLogged) {
  test::WriteFile(folder_.File("20000101.LOG"), "x");
  { const TRetention retention(folder_.Path(), options_, true); }  // 0 and 0: no round at all
  TRetention::ApplyOnce(folder_.Path(), options_, true, now_);
  EXPECT_TRUE(FileExists(folder_.File("20000101.LOG")));
  EXPECT_TRUE(Logged().empty());

  options_.KeepGuestNamesDays = 30;  // no Client.mdb here: said in the log, nothing created
  TRetention::ApplyOnce(folder_.Path(), options_, true, now_);
  ASSERT_EQ(Logged().size(), 1u);
  EXPECT_EQ(Logged()[0].rfind("保留期限：无法清除发卡记录中的客人姓名（KeepGuestNamesDays=30）：", 0), 0u) << Logged()[0];
  EXPECT_FALSE(FileExists(folder_.File("Client.mdb")));
  TRetention::ApplyOnce(folder_.Path(), options_, false, now_);  // police and member modes keep no records
  EXPECT_EQ(Logged().size(), 1u);
  // A number of days beyond the calendar keeps everything.
  EXPECT_TRUE(TGuestNameRetention::Cutoff(now_, 2147483647).IsZero());
}

}  // namespace
}  // namespace orv
