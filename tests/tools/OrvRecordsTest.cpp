// orv-records from a shell: the listing, its filters and CSV, read-only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

const char kHeader[] = "发卡时间\t房间\t客人\t开始时间\t结束时间\t新卡/复制\t卡号\t结果\t登记号\n";

class OrvRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateClientDatabase(folder_.Path());
    ExecSql(folder_.File("Client.mdb"),
            "insert into T_IssueCardRecord values "
            "('R1', '1001', '000101', 1, '2026-05-01 14:00:00.000', '2026-05-01 14:00:00.000', "
            "'2026-05-03 12:00:00.000', 0, '张三', '2026-05-01 14:05:00.000'),"
            "('R2', '0', '000102', 1, '2026-05-02 14:00:00.000', '2026-05-02 14:00:00.000', "
            "'2026-05-04 12:00:00.000', 1, '李四', '2026-05-02 10:00:00.000'),"
            "('', '1003', '000101', 1, '2026-05-03 14:00:00.000', '2026-05-03 14:00:00.000', "
            "'2026-05-05 12:00:00.000', 1, 'Test', '2026-05-03 09:30:00.123');");
  }

  TProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), ORV_RECORDS_PATH);
    return RunProcess(args);
  }

  TTempFolder folder_;
};

const std::string kZhang = "2026-05-01 14:05:00\t000101\t张三\t2026-05-01 14:00:00\t2026-05-03 12:00:00\t新卡\t1001\t成功\tR1\n";
const std::string kLi = "2026-05-02 10:00:00\t000102\t李四\t2026-05-02 14:00:00\t2026-05-04 12:00:00\t复制\t0\t失败\tR2\n";
const std::string kTest = "2026-05-03 09:30:00\t000101\tTest\t2026-05-03 14:00:00\t2026-05-05 12:00:00\t复制\t1003\t成功\t\n";

TEST_F(OrvRecordsTest, ListsNewestFirstThroughEachFilter) {
  struct Case {
    std::vector<std::string> args;
    std::string rows;
  };
  const Case cases[] = {
      {{}, kTest + kLi + kZhang},
      {{"--room", "000101"}, kTest + kZhang},
      {{"--guest", "李"}, kLi},
      {{"--guest", "test"}, kTest},
      {{"--from", "2026-05-02"}, kTest + kLi},
      {{"--to", "2026-05-02"}, kLi + kZhang},
      {{"--from", "2026-05-02", "--to", "2026-05-02"}, kLi},
      {{"--room", "000101", "--to", "2026-05-01"}, kZhang},
      {{"--room", "999999"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(folder_.Path());
    const TProcessResult result = Run(args);
    SCOPED_TRACE(JoinArgs(args));
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, kHeader + c.rows);
  }
}

TEST_F(OrvRecordsTest, CsvIsUtf8WithByteOrderMarkCrLfAndQuotedFields) {
  const TProcessResult result = Run({"--csv", "--guest", "张", folder_.Path()});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out,
            "\xEF\xBB\xBF\"发卡时间\",\"房间\",\"客人\",\"开始时间\",\"结束时间\",\"新卡/复制\",\"卡号\",\"结果\",\"登记号\"\r\n"
            "\"2026-05-01 14:05:00\",\"000101\",\"张三\",\"2026-05-01 14:00:00\",\"2026-05-03 12:00:00\",\"新卡\","
            "\"1001\",\"成功\",\"R1\"\r\n");
}

TEST_F(OrvRecordsTest, BadArgumentsAndAMissingStoreFailWithAReasonAndTouchNothing) {
  struct stat before {};
  ASSERT_EQ(::stat(folder_.File("Client.mdb").c_str(), &before), 0);
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string reason;
  } cases[] = {
      {{"--from", "2026-02-30", folder_.Path()}, 64, "“2026-02-30”不是有效的日期"},
      {{"--room"}, 64, "--room 后面缺少房间号"},
      // An empty key used to list every room.
      {{"--room", "", folder_.Path()}, 64, "--room 的房间号不能为空"},
      {{"--colour", folder_.Path()}, 64, "未知选项 --colour"},
      {{folder_.Path(), folder_.Path()}, 64, "只能指定一个程序文件夹"},
      {{folder_.File("nowhere/")}, 1, "无法打开发卡记录库 " + folder_.File("nowhere/Client.mdb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    const TProcessResult result = Run(c.args);
    EXPECT_EQ(result.ExitCode, c.exitCode);
    EXPECT_NE(result.Err.find(c.reason), std::string::npos) << result.Err;
    EXPECT_TRUE(result.Out.empty()) << result.Out;
  }
  struct stat after {};
  ASSERT_EQ(::stat(folder_.File("Client.mdb").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_size, before.st_size);
}

// The store's password reached standard error through libpq's complaint
// about the setting, or through the setting repeated whole.
TEST_F(OrvRecordsTest, NoFormOfTheStoreSettingShowsItsPassword) {
  const struct {
    std::string setting, reason, notShown = "s3cret";
  } cases[] = {
      {"postgresql://orv:s3cret-pw%@127.0.0.1:1/desks", "RecordStore 设置无法解读，不是有效的 PostgreSQL 连接地址（地址中的 % 须写成 %25）"},
      // The advice on '%' only where a bare '%' is the fault.
      {"postgresql://orv:s3cret-pw@[127.0.0.1:1/desks", "RecordStore 设置无法解读，不是有效的 PostgreSQL 连接地址", "%25"},
      {"postgresql://orv@127.0.0.1:1/desks?%70assword=s3cret-pw", "host=127.0.0.1 port=1 user=orv dbname=desks"},
      {"host=127.0.0.1 port=1 password=s3cret-pw dbname=desks", "host=127.0.0.1 port=1 dbname=desks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=" + c.setting + "\r\n");
    const TProcessResult result = Run({folder_.Path()});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find(c.reason), std::string::npos) << result.Err;
    EXPECT_EQ(result.Err.find("s3cret"), std::string::npos) << result.Err;
    EXPECT_EQ(result.Err.find(c.notShown), std::string::npos) << result.Err;
    EXPECT_TRUE(result.Out.empty()) << result.Out;
  }
}

}  // namespace
}  // namespace orv::test
