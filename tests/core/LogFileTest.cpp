#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetNowForTesting(TDateTime()); }
  test::TTempFolder folder_;
};

// Code that runs before start-up (or after the log is gone) may log all the same.
TEST_F(LogFileTest, LogLineIsDroppedWithoutTheSharedLogAndWrittenWithIt) {
  Log("before start-up");
  std::string fileName;
  {
    TProcessLog log(folder_.File("shared.LOG"));
    fileName = log.File().FileName();
    Log("after start-up");
    {
      // A log made meanwhile takes over until it goes, then the first has the lines again.
      TProcessLog inner(folder_.File("inner.LOG"));
      Log("inner");
    }
    Log("again");
  }
  Log("after take-down");
  EXPECT_EQ(test::LogLinesWithoutStamps(fileName), (std::vector<std::string>{"after start-up", "again"}));
  EXPECT_EQ(test::LogLinesWithoutStamps(folder_.File("inner.LOG")), std::vector<std::string>{"inner"});
}

TEST_F(LogFileTest, LinesAreStampedAndWrittenByteForByte) {
  SetNowForTesting(*ParseDateTime("2008-05-01 08:03:09"));
  TLogFile log(TDailyLogFolder{folder_.Path()});
  EXPECT_EQ(log.FileName(), folder_.File("20080501.LOG"));
  log.WriteLog("收到消息: \r\n<R/>");
  log.WriteLog("");
  EXPECT_EQ(test::ReadFile(log.FileName()), "2008-05-01 08:03:09 收到消息: \r\n<R/>\r\n2008-05-01 08:03:09 \r\n");
}

// A service runs for months: each day's lines go to that day's file, and a
// second run on the same day appends to it.
TEST_F(LogFileTest, TheDailyLogRollsOverAtLocalMidnightAndASecondRunAppends) {
  SetNowForTesting(*ParseDateTime("2008-05-01 23:59:58"));
  TLogFile first(TDailyLogFolder{folder_.Path()});
  EXPECT_EQ(first.FileName(), folder_.File("20080501.LOG"));
  first.WriteLog("a");
  SetNowForTesting(*ParseDateTime("2008-05-02 00:00:01"));
  first.WriteLog("b");
  EXPECT_EQ(first.FileName(), folder_.File("20080502.LOG"));
  SetNowForTesting(*ParseDateTime("2008-05-01 12:00:00"));
  TLogFile second(TDailyLogFolder{folder_.Path()});
  second.WriteLog("c");
  EXPECT_EQ(test::ReadFile(folder_.File("20080501.LOG")), "2008-05-01 23:59:58 a\r\n2008-05-01 12:00:00 c\r\n");
  EXPECT_EQ(test::ReadFile(folder_.File("20080502.LOG")), "2008-05-02 00:00:01 b\r\n");
}

// A log named by hand (a file, not a folder's days) keeps its one file.
TEST_F(LogFileTest, AFixedFileKeepsItsNamePastMidnight) {
  SetNowForTesting(*ParseDateTime("2008-05-01 23:59:59"));
  TLogFile log(folder_.File("fixed.LOG"));
  log.WriteLog("a");
  SetNowForTesting(*ParseDateTime("2008-05-02 00:00:01"));
  log.WriteLog("b");
  EXPECT_EQ(test::LogLinesWithoutStamps(folder_.File("fixed.LOG")), (std::vector<std::string>{"a", "b"}));
}

// Whoever opens one day's log sees what the program was set to, first.
TEST_F(LogFileTest, EachDaysFileBeginsWithTheHeaderOnce) {
  SetNowForTesting(*ParseDateTime("2008-05-01 23:59:59"));
  TLogFile log(TDailyLogFolder{folder_.Path()});
  log.SetFileHeader("settings");
  log.WriteLog("a");
  log.WriteLog("b");
  SetNowForTesting(*ParseDateTime("2008-05-02 00:00:00"));
  log.WriteLog("c");
  EXPECT_EQ(test::LogLinesWithoutStamps(folder_.File("20080501.LOG")),
            (std::vector<std::string>{"settings", "a", "b"}));
  EXPECT_EQ(test::ReadFile(folder_.File("20080502.LOG")), "2008-05-02 00:00:00 settings\r\n2008-05-02 00:00:00 c\r\n");
}

TEST_F(LogFileTest, UnwritableFolderLosesTheLineQuietly) {
  TLogFile log(folder_.File("no/such/folder/x.LOG"));
  log.WriteLog("lost");  // must neither throw nor crash
  EXPECT_FALSE(FileExists(folder_.File("no/such/folder/x.LOG")));
}

TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave) {
  TLogFile log(folder_.File("t.LOG"));
  const std::string payload(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) log.WriteLog(std::to_string(t) + payload + std::to_string(t));
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = test::LogLinesWithoutStamps(log.FileName());
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), payload.size() + 2);
    ASSERT_EQ(line.front(), line.back());
    ASSERT_EQ(line.find_first_not_of('x', 1), line.size() - 1);
  }
}

}  // namespace
}  // namespace orv
