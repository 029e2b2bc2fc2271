#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "recordstore/RecordStoreFixture.h"
#include "recordstore/SqliteHandleUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using test::At;

class RecordManagerTest : public test::TRecordStoreFixture {
 protected:
  void Exec(const std::string& sql) { ASSERT_NO_THROW(test::ExecSql(Db(), sql)); }
};

TEST_F(RecordManagerTest, RoomTimesAreLookedUpUpdatedAndInserted) {
  Start();
  auto* store = &Records();
  EXPECT_TRUE(store->GetLastCheckInTime("000101").IsZero());

  store->UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));  // no row yet: inserted
  store->UpdateLastCheckInTime("000101", At("2008-05-02 09:30:00"));  // existing row: changed
  EXPECT_EQ(store->GetLastCheckInTime("000101"), At("2008-05-02 09:30:00"));
  EXPECT_EQ(Log(), std::vector<std::string>{"新建房间000101"});
  EXPECT_EQ(test::QueryRows(Db(), "select count(*) from T_Room"), std::vector<std::string>{"1"});

  Exec("insert into T_Room(RoomNo, LastCheckInTime) values ('000102', ''), ('000103', NULL)");
  EXPECT_TRUE(store->GetLastCheckInTime("000102").IsZero());
  EXPECT_TRUE(store->GetLastCheckInTime("000103").IsZero());
}

TEST_F(RecordManagerTest, QuoteInRoomKeyIsJustText) {
  Start();
  Records().InsertRoom("0'1", At("2008-05-01 08:00:00"));
  EXPECT_EQ(Records().GetLastCheckInTime("0'1"), At("2008-05-01 08:00:00"));
  EXPECT_TRUE(Records().GetLastCheckInTime("x' or '1'='1").IsZero());
}

TEST_F(RecordManagerTest, IssueRecordKeepsEveryColumn) {
  Start();
  Records().InsertIssueCardRecord("R1", "-7", "000101", 1, At("2008-05-01 13:55:00"),
                                               At("2008-05-01 13:50:00"), At("2008-05-03 12:30:00"), true, "O'Brien",
                                               At("2008-05-01 14:05:00"));
  EXPECT_EQ(test::QueryRows(Db(), "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                                  "CheckOutTime, IsCopy, GuestName, OpratingTime, typeof(CardNo) from T_IssueCardRecord"),
            std::vector<std::string>{"R1|-7|000101|1|2008-05-01 13:55:00.000|2008-05-01 13:50:00.000|2008-05-03 "
                                     "12:30:00.000|1|O'Brien|2008-05-01 14:05:00.000|text"});
  EXPECT_TRUE(Log().empty());
}

// A database made by another tool, with its own column types and extra
// columns, still serves; times it stored in its own text form are read.
TEST_F(RecordManagerTest, ForeignDatabaseWithOtherTypesWorks) {
  TDatabaseHandle owner;
  ASSERT_EQ(OpenDatabase(Db(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, owner), SQLITE_OK);
  sqlite3* const db = owner.get();
  ASSERT_EQ(sqlite3_exec(db,
                         "create table T_Room(ID integer primary key, RoomNo varchar(20), LastCheckInTime datetime);"
                         "create table T_IssueCardRecord(ID integer primary key, RegisterId varchar(50), "
                         "CardNo varchar(30), RoomNo varchar(20), CardType int, LastCheckInTime datetime, "
                         "CheckInTime datetime, CheckOutTime datetime, IsCopy bit, GuestName varchar(50), "
                         "OpratingTime datetime, Note text);"
                         "insert into T_Room(RoomNo, LastCheckInTime) values ('000101', '2008-05-01T13:55:00');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Start(false);
  EXPECT_EQ(Records().GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));
  Records().InsertIssueCardRecord("", "1", "000101", 1, At("2008-05-01 13:55:00"), At("2008-05-01 13:55:00"),
                                               At("2008-05-01 13:55:00"), false, "Test", At("2008-05-01 14:00:00"));
  EXPECT_EQ(test::QueryRows(Db(), "select count(*) from T_IssueCardRecord"), std::vector<std::string>{"1"});
  EXPECT_TRUE(Log().empty());
}

// Records the store cannot take are held back, in order, and written once it
// can; a lookup sees the newest room time held back.
TEST_F(RecordManagerTest, MissingDatabaseHoldsRecordsUntilItIsPutInPlace) {
  Start(false);
  auto* store = &Records();
  EXPECT_FALSE(store->IsConnected());
  EXPECT_TRUE(store->GetLastCheckInTime("000101").IsZero());
  store->InsertRoom("000101", At("2008-05-01 13:55:00"));
  store->UpdateLastCheckInTime("000101", At("2008-05-02 09:30:00"));
  EXPECT_EQ(store->HeldRecords(), 0u);  // two room times, no card
  EXPECT_EQ(store->GetLastCheckInTime("000101"), At("2008-05-02 09:30:00"));
  auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "unable to open database file");  // start-up
  EXPECT_EQ(log[1], "unable to open database file");  // the lookup: nothing to hold
  EXPECT_EQ(log[2], "发卡记录暂时无法写入 " + Db() + " (unable to open database file), 已保留 0 张卡的发卡记录 "
                    "(另有 1 条房间入住时间), 记录库可以写入时按顺序写入");
  EXPECT_FALSE(FileExists(Db()));  // never created

  // Once the file is put in place the next write takes them first, without a restart.
  test::CreateClientDatabase(folder_.Path());
  store->InsertIssueCardRecord("R1", "1", "000101", 1, At("2008-05-02 09:30:00"), At("2008-05-02 09:30:00"),
                               At("2008-05-03 12:00:00"), false, "G", At("2008-05-02 09:40:00"));
  EXPECT_EQ(store->HeldRecords(), 0u);
  EXPECT_EQ(test::QueryRows(Db(), "select RoomNo, LastCheckInTime from T_Room"),
            std::vector<std::string>{"000101|2008-05-02 09:30:00.000"});
  EXPECT_EQ(test::QueryRows(Db(), "select RegisterId from T_IssueCardRecord"), std::vector<std::string>{"R1"});
  log = Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "新建房间000101");
  EXPECT_EQ(log[4].substr(0, log[4].find(" (")), "保留的 0 张卡的发卡记录已写入 " + Db());
  EXPECT_NE(log[4].find("(另有 2 条房间入住时间)"), std::string::npos) << log[4];
  EXPECT_FALSE(FileExists(Db() + "-held"));
}

// Client.mdb-held keeps every field as it was, whatever the texts hold, and
// the next start writes its records before anything else.
TEST_F(RecordManagerTest, HeldRecordsSurviveARestartFieldForField) {
  Start(false);
  const std::string awkward = "O'Brien\t \\t \\ \n\r";
  Records().UpdateLastCheckInTime("00\t01", At("2008-05-01 13:55:00"));
  Records().InsertIssueCardRecord("R\n1", "-7", "00\t01", 1, At("2008-05-01 13:55:00"), TDateTime(),
                                               At("2008-05-03 12:30:00"), true, awkward, At("2008-05-01 14:05:00"));
  shared_.reset();
  ASSERT_TRUE(FileExists(Db() + "-held"));
  test::CreateClientDatabase(folder_.Path());
  Start(false);
  EXPECT_EQ(Records().HeldRecords(), 0u);
  EXPECT_EQ(test::QueryRows(Db(), "select RoomNo, LastCheckInTime from T_Room"),
            std::vector<std::string>{"00\t01|2008-05-01 13:55:00.000"});
  EXPECT_EQ(test::QueryRows(Db(), "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                                  "coalesce(CheckInTime, 'null'), CheckOutTime, IsCopy, GuestName, OpratingTime "
                                  "from T_IssueCardRecord"),
            std::vector<std::string>{"R\n1|-7|00\t01|1|2008-05-01 13:55:00.000|null|2008-05-03 12:30:00.000|1|" +
                                     awkward + "|2008-05-01 14:05:00.000"});
  EXPECT_FALSE(FileExists(Db() + "-held"));
}

// Beyond the bound a record is not kept but written to the daily log with
// every field; the card is still issued.
TEST(RecordHoldBoundTest, RecordBeyondTheHoldBoundIsLoggedInFull) {
  // In memory: ten thousand synced appends to Client.mdb-held take half a
  // minute on a disk.
  char pattern[] = "/dev/shm/orvtest.XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
  const std::string folder = std::string(pattern) + "/";
  struct TRemove {
    std::string Path;
    ~TRemove() { std::filesystem::remove_all(Path); }
  } remove{folder};
  auto owner = std::make_unique<TSharedObjectsOwner>(folder);
  TEncoderAccess& encoder = owner->Objects().Encoder;
  const TEncoderAccess::THold hold(encoder);
  TDoorlockRecordManager& records = encoder.DoorlockRecordManager();
  const std::string db = folder + "Client.mdb";
  const auto Log = [&] { return test::LogLinesWithoutStamps(owner->Objects().LogFile.FileName()); };
  const size_t bound = TDoorlockRecordManager::kMaxHeldRecords;
  for (size_t i = 0; i <= bound; ++i) {
    records.InsertIssueCardRecord("R" + std::to_string(i), "1", "000101", 1, At("2008-05-01 13:55:00"),
                                                 At("2008-05-01 13:50:00"), At("2008-05-03 12:30:00"), false, "G",
                                                 At("2008-05-01 14:05:00"));
  }
  EXPECT_EQ(records.HeldRecords(), bound);
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "待写入的记录已达 10000 条上限, 此条无法再保留: T_IssueCardRecord: RegisterId=R10000, "
                    "CardNo=1, RoomNo=000101, CardType=1, LastCheckInTime=2008-05-01 13:55:00.000, "
                    "CheckInTime=2008-05-01 13:50:00.000, CheckOutTime=2008-05-03 12:30:00.000, IsCopy=0, "
                    "GuestName=G, OpratingTime=2008-05-01 14:05:00.000");
  // Before: beyond the bound a room's new time was forgotten and a copy card
  // started "now". It is still remembered, and written after the others.
  records.UpdateLastCheckInTime("000101", At("2008-05-04 10:00:00"));
  EXPECT_EQ(records.GetLastCheckInTime("000101"), At("2008-05-04 10:00:00"));
  test::CreateClientDatabase(folder);
  records.RetryHeld();  // the cards, under the lock held since the start
  records.RetryHeld();  // then the room time remembered beyond the bound
  EXPECT_EQ(test::QueryRows(db, "select count(*), min(rowid) = (select rowid from T_IssueCardRecord "
                                  "where RegisterId='R0') from T_IssueCardRecord"),
            std::vector<std::string>{"10000|1"});
  EXPECT_EQ(test::QueryRows(db, "select LastCheckInTime from T_Room"), std::vector<std::string>{"2008-05-04 10:00:00.000"});
}

TEST_F(RecordManagerTest, FilesThatAreNotTheDatabaseFailAtStart) {
  test::WriteFile(Db(), "this is not a database, just text that happens to be long enough to look like one......");
  Start(false);
  EXPECT_FALSE(Records().IsConnected());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "file is not a database");
}

// Closing tells the checkpoint thread to stop, often just as it has begun to
// wait. A stop whose wake-up can be lost left the program waiting for that
// thread for good when it closed, now and then under Wine.
TEST_F(RecordManagerTest, StoreClosesAtOnceHoweverSoonAfterItOpened) {
  test::CreateClientDatabase(folder_.Path());
  for (int i = 0; i < 300; ++i) {
    const auto before = std::chrono::steady_clock::now();
    { const TSharedObjectsOwner shared(folder_.Path()); }
    if (!test::kSanitizedBuild) {
      ASSERT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << "cycle " << i;
    }
  }
}

// Writing on into a deleted file would lose every record without a word.
TEST_F(RecordManagerTest, DeletedDatabaseIsNoticedNotWrittenIntoTheVoid) {
  Start();
  Records().InsertRoom("000101", At("2008-05-01 13:55:00"));
  ASSERT_EQ(std::remove(Db().c_str()), 0);
  Records().InsertIssueCardRecord("R", "1", "000101", 1, At("2008-05-01 13:55:00"),
                                               At("2008-05-01 13:55:00"), At("2008-05-01 13:55:00"), false, "G",
                                               At("2008-05-01 14:00:00"));
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].substr(0, Db().size() + 1), Db() + " ") << log[1];  // what happened, and where the old log went
  EXPECT_NE(log[2].find("(unable to open database file), 已保留 1 张卡的发卡记录"), std::string::npos) << log[2];
  EXPECT_EQ(Records().HeldRecords(), 1u);
}

// With one of the two tables missing, the open failed as a whole: the other
// table was unusable too, and its statements logged the missing one's
// message. Each table now serves, and fails, on its own.
TEST(RecordStoreTablesTest, MissingTableFailsOnlyItsOwnStatements) {
  const TDateTime time = At("2008-05-01 13:55:00");
  for (const std::string missing : {"T_Room", "T_IssueCardRecord"}) {
    SCOPED_TRACE(missing);
    test::TTempFolder folder;
    test::CreateClientDatabase(folder.Path());
    ASSERT_NO_THROW(test::ExecSql(folder.File("Client.mdb"), "drop table " + missing));

    TSharedObjectsOwner owner(folder.Path());
    TEncoderAccess& encoder = owner.Objects().Encoder;
    const TEncoderAccess::THold hold(encoder);
    TDoorlockRecordManager& store = encoder.DoorlockRecordManager();
    EXPECT_TRUE(store.IsConnected());
    {
      const TRecordBatch batch(encoder);  // as a card issue writes them: one fails, the other is committed
      store.UpdateLastCheckInTime("000101", time);
      store.InsertIssueCardRecord("R1", "5", "000101", 1, time, time, time, false, "G", time);
    }
    const TDateTime stored = store.GetLastCheckInTime("000101");
    const std::string message = "no such table: " + missing;
    if (missing == "T_Room") {
      EXPECT_TRUE(stored.IsZero());
      EXPECT_EQ(test::QueryRows(folder.File("Client.mdb"), "select RegisterId from T_IssueCardRecord"),
                std::vector<std::string>{"R1"});
      // At start, for the room's new time, for the lookup.
      EXPECT_EQ(test::LogLinesWithoutStamps(owner.Objects().LogFile.FileName()), std::vector<std::string>(3, message));
    } else {
      EXPECT_EQ(stored, time);
      EXPECT_EQ(test::LogLinesWithoutStamps(owner.Objects().LogFile.FileName()),
                (std::vector<std::string>{message, "新建房间000101", message}));
    }
  }
}

}  // namespace
}  // namespace orv
