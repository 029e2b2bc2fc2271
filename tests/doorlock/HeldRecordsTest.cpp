// The held-back records' file on the paths the stores' tests do not reach:
// lines an earlier run left that cannot be read, and a file that cannot be
// written at all until its folder is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorlock/HeldRecordsUnit.h"
#include "doorlock/RecordStoreFixture.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using test::At;

TRecord RoomTime(const std::string& room, const char* time) {
  TRecord r;
  r.Kind = TRecord::TKind::RoomTime;
  r.RoomNo = room;
  r.Time = At(time);
  return r;
}

class HeldRecordsTest : public test::TRecordStoreFixture {
 protected:
  void SetUp() override { Start(); }
};

// Nothing of a line that cannot be read is lost: it goes to the daily log as
// it stands; a file from which nothing could be taken is removed.
TEST_F(HeldRecordsTest, UnreadableLinesOfAnEarlierRunAreLoggedAsTheyStand) {
  const std::string file = folder_.File("Store-held");
  const std::string bad = "RoomTime\t000101\tnot a time";
  test::WriteFile(file, THeldRecords::SpillLine(RoomTime("000101", "2008-05-01 13:55:00")) + bad + "\n\n" +
                            THeldRecords::SpillLine(RoomTime("000102", "2008-05-02 09:30:00")));
  THeldRecords held("store", file);
  held.Load();
  EXPECT_EQ(held.Count(), 2u);
  EXPECT_EQ(held.RoomTime("000102"), At("2008-05-02 09:30:00"));
  EXPECT_EQ(held.Reason(), "上次运行时未能写入");
  EXPECT_EQ(Log(), (std::vector<std::string>{file + " 第 2 行无法读取: " + bad,
                                             "从 " + file + " 取回上次运行未写入的 2 条发卡记录"}));
  EXPECT_TRUE(FileExists(file));

  test::WriteFile(file, bad + "\n");
  THeldRecords none("store", file);
  none.Load();
  EXPECT_TRUE(none.Empty());
  EXPECT_FALSE(FileExists(file));
}

// While the file cannot be written the records are kept in memory; a stop
// then logs every field, and once the file can be written again it is
// written whole, in order.
TEST_F(HeldRecordsTest, RecordsTheFileCannotTakeAreLoggedInFullThenWrittenWhole) {
  const std::string folder = folder_.File("gone");
  const std::string file = folder + "/Store-held";
  THeldRecords held("store", file);
  const TRecord first = RoomTime("000101", "2008-05-01 13:55:00");
  held.Hold({first}, "disk full");
  held.KeepForNextRun("disk full");
  auto log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "发卡记录暂时无法写入 store (disk full), 已保留 1 条, 记录库可以写入时按顺序写入");
  EXPECT_EQ(log[1].rfind("发卡记录未能存入 " + file + ": ", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "仍有 1 条发卡记录未能写入 store (disk full), 也未能存入文件, 逐条记录如下:");
  EXPECT_EQ(log[3], THeldRecords::Describe(first));

  std::filesystem::create_directory(folder);
  const TRecord second = RoomTime("000102", "2008-05-02 09:30:00");
  held.Hold({second}, "disk full");
  EXPECT_EQ(Log().back(), "保留的 2 条发卡记录已存入 " + file);
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(first) + THeldRecords::SpillLine(second));
}

// One card's records reach the file in one append at the end of its batch
// (one disk sync per card, not per record); records written to the store
// meanwhile leave the file and are not appended a second time.
TEST_F(HeldRecordsTest, DeferredRecordsReachTheFileOnceAtSync) {
  const std::string file = folder_.File("Store-held");
  THeldRecords held("store", file);
  const TRecord a = RoomTime("000101", "2008-05-01 13:55:00"), b = RoomTime("000102", "2008-05-02 09:30:00"),
                c = RoomTime("000103", "2008-05-03 10:00:00");
  held.Defer();
  held.Hold({a}, "busy");
  held.Hold({b}, "busy");
  EXPECT_EQ(held.Count(), 2u);
  EXPECT_EQ(held.RoomTime("000102"), At("2008-05-02 09:30:00"));
  EXPECT_FALSE(FileExists(file));
  held.Sync();
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(a) + THeldRecords::SpillLine(b));

  held.Defer();
  held.Hold({c}, "busy");
  held.Written(2, 2);  // the file is rewritten with what is left, c among it
  held.Sync();
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(c));
  held.Written(1, 1);
  EXPECT_FALSE(FileExists(file));
}

}  // namespace
}  // namespace orv
