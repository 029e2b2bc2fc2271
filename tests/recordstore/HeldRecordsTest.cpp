// The held-back records' file on the paths the stores' tests do not reach:
// lines an earlier run left that cannot be read, and a file that cannot be
// written at all until its folder is back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recordstore/HeldRecordsUnit.h"
#include "recordstore/RecordStoreFixture.h"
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
  EXPECT_EQ(held.Size(), 2u);
  EXPECT_EQ(held.Count(), 0u);  // room times, no card
  EXPECT_EQ(held.RoomTime("000102"), At("2008-05-02 09:30:00"));
  EXPECT_EQ(held.Reason(), "上次运行时未能写入");
  EXPECT_EQ(Log(), (std::vector<std::string>{file + " 第 2 行无法读取: RoomTime\\x09000101\\x09not a time",
                                             "从 " + file + " 取回上次运行未写入的 0 张卡的发卡记录 (另有 2 条房间入住时间)"}));
  // Rewritten without the line it could not take.
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(RoomTime("000101", "2008-05-01 13:55:00")) +
                                      THeldRecords::SpillLine(RoomTime("000102", "2008-05-02 09:30:00")));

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
  EXPECT_EQ(log[0], "发卡记录暂时无法写入 store (disk full), 已保留 0 张卡的发卡记录 (另有 1 条房间入住时间), "
                    "记录库可以写入时按顺序写入");
  EXPECT_EQ(log[1].rfind("发卡记录未能存入 " + file + ": ", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "仍有 0 张卡的发卡记录 (另有 1 条房间入住时间)未能写入 store (disk full), 也未能存入文件, 逐条记录如下:");
  EXPECT_EQ(log[3], THeldRecords::Describe(first));

  std::filesystem::create_directory(folder);
  const TRecord second = RoomTime("000102", "2008-05-02 09:30:00");
  held.Hold({second}, "disk full");
  EXPECT_EQ(Log().back(), "保留的 0 张卡的发卡记录 (另有 2 条房间入住时间)已存入 " + file);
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
  EXPECT_EQ(held.Size(), 2u);
  EXPECT_EQ(held.RoomTime("000102"), At("2008-05-02 09:30:00"));
  EXPECT_FALSE(FileExists(file));
  held.Sync();
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(a) + THeldRecords::SpillLine(b));

  held.Defer();
  held.Hold({c}, "busy");
  held.Written(2, 0);  // the file is rewritten with what is left, c among it
  held.Sync();
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(c));
  held.Written(1, 0);
  EXPECT_FALSE(FileExists(file));
}

TRecord Card(const std::string& id, const std::string& room = "000101") {
  TRecord r;
  r.Kind = TRecord::TKind::IssueCard;
  r.RegisterId = id;
  r.CardNo = "7";
  r.RoomNo = room;
  r.CardType = 1;
  r.Time = At("2008-05-01 13:55:00");
  r.GuestName = "张三";
  r.OpratingTime = At("2008-05-01 14:00:01");
  return r;
}

std::vector<std::string> Ids(const THeldRecords& held) {
  std::vector<std::string> ids;
  for (const TRecord& r : held.Records()) ids.push_back(r.Kind == TRecord::TKind::IssueCard ? r.RegisterId : r.RoomNo);
  return ids;
}

// Before: a power cut that left half a line let the next record be appended
// onto it, and the load after lost that record. Cut at every byte, then one
// more card, then a load: every whole record and the new one are there.
TEST_F(HeldRecordsTest, FileCutAtAnyByteLosesNoRecordAnsweredAfterwards) {
  const std::string file = folder_.File("Store-held");
  const std::string whole =
      THeldRecords::SpillLine(Card("R1")) + THeldRecords::SpillLine(RoomTime("000102", "2008-05-02 09:30:00")) +
      THeldRecords::SpillLine(Card("R3"));
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    test::WriteFile(file, whole.substr(0, cut));
    std::vector<std::string> expected;
    // A record is there when its whole line is, with its end: one cut
    // short was never answered (its append had not finished).
    size_t start = 0;
    for (const std::string id : {"R1", "000102", "R3"}) {
      const size_t end = whole.find('\n', start);
      if (cut > end) expected.push_back(id);
      start = end + 1;
    }
    {
      THeldRecords held("store", file);
      held.Load();
      EXPECT_EQ(Ids(held), expected) << "cut at " << cut;
      held.Hold({Card("NEW")}, "away");
    }
    expected.push_back("NEW");
    THeldRecords again("store", file);
    again.Load();
    EXPECT_EQ(Ids(again), expected) << "cut at " << cut;
    RemoveFile(file);
  }
  // A cut line that cannot be read is in the log, said to be cut.
  bool cutLogged = false;
  for (const std::string& line : Log()) cutLogged = cutLogged || line.find("不完整 (文件末尾被截断)") != std::string::npos;
  EXPECT_TRUE(cutLogged);
}

// Before: held files followed symbolic links: a planted link made the
// program write guest records outside its folder, read /etc/passwd into the
// daily log, or overwrite another file through the temporary file. Now
// nothing but a regular file under the name itself is opened; the records
// stay in memory and reach the daily log in full.
TEST_F(HeldRecordsTest, LinksAndOtherFilesUnderTheHeldNamesAreNeverOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and FIFOs as POSIX makes them";
#else
  const std::string file = folder_.File("Store-held");
  const std::string outside = folder_.File("outside.txt");
  test::WriteFile(outside, "root:x:0:0:secret\n");
  std::filesystem::create_symlink(outside, file);
  {
    THeldRecords held("store", file);
    held.Load();  // not read
    EXPECT_TRUE(held.Empty());
    held.Hold({Card("R1")}, "away");  // not written through the link
    held.KeepForNextRun("away");
  }
  EXPECT_EQ(test::ReadFile(outside), "root:x:0:0:secret\n");
  const auto log = Log();
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_EQ(all.find("secret"), std::string::npos) << all;
  EXPECT_NE(all.find("拒绝"), std::string::npos) << all;
  EXPECT_NE(all.find(THeldRecords::Describe(Card("R1"))), std::string::npos) << all;  // in full

  // The temporary file as a link: the file is rewritten whole, never through it.
  RemoveFile(file);
  std::filesystem::create_symlink(outside, file + ".tmp");
  {
    THeldRecords held("store", file);
    held.Hold({Card("R2"), Card("R3")}, "away");
    held.Written(1, 0);  // rewrites the file through the temporary file
    EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(Card("R3")));
  }
  EXPECT_EQ(test::ReadFile(outside), "root:x:0:0:secret\n");

  // A directory or a FIFO under the name: refused, without waiting.
  RemoveFile(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  THeldRecords fifo("store", file);
  fifo.Load();
  fifo.Hold({Card("R4")}, "away");
  EXPECT_TRUE(std::filesystem::is_fifo(file));
  EXPECT_EQ(fifo.Count(), 1u);
#endif
}

// One bound on every path, and bounded loading: a line too long or holding
// control bytes reaches the log escaped and cut short; beyond 10,000 records
// a card's record is logged in full, and a room's time is still remembered
// for copies and written once the others are.
TEST_F(HeldRecordsTest, LoadIsBoundedAndBeyondTheBoundRoomTimesAreStillRemembered) {
  const std::string file = folder_.File("Store-held");
  std::string bytes;
  for (size_t i = 0; i < THeldRecords::kMaxHeldRecords; ++i) bytes += THeldRecords::SpillLine(Card("R" + std::to_string(i)));
  bytes += THeldRecords::SpillLine(Card("OVER"));
  bytes += THeldRecords::SpillLine(RoomTime("000109", "2008-05-09 09:00:00"));
  bytes += std::string("IssueCard\x01\xff") + std::string(THeldRecords::kMaxLineBytes * 2, 'x') + "\n";
  test::WriteFile(file, bytes);
  THeldRecords held("store", file);
  held.Load();
  EXPECT_EQ(held.Size(), THeldRecords::kMaxHeldRecords);
  EXPECT_EQ(held.RoomTime("000109"), At("2008-05-09 09:00:00"));
  std::string all;
  for (const std::string& line : Log()) all += line + "\n";
  EXPECT_NE(all.find("此条无法再保留: " + THeldRecords::Describe(Card("OVER"))), std::string::npos);
  EXPECT_NE(all.find("过长 (" + std::to_string(THeldRecords::kMaxLineBytes * 2 + 11) + " 字节), 无法读取: IssueCard\\x01\\xffxxx"),
            std::string::npos);
  EXPECT_LT(all.size(), 2 * THeldRecords::kMaxLineBytes);  // bounded, not the 128 KiB line
  EXPECT_EQ(all.find('\x01'), std::string::npos);
  // The file now holds what was kept, the room time not lost either.
  held.Written(held.Size(), 0);
  EXPECT_EQ(Ids(held), std::vector<std::string>{"000109"});
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(RoomTime("000109", "2008-05-09 09:00:00")));
}

// A file of garbage (a million lines of it, or any more than a hundred bad
// lines) is not copied into the log line by line: the first hundred are, and
// the file is kept aside whole; the records in it are taken.
TEST_F(HeldRecordsTest, ManyUnreadableLinesAreKeptAsideNotLoggedOneByOne) {
  const std::string file = folder_.File("Store-held");
  std::string bytes = THeldRecords::SpillLine(Card("R1"));
  for (int i = 0; i < 1000; ++i) bytes += "garbage " + std::to_string(i) + "\n";
  test::WriteFile(file, bytes);
  THeldRecords held("store", file);
  held.Load();
  EXPECT_EQ(Ids(held), std::vector<std::string>{"R1"});
  const auto log = Log();
  EXPECT_EQ(log.size(), THeldRecords::kMaxLoggedLines + 2);
  EXPECT_EQ(log[log.size() - 2], file + " 中另有 900 行无法读取, 未逐行记入日志; 原文件已移到 " + file + ".unread");
  EXPECT_EQ(test::ReadFile(file + ".unread"), bytes);
  EXPECT_EQ(test::ReadFile(file), THeldRecords::SpillLine(Card("R1")));
}

// Counts count cards; room times are named apart, and a card the store
// refused is not counted as written.
TEST_F(HeldRecordsTest, CountsSayHowManyCards) {
  const std::string file = folder_.File("Store-held");
  THeldRecords held("store", file);
  held.Hold({RoomTime("000101", "2008-05-01 13:55:00"), Card("R1"), Card("R2")}, "away");
  EXPECT_EQ(held.Count(), 2u);
  held.Written(3, 1);
  EXPECT_EQ(held.Count(), 0u);
  const auto log = Log();
  EXPECT_EQ(log.front(), "发卡记录暂时无法写入 store (away), 已保留 2 张卡的发卡记录 (另有 1 条房间入住时间), "
                         "记录库可以写入时按顺序写入");
  EXPECT_EQ(log.back(), "保留的 1 张卡的发卡记录已写入 store (另有 1 条房间入住时间), 另有 1 张卡的记录被记录库拒绝 "
                        "(已逐条记入日志) (未能写入的原因: away)");
}

// A desk moved from one store to the other keeps what the first held back:
// those records go first into the new store's file.
TEST_F(HeldRecordsTest, AnotherStoresHeldFileIsTakenOverNotIgnored) {
  const std::string mine = folder_.File("RecordStore-held"), theirs = folder_.File("Client.mdb-held");
  test::WriteFile(theirs, THeldRecords::SpillLine(Card("OLD")));
  test::WriteFile(mine, THeldRecords::SpillLine(Card("NEW")));
  THeldRecords held("shared", mine);
  held.Load();
  held.TakeOver("Client.mdb", theirs);
  EXPECT_EQ(Ids(held), (std::vector<std::string>{"OLD", "NEW"}));
  EXPECT_FALSE(FileExists(theirs));
  EXPECT_EQ(test::ReadFile(mine), THeldRecords::SpillLine(Card("OLD")) + THeldRecords::SpillLine(Card("NEW")));
  EXPECT_EQ(Log().back(), "从 " + theirs + " 取回 Client.mdb 未写入的 1 张卡的发卡记录, 将写入 shared");
}

}  // namespace
}  // namespace orv
