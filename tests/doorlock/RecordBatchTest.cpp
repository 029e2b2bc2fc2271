#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "recordstore/RecordStoreFixture.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using test::At;

class RecordBatchTest : public test::TRecordStoreFixture {
 protected:
  std::string Count(const char* table) const {
    return test::QueryRows(Db(), std::string("select count(*) from ") + table).at(0);
  }
  void Insert(TDoorlockRecordManager& store) {
    store.InsertIssueCardRecord("R1", "5", "000101", 1, At("2008-05-01 13:55:00"), At("2008-05-01 13:50:00"),
                                At("2008-05-03 12:30:00"), false, "G", At("2008-05-01 14:05:00"));
  }
};

// The room's time and the issue record of one card issue are one commit: a
// reader sees neither until the batch ends, then both.
TEST_F(RecordBatchTest, StatementsOfABatchCommitTogetherWhenItEnds) {
  Start();
  const TEncoderAccess::THold hold(Encoder());
  TDoorlockRecordManager& store = Encoder().DoorlockRecordManager();
  EXPECT_EQ(test::QueryRows(Db(), "pragma journal_mode"), std::vector<std::string>{"wal"});
  {
    const TRecordBatch batch(Encoder());
    store.UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));  // inserts the room
    Insert(store);
    EXPECT_EQ(Count("T_Room"), "0");
    EXPECT_EQ(Count("T_IssueCardRecord"), "0");
  }
  EXPECT_EQ(Count("T_Room"), "1");
  EXPECT_EQ(Count("T_IssueCardRecord"), "1");
  EXPECT_EQ(Log(), std::vector<std::string>{"新建房间000101"});

  // Outside a batch every statement commits on its own again.
  Insert(store);
  EXPECT_EQ(Count("T_IssueCardRecord"), "2");
}

// With the store away, the records of one card are held back together:
// memory has each at once, the file gets both in one append when the batch
// ends (one disk sync per card), before the card's answer could go out.
TEST_F(RecordBatchTest, RecordsOfACardHeldBackReachTheFileTogetherWhenTheBatchEnds) {
  Start(false);
  const TEncoderAccess::THold hold(Encoder());
  TDoorlockRecordManager& store = Encoder().DoorlockRecordManager();
  const std::string held = Db() + "-held";
  {
    const TRecordBatch batch(Encoder());
    store.UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));
    Insert(store);
    EXPECT_EQ(store.HeldRecords(), 1u);  // one card (its room time beside it)
    EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));
    EXPECT_FALSE(FileExists(held));
  }
  const std::string lines = test::ReadFile(held);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  EXPECT_EQ(lines.rfind("RoomTime\t000101\t", 0), 0u) << lines;
}

// A statement that fails inside a batch is logged and loses only itself.
TEST_F(RecordBatchTest, FailedStatementDoesNotTakeTheOthersWithIt) {
  Start();
  ASSERT_NO_THROW(test::ExecSql(Db(), "create trigger refuse before insert on T_IssueCardRecord "
                                      "begin select raise(ABORT, 'record refused'); end"));
  const TEncoderAccess::THold hold(Encoder());
  TDoorlockRecordManager& store = Encoder().DoorlockRecordManager();
  {
    const TRecordBatch batch(Encoder());
    store.UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));
    Insert(store);
  }
  EXPECT_EQ(Count("T_Room"), "1");
  EXPECT_EQ(Log(), (std::vector<std::string>{"新建房间000101", "record refused"}));
}

// Copying the log back into Client.mdb happens beside the requests, not in
// them, but it does happen while the program runs: after large commits, and
// in a steady stream of one-card commits.
TEST_F(RecordBatchTest, LogIsCopiedBackWhileTheStoreStaysOpen) {
  Start();
  const TEncoderAccess::THold hold(Encoder());
  TDoorlockRecordManager& store = Encoder().DoorlockRecordManager();
  const std::string page(4000, 'x');  // about one page per record
  auto waitForSize = [this](uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::file_size(Db()) < bytes && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::file_size(Db());
  };
  struct Stream {
    int commits, recordsPerCommit;
    uintmax_t copiedBack;  // Client.mdb reaches at least this size
  };
  int records = 0;
  for (const Stream s : {Stream{4, 100, 1000000}, Stream{400, 1, 2000000}}) {
    for (int commit = 0; commit < s.commits; ++commit) {
      const TRecordBatch batch(Encoder());
      for (int i = 0; i < s.recordsPerCommit; ++i, ++records) {
        store.InsertIssueCardRecord("R", "1", "000101", 1, At("2008-05-01 13:55:00"), At("2008-05-01 13:55:00"),
                                    At("2008-05-01 13:55:00"), false, page, At("2008-05-01 14:00:00"));
      }
    }
    EXPECT_GE(waitForSize(s.copiedBack), s.copiedBack) << s.commits << " commits";
  }
  EXPECT_EQ(Count("T_IssueCardRecord"), std::to_string(records));
  EXPECT_TRUE(Log().empty());
}

// Without a database the batch adds no line of its own: one at start-up and
// one as the record is held back, as without it.
TEST_F(RecordBatchTest, MissingDatabaseAddsNoLineOfItsOwn) {
  Start(false);
  const TEncoderAccess::THold hold(Encoder());
  {
    const TRecordBatch batch(Encoder());
    Insert(Encoder().DoorlockRecordManager());
  }
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "unable to open database file");
  EXPECT_NE(log[1].find("(unable to open database file), 已保留 1 张卡的发卡记录"), std::string::npos) << log[1];
  EXPECT_EQ(Encoder().HeldRecords(), 1u);
}

}  // namespace
}  // namespace orv
