// Faults around the program: the database missing, read-only, locked by
// another process or deleted while running; a program folder the log cannot
// be written to; an encoder failing with each status it knows. None of them
// stops the service, and each is logged as the database or the driver says;
// records the database cannot take are held back and written once it can.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

const char kBothRecords[] = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";

struct TAnswer {
  std::string Code, Message;
  int64_t CardNo = -1;
};

TAnswer Ask(const TProgramUnderTest& program, const std::string& request) {
  TAnswer a;
  const std::string bytes = program.Send(request);
  if (!ParseDoorAnswer(bytes, a.Code, a.Message, a.CardNo)) a.Code = "no answer: " + bytes;
  return a;
}

std::string IssueFor(const std::string& id) { return IssueCardRequest(id, "00", "01", "01", "张三", false); }

size_t Records(const TProgramUnderTest& program) {
  return std::stoul(test::QueryRows(program.DatabasePath(), "select count(*) from T_IssueCardRecord").at(0));
}

TEST(FaultTest, DatabaseMissingAtStartHoldsTheRecordsAndIsNeverCreated) {
  TProgramSetup setup;
  setup.WithDatabase = false;
  setup.DoorlockOption = kBothRecords;
  TProgramUnderTest program(setup);
  program.Start();
  const TAnswer a = Ask(program, IssueFor("R1"));
  EXPECT_EQ(a.Code + a.Message, "200发卡成功");
  ASSERT_EQ(program.Stop(), 0) << program.Errors();

  const auto log = ReadLog(program.LogPath());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].Text.rfind("程序设置：", 0), 0u) << log[0].Text;  // what the program is set to, first
  EXPECT_EQ(log[1].Text, "unable to open database file");
  // The room's new time and the issue record are held back (one line), and
  // kept for the next run (one line at the stop).
  EXPECT_EQ(CountLinesContaining(log, "发卡记录暂时无法写入"), 1u) << test::ReadFile(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "仍有 1 张卡的发卡记录 (另有 1 条房间入住时间)未能写入"), 1u);
  EXPECT_FALSE(FileExists(program.DatabasePath()));

  // The next run with a database writes them.
  test::CreateClientDatabase(program.Folder());
  program.Start();
  ASSERT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select RegisterId, CardNo from T_IssueCardRecord"),
            std::vector<std::string>{"R1|" + std::to_string(a.CardNo)});
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select count(*) from T_Room"), std::vector<std::string>{"1"});
}

TEST(FaultTest, ReadOnlyDatabaseHoldsTheRecordsUntilItTakesWrites) {
  TProgramSetup setup;
  setup.DoorlockOption = kBothRecords;
  TProgramUnderTest program(setup);
  const std::string before = test::ReadFile(program.DatabasePath());
  {
    TReadOnlyGuard readOnly(program.DatabasePath());
    if (!readOnly.Possible()) GTEST_SKIP() << "cannot make the database read-only here: " << readOnly.Reason();
    program.Start();
    for (const char* id : {"R1", "R2"}) {
      const TAnswer a = Ask(program, IssueFor(id));
      EXPECT_EQ(a.Code + a.Message, "200发卡成功") << id;
    }
    EXPECT_EQ(Ask(program, ReadCardRequest()).Code, "200");
    ASSERT_EQ(program.Stop(), 0) << program.Errors();

    const auto log = ReadLog(program.LogPath());
    // The first refused write holds the records back, with the database's
    // message; the stop says they are kept.
    EXPECT_EQ(CountLinesContaining(log, "发卡记录暂时无法写入"), 1u) << test::ReadFile(program.LogPath());
    EXPECT_EQ(CountLinesContaining(log, "attempt to write a readonly database"), 2u);
    EXPECT_EQ(CountLinesContaining(log, "仍有 2 张卡的发卡记录 (另有 2 条房间入住时间)未能写入"), 1u);
    EXPECT_EQ(test::ReadFile(program.DatabasePath()), before);
  }
  program.Start();
  ASSERT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select RegisterId from T_IssueCardRecord order by rowid"),
            (std::vector<std::string>{"R1", "R2"}));
}

TEST(FaultTest, LockedDatabaseIsWaitedForThenHeldAndWrittenBeforeTheNextIssue) {
  TProgramSetup setup;
  setup.DoorlockOption = "SaveDoorlockRecord=1\r\n";
  TProgramUnderTest program(setup);
  program.Start();
  {
    const TDatabaseLock lock(program.DatabasePath());
    const auto began = std::chrono::steady_clock::now();
    const TAnswer a = Ask(program, IssueFor("while-locked"));
    EXPECT_EQ(a.Code + a.Message, "200发卡成功");
    // The store waited for the other process before it gave up.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);
    // Requests that need no database are not held up beyond their turn.
    EXPECT_EQ(Ask(program, ReadCardRequest()).Code, "200");
  }
  EXPECT_EQ(Ask(program, IssueFor("after-lock")).Code, "200");
  ASSERT_EQ(program.Stop(), 0) << program.Errors();

  // Held back, and later written: each line gives the reason.
  const auto log = ReadLog(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "database is locked"), 2u) << test::ReadFile(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "(database is locked), 已保留 1 张卡的发卡记录"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "保留的 1 张卡的发卡记录已写入"), 1u);
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select RegisterId from T_IssueCardRecord order by rowid"),
            (std::vector<std::string>{"while-locked", "after-lock"}));
}

TEST(FaultTest, DatabaseDeletedWhileRunningIsNoticedAndItsRecordsGoIntoTheFilePutBack) {
  TProgramSetup setup;
  setup.DoorlockOption = "SaveDoorlockRecord=1\r\n";
  TProgramUnderTest program(setup);
  program.Start();
  EXPECT_EQ(Ask(program, IssueFor("before")).Code, "200");
  EXPECT_EQ(Records(program), 1u);

  ASSERT_EQ(::unlink(program.DatabasePath().c_str()), 0);
  EXPECT_EQ(Ask(program, IssueFor("while-gone")).Code, "200");
  EXPECT_FALSE(FileExists(program.DatabasePath())) << "the program made itself a database";
  EXPECT_EQ(CountLinesContaining(ReadLog(program.LogPath()), "unable to open database file"), 1u);

  // A database put back (say, from the night's backup) is taken up again.
  test::CreateClientDatabase(program.Folder());
  EXPECT_EQ(Ask(program, IssueFor("restored")).Code, "200");
  ASSERT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select RegisterId from T_IssueCardRecord order by rowid"),
            (std::vector<std::string>{"while-gone", "restored"}));
}

TEST(FaultTest, ReadOnlyProgramFolderLogsNothingAndServesEverything) {
  TProgramSetup setup;
  setup.EncoderElsewhere = true;  // the encoder's own state stays writable
  TProgramUnderTest program(setup);
  TReadOnlyGuard readOnly(program.Folder());
  if (!readOnly.Possible()) GTEST_SKIP() << "cannot make the folder read-only here: " << readOnly.Reason();
  const std::string probe = program.File("probe");
  if (AppendToFile(probe, "x")) GTEST_SKIP() << "the folder still takes new files";

  program.Start();
  const TAnswer issued = Ask(program, IssueFor("R1"));
  EXPECT_EQ(issued.Code + issued.Message, "200发卡成功");
  const TAnswer read = Ask(program, ReadCardRequest());
  EXPECT_EQ(read.Code + read.Message, "200读卡成功");
  EXPECT_EQ(read.CardNo, issued.CardNo);
  const TAnswer erased = Ask(program, EraseCardRequest());
  EXPECT_EQ(erased.Code + erased.Message, "200注销卡成功 ");
  EXPECT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_FALSE(FileExists(program.LogPath()));
}

TEST(FaultTest, EveryEncoderFailureIsAnswered500AndLoggedWithItsMessage) {
  const struct {
    const char* Status;
    const char* Message;
  } kStatuses[] = {
      {"8010000C", "没有检测到IC卡"}, {"80100069", "卡被移去"},     {"81100002", "卡已损坏"},
      {"8010002E", "找不到发卡机"},   {"FFFF0001", "卡型错误"},     {"FFFF0002", "卡被更换"},
      {"FFFF0003", "空白卡"},         {"FFFF0004", "非法卡"},       {"FFFF0005", "集团卡"},
      {"FFFF0006", "集团空白卡"},     {"FFFF0007", "不是空白卡"},   {"FFFF0008", "打开串口错误"},
      {"FFFF0009", "串口通信错误 "},  {"FFFF1001", "没有调用初始化函数"}, {"FFFF1002", "指定的客人不存在"},
      {"FFFF1003", "卡信息不存在 "},  {"FFFF1004", "不是客人卡"},   {"FFFF1006", "错误的通道"},
      {"FFFF3000", "执行SQL错误"},    {"FFFF3001", "连接SQL错误"},  {"FFFF3002", "系统参数不存在"},
      {"00000005", "未知错误"},       {"FFFFFFFF", "未知错误"},
  };
  TProgramSetup setup;
  setup.DoorlockOption = kBothRecords;
  TProgramUnderTest program(setup);
  program.Start();
  std::map<std::string, int> expected;
  for (const auto& s : kStatuses) {
    program.SetEncoder(std::string("CardPresent=1\r\nCardNo=42\r\nFailStatus=") + s.Status + "\r\n");
    EXPECT_EQ(program.Send(IssueFor(std::string("F") + s.Status)), DoorAnswer("500", "发卡失败", 0)) << s.Status;
    EXPECT_EQ(program.Send(ReadCardRequest()), DoorAnswer("500", "读卡失败", 0)) << s.Status;
    EXPECT_EQ(program.Send(EraseCardRequest()), DoorAnswer("500", "注销卡失败 ", 0)) << s.Status;
    ++expected[std::string("发卡失败:") + s.Message];
    ++expected[std::string("读卡失败:") + s.Message];
    ++expected[std::string("注销卡失败:") + s.Message];
  }
  program.SetEncoder("CardPresent=1\r\nNextCardNo=7\r\n");
  EXPECT_EQ(program.Send(IssueFor("healed")), DoorAnswer("200", "发卡成功", 7));
  ASSERT_EQ(program.Stop(), 0) << program.Errors();

  const auto counts = CountLogTexts(ReadLog(program.LogPath()));
  for (const auto& [text, n] : expected) {
    const auto it = counts.find(text);
    EXPECT_EQ(it == counts.end() ? 0 : it->second, n) << text;
  }
  // A refused card is still recorded, with the number the encoder left: none.
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select count(*) from T_IssueCardRecord where CardNo='0'"),
            std::vector<std::string>{std::to_string(std::size(kStatuses))});
  // The room's time is kept only for a card actually issued.
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select count(*) from T_Room"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace orv::rel
