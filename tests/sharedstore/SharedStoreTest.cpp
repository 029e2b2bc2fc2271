// The shared store in this process: the same operations as Client.mdb's on
// a real server, and what happens while that server is away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "recordstore/HeldRecordsUnit.h"
#include "recordstore/PgConnectionUnit.h"
#include "recordstore/PgSettingTextUnit.h"
#include "recordstore/SharedRecordStoreUnit.h"
#include "recordstore/RecordStoreFixture.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "sharedstore/PgServerFixture.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using test::At;

class SharedStoreTest : public test::TPgTest {
 protected:
  // The shared objects of a program folder whose Option.ini names uri.
  void Start(const std::string& uri) {
    // A server that failed is asked again after 200 ms, not the 2 s a desk waits.
    test::WriteFile(folder_.File("Option.ini"),
                    "[SysOption]\r\nRecordStore=" + uri + "\r\nRecordRetryMilliseconds=100\r\n");
    shared_ = std::make_unique<TSharedObjectsOwner>(folder_.Path());
  }
  void Restart(const std::string& uri) {
    shared_.reset();
    Start(uri);
  }
  void TearDown() override { shared_.reset(); }
  TEncoderAccess& Encoder() { return shared_->Objects().Encoder; }
  // The record manager, for the test's thread alone.
  TDoorlockRecordManager& Records() { return Encoder().DoorlockRecordManager(); }
  std::vector<std::string> Log() const { return test::LogLinesWithoutStamps(test::DailyLogPath(folder_.Path())); }
  size_t LogCount(const std::string& part) const {
    const auto lines = Log();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  void Record(const std::string& id, const std::string& room, const char* start, bool copy) {
    Records().InsertIssueCardRecord(id, "7", room, 1, At(start), At("2008-05-01 14:00:00"),
                                                 At("2008-05-03 12:00:00"), copy, "张三", At("2008-05-01 14:00:01"));
  }

  test::TTempFolder folder_;
  std::unique_ptr<TSharedObjectsOwner> shared_;
};

TEST_F(SharedStoreTest, RoomTimesAndRecordsGoToTheServerWithTheEmbeddedStoresLogLines) {
  const std::string db = server_->FreshDatabase();
  Start(server_->Uri(db));
  TDoorlockRecordManager& store = Records();
  ASSERT_TRUE(store.IsShared());
  EXPECT_TRUE(store.GetLastCheckInTime("000101").IsZero());
  store.UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));  // no row yet: inserted
  store.UpdateLastCheckInTime("000101", At("2008-05-02 09:30:00"));  // changed
  store.InsertRoom("0'2", At("2008-05-01 08:00:00"));                // a quote is only a character
  EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-02 09:30:00"));
  EXPECT_EQ(store.GetLastCheckInTime("0'2"), At("2008-05-01 08:00:00"));
  {
    const TRecordBatch batch(Encoder());
    Record("R1", "000101", "2008-05-02 09:30:00", true);
  }
  EXPECT_EQ(server_->Query(db, "select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
            (std::vector<std::string>{"0'2|2008-05-01 08:00:00", "000101|2008-05-02 09:30:00"}));
  EXPECT_EQ(server_->Query(db, "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                               "CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord"),
            (std::vector<std::string>{"R1|7|000101|1|2008-05-02 09:30:00|2008-05-01 14:00:00|2008-05-03 12:00:00|t|张三|"
                                      "2008-05-01 14:00:01"}));
  EXPECT_EQ(LogCount("新建房间000101"), 1u);
  EXPECT_EQ(LogCount("新建房间0'2"), 1u);
  EXPECT_EQ(store.HeldRecords(), 0u);
}

// One card's records go to the server in one transaction; a statement that
// fails on its own (here a missing table) must neither take the other with
// it nor be held back for ever.
TEST_F(SharedStoreTest, FailedStatementDoesNotTakeTheCardsOtherRecordWithIt) {
  const std::string db = server_->FreshDatabase();
  server_->Query(db, "drop table T_IssueCardRecord");
  Start(server_->Uri(db));
  TDoorlockRecordManager& store = Records();
  {
    const TRoomLock room(Encoder(), "000101");
    const TRecordBatch batch(Encoder());
    store.UpdateLastCheckInTime("000101", At("2008-05-02 10:00:00"));
    Record("R1", "000101", "2008-05-02 10:00:00", false);
  }
  EXPECT_EQ(server_->Query(db, "select LastCheckInTime from T_Room"), (std::vector<std::string>{"2008-05-02 10:00:00"}));
  EXPECT_EQ(store.HeldRecords(), 0u);
  EXPECT_EQ(LogCount("新建房间000101"), 1u);
  EXPECT_GE(LogCount("\"t_issuecardrecord\" does not exist"), 1u);
}

TEST_F(SharedStoreTest, ServerAwayHoldsRecordsOnDiskAndWritesThemInOrderWhenBack) {
  const std::string db = server_->FreshDatabase();
  Start(server_->Uri(db));
  TDoorlockRecordManager& store = Records();
  store.UpdateLastCheckInTime("000101", At("2008-05-01 13:55:00"));
  EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));  // now known to this desk

  server_->Stop();
  {
    const TRoomLock room(Encoder(), "000101");  // cannot lock: goes on without
    const TRecordBatch batch(Encoder());
    store.UpdateLastCheckInTime("000101", At("2008-05-02 10:00:00"));
    Record("R1", "000101", "2008-05-02 10:00:00", false);
  }
  {
    const TRecordBatch batch(Encoder());
    Record("R2", "000101", "2008-05-02 10:00:00", true);
  }
  EXPECT_EQ(store.HeldRecords(), 2u);  // cards; the room time beside them is not one
  EXPECT_NE(test::ReadFile(folder_.File("RecordStore-held")).find("R2"), std::string::npos);
  // A copy card for a room this desk knows: the time held back...
  EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-02 10:00:00"));
  EXPECT_EQ(LogCount("发卡记录暂时无法写入"), 1u);

  server_->Start();
  usleep(300 * 1000);  // the next connection attempt comes after the retry interval (200 ms here)
  Record("R3", "000102", "2008-05-02 11:00:00", false);
  EXPECT_EQ(store.HeldRecords(), 0u);
  EXPECT_EQ(server_->Query(db, "select RegisterId from T_IssueCardRecord order by xmin::text::bigint, ctid"),
            (std::vector<std::string>{"R1", "R2", "R3"}));
  EXPECT_EQ(server_->Query(db, "select LastCheckInTime from T_Room"), (std::vector<std::string>{"2008-05-02 10:00:00"}));
  EXPECT_EQ(::access(folder_.File("RecordStore-held").c_str(), F_OK), -1);
  EXPECT_EQ(LogCount("保留的 2 张卡的发卡记录已写入"), 1u);
}

TEST_F(SharedStoreTest, CopyCardWhileServerIsAwayTakesTheLastTimeThisDeskKnowsAndSaysSo) {
  const std::string db = server_->FreshDatabase();
  server_->Query(db, "insert into T_Room values ('000101', '2008-05-01 13:55:00')");
  Start(server_->Uri(db));
  EXPECT_EQ(Records().GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));
  server_->Stop();
  EXPECT_EQ(Records().GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));
  EXPECT_TRUE(Records().GetLastCheckInTime("000102").IsZero());
  EXPECT_EQ(LogCount("房间000101 使用本机所知的最后入住时间: 2008-05-01 13:55:00.000"), 1u);
  EXPECT_EQ(LogCount("房间000102 使用本机所知的最后入住时间: 无"), 1u);
  server_->Start();
}

TEST_F(SharedStoreTest, HeldRecordsOutliveARestartOfTheInterface) {
  const std::string db = server_->FreshDatabase();
  server_->Stop();
  Start(server_->Uri(db));  // the server is away at start
  EXPECT_EQ(LogCount("无法连接记录库"), 1u);
  Record("R1", "000101", "2008-05-02 10:00:00", false);
  Records().UpdateLastCheckInTime("000101", At("2008-05-02 10:00:00"));
  shared_.reset();
  EXPECT_EQ(LogCount("仍有 1 张卡的发卡记录 (另有 1 条房间入住时间)未能写入"), 1u);

  server_->Start();
  Start(server_->Uri(db));
  EXPECT_EQ(Records().HeldRecords(), 0u);
  EXPECT_EQ(server_->Query(db, "select RegisterId from T_IssueCardRecord"), (std::vector<std::string>{"R1"}));
  EXPECT_EQ(server_->Query(db, "select LastCheckInTime from T_Room"), (std::vector<std::string>{"2008-05-02 10:00:00"}));
}

TEST_F(SharedStoreTest, HeldRoomTimeDoesNotOverwriteANewerOneFromAnotherDesk) {
  const std::string db = server_->FreshDatabase();
  Start(server_->Uri(db));
  Records().UpdateLastCheckInTime("000101", At("2008-05-01 08:00:00"));
  server_->Stop();
  Records().UpdateLastCheckInTime("000101", At("2008-05-02 10:00:00"));  // held back
  server_->Start();
  // Meanwhile the guest checked in again at another desk.
  server_->Query(db, "update T_Room set LastCheckInTime = '2008-05-02 12:00:00'");
  usleep(300 * 1000);
  Record("R1", "000102", "2008-05-02 13:00:00", false);
  EXPECT_EQ(Records().HeldRecords(), 0u);
  EXPECT_EQ(server_->Query(db, "select LastCheckInTime from T_Room"), (std::vector<std::string>{"2008-05-02 12:00:00"}));
}

// Before: a hung server (stopped, as a paused machine leaves it: the kernel
// still accepts and acknowledges) held a card as long as the hang and every
// request behind it. Now no card spends more than the budget on it, the next
// ones none, and what was held is written once it answers again.
TEST_F(SharedStoreTest, HungServerCostsACardNoMoreThanItsBudgetAndNothingIsLost) {
  const std::string db = server_->FreshDatabase();
  server_->Query(db, "insert into T_Room values ('000101', '2008-05-01 13:55:00')");
  Start(server_->Uri(db));
  TDoorlockRecordManager& store = Records();
  EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));
  server_->Pause();
  auto card = [&](const std::string& id) {
    const auto start = std::chrono::steady_clock::now();
    {
      const TRoomLock room(Encoder(), "000101");
      EXPECT_EQ(store.GetLastCheckInTime("000101"), At("2008-05-01 13:55:00"));  // what the desk knows
      const TRecordBatch batch(Encoder());
      Record(id, "000101", "2008-05-01 13:55:00", true);
    }
    return std::chrono::steady_clock::now() - start;
  };
  const auto first = card("R1");
  const auto second = card("R2");
  server_->Resume();
  ORV_EXPECT_TOOK_LESS(first, TSharedRecordStore::kCardBudget + std::chrono::milliseconds(700));
  ORV_EXPECT_TOOK_LESS(second, std::chrono::milliseconds(500));  // the server was found hung just now: not asked again yet
  EXPECT_EQ(store.HeldRecords(), 2u);
  {
    const TEncoderAccess::THold lock(Encoder());
    store.RetryHeld();
  }
  EXPECT_EQ(store.HeldRecords(), 0u);
  EXPECT_EQ(server_->Query(db, "select RegisterId from T_IssueCardRecord order by xmin::text::bigint, ctid"),
            (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(LogCount("暂时无法使用: 服务器没有在时限内应答"), 1u);  // said once
  EXPECT_EQ(LogCount("使用本机所知的最后入住时间: 2008-05-01 13:55:00.000"), 2u);
  EXPECT_EQ(LogCount("保留的 2 张卡的发卡记录已写入"), 1u);
}

// Every user of a connection without a deadline of its own (the records
// window, orv-initdb) still has one per call: connecting and a statement on
// a hung server fail in that time instead of waiting for it.
TEST_F(SharedStoreTest, ConnectionCallsOnAHungServerEndAtTheirTimeOut) {
  const std::string db = server_->FreshDatabase();
  TPgConnection conn(server_->Uri(db), std::chrono::milliseconds(500));
  server_->Pause();
  const auto start = std::chrono::steady_clock::now();
  bool timedOut = false;
  try {
    conn.Exec("select 1");
  } catch (const TPgError& e) {
    timedOut = e.TimedOut();
  }
  const auto statement = std::chrono::steady_clock::now() - start;
  timedOut = timedOut && !conn.Ok();
  bool connectTimedOut = false;
  try {
    TPgConnection(server_->Uri(db), std::chrono::milliseconds(500));
  } catch (const TPgError& e) {
    connectTimedOut = e.TimedOut();
  }
  const auto both = std::chrono::steady_clock::now() - start;
  server_->Resume();
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(connectTimedOut);
  ORV_EXPECT_TOOK_LESS(statement, std::chrono::milliseconds(1500));
  ORV_EXPECT_TOOK_LESS(both, std::chrono::milliseconds(3000));
}

// Before: the shared store logged "新建房间" after the encoder's line; the
// order is Client.mdb's: the room is made before the card is issued.
TEST_F(SharedStoreTest, NewRoomIsLoggedBeforeTheEncoderAsWithClientMdb) {
  const std::string db = server_->FreshDatabase();
  Start(server_->Uri(db));
  TDoorlockRecordManager& store = Records();
  {
    const TRoomLock room(Encoder(), "000105");
    EXPECT_TRUE(store.GetLastCheckInTime("000105").IsZero());
    store.InsertRoom("000105", At("2008-05-05 10:00:00"));
    orv::Log("encoder");
    const TRecordBatch batch(Encoder());
    Record("R1", "000105", "2008-05-05 10:00:00", true);
  }
  const auto log = Log();
  const auto made = std::find(log.begin(), log.end(), "新建房间000105");
  const auto encoder = std::find(log.begin(), log.end(), "encoder");
  ASSERT_NE(made, log.end());
  EXPECT_LT(made, encoder);
  EXPECT_EQ(server_->Query(db, "select RegisterId from T_IssueCardRecord"), (std::vector<std::string>{"R1"}));
}

// Before: in an EUC_CN database the cards of 张三 and 李四 were answered and
// had no row, the log holding only the server's error. Now such a database
// is refused at start with a clear message, and the records are held, not lost.
TEST_F(SharedStoreTest, DatabaseThatIsNotUtf8IsRefusedAndItsRecordsAreHeld) {
  const std::string db = server_->FreshDatabase(true, "EUC_CN");
  Start(server_->Uri(db));
  EXPECT_EQ(LogCount("的编码是 EUC_CN, 不是 UTF8"), 1u);
  Record("R1", "000101", "2008-05-02 10:00:00", false);
  EXPECT_EQ(Records().HeldRecords(), 1u);
  EXPECT_EQ(server_->Query(db, "select count(*) from T_IssueCardRecord"), (std::vector<std::string>{"0"}));
}

// The client encoding is UTF8 whatever the URI or the environment says.
TEST_F(SharedStoreTest, EveryConnectionSpeaksUtf8WhateverTheUriSays) {
  const std::string db = server_->FreshDatabase();
  ::setenv("PGCLIENTENCODING", "LATIN1", 1);
  TPgConnection conn(server_->Uri(db) + "?client_encoding=LATIN1");
  ::unsetenv("PGCLIENTENCODING");
  EXPECT_EQ(ResultText(conn.Exec("show client_encoding").get(), 0, 0), "UTF8");
}

// A record the server refuses for its content (bytes that are no UTF-8) is
// logged with every field, the others are written, and the count says what
// was really written.
TEST_F(SharedStoreTest, RecordRefusedForItsContentIsLoggedInFullAndNotCountedAsWritten) {
  const std::string db = server_->FreshDatabase();
  Start(server_->Uri(db));
  server_->Stop();
  Records().InsertIssueCardRecord("BAD", "7", "000101", 1, At("2008-05-02 10:00:00"), {}, {}, false,
                                               "\xff\xfe", At("2008-05-02 10:00:01"));
  Record("R2", "000101", "2008-05-02 10:00:00", false);
  server_->Start();
  {
    const TEncoderAccess::THold lock(Encoder());
    Records().RetryHeld();
  }
  EXPECT_EQ(server_->Query(db, "select RegisterId from T_IssueCardRecord"), (std::vector<std::string>{"R2"}));
  EXPECT_EQ(LogCount("RegisterId=BAD, CardNo=7, RoomNo=000101"), 1u);
  EXPECT_EQ(LogCount("保留的 1 张卡的发卡记录已写入"), 1u);
  EXPECT_EQ(LogCount("另有 1 张卡的记录被记录库拒绝"), 1u);
}

// Before: a Client.mdb-held left when a desk moved to the shared store was
// ignored. Now its records are written there, first.
TEST_F(SharedStoreTest, HeldRecordsOfClientMdbAreWrittenWhenTheDeskMovesToTheSharedStore) {
  const std::string db = server_->FreshDatabase();
  TRecord old;
  old.RegisterId = "OLD";
  old.RoomNo = "000101";
  old.GuestName = "李四";
  test::WriteFile(folder_.File("Client.mdb-held"), THeldRecords::SpillLine(old));
  Start(server_->Uri(db));
  EXPECT_EQ(server_->Query(db, "select RegisterId, GuestName from T_IssueCardRecord"),
            (std::vector<std::string>{"OLD|李四"}));
  EXPECT_EQ(::access(folder_.File("Client.mdb-held").c_str(), F_OK), -1);
  EXPECT_EQ(LogCount("取回 " + folder_.File("Client.mdb") + " 未写入的 1 张卡的发卡记录"), 1u);
}

// A store that cannot be used from the start says why, in the log and on
// standard error, and never with the password; cards are still recorded
// (held back).
TEST_F(SharedStoreTest, WrongUriOrRefusedLoginGivesAClearMessageWithoutThePassword) {
  const std::string port = std::to_string(server_->Port());
  const struct {
    std::string uri, expected;
  } cases[] = {
      {"mysql://orv@127.0.0.1/desks", "not a PostgreSQL connection URI"},
      {"postgresql://orv@127.0.0.1:notaport/desks", "invalid"},
      {"postgresql://intruder@127.0.0.1:" + port + "/postgres", "password authentication failed"},
      {"postgresql://orv:s3cret-pw@127.0.0.1:" + port + "/postgres?password=s3cret-pw&sslmode=disable",
       "password authentication failed"},
      {"postgresql://orv@127.0.0.1:" + port + "/no_such_db", "no_such_db"},
      // Forms whose password libpq used to repeat in its error: a '%' not
      // written as %25, a malformed host, a percent-encoded parameter name,
      // the keyword form.
      {"postgresql://orv:s3cret-pw%@127.0.0.1:" + port + "/postgres", "RecordStore 设置无法解读"},
      {"postgresql://orv:s3cret-pw@[127.0.0.1:" + port + "/postgres", "RecordStore 设置无法解读"},
      {"postgresql://orv@127.0.0.1:" + port + "/postgres?%70assword=s3cret-pw&sslmode=disable",
       "password authentication failed"},
      {"host=127.0.0.1 port=" + port + " user=orv password=s3cret-pw dbname=postgres",
       "not a PostgreSQL connection URI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    Start(c.uri);
    Record("R1", "000101", "2008-05-02 10:00:00", false);
    EXPECT_EQ(Records().HeldRecords(), 1u);
    shared_.reset();
    const std::string log = test::ReadFile(test::DailyLogPath(folder_.Path()));
    EXPECT_NE(log.find("无法连接记录库 " + RedactedUri(c.uri) + ": "), std::string::npos) << log;
    EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos) << log;
    ::unlink(test::DailyLogPath(folder_.Path()).c_str());
    ::unlink(folder_.File("RecordStore-held").c_str());
  }
}

// Only what locates the store is ever shown, whatever the form of the
// setting; one that libpq cannot read is named as such, not repeated.
TEST(PgSettingTextTest, ShowsHostPortUserAndDatabaseOnly) {
  const struct {
    const char *setting, *shown;
  } cases[] = {
      {"postgresql://orv:pw@db:5432/desks?sslmode=require", "host=db port=5432 user=orv dbname=desks"},
      {"postgresql://orv@db/desks?password=pw&sslmode=require", "host=db user=orv dbname=desks"},
      {"postgresql://orv@db/desks?%70assword=pw", "host=db user=orv dbname=desks"},
      {"postgresql://db:5432/desks?password=pw", "host=db port=5432 dbname=desks"},
      {"postgres://orv:p%40ss@db/desks", "host=db user=orv dbname=desks"},
      {"host=db port=5433 user=orv password=pw dbname=desks", "host=db port=5433 user=orv dbname=desks"},
      {"postgresql://orv:p%ss@db/desks", "（无法解读的 RecordStore 设置）"},
      {"postgresql://orv:pw@[db/desks", "（无法解读的 RecordStore 设置）"},
      {"host=db password='pw", "（无法解读的 RecordStore 设置）"},
      {"postgresql://", "（RecordStore 未指定主机、端口、用户和数据库）"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedUri(c.setting), c.shown) << c.setting;
}

TEST(PgSettingTextTest, LibpqMessagesHoldingAHiddenValueAreWithheld) {
  const std::vector<std::string> hidden = PgHiddenValues("postgresql://orv:pw-123@db/desks?sslmode=require&connect_timeout=5");
  EXPECT_EQ(hidden, (std::vector<std::string>{"pw-123"}));
  EXPECT_EQ(PgShownMessage("FATAL: password authentication failed for user \"orv\"", hidden),
            "FATAL: password authentication failed for user \"orv\"");
  EXPECT_EQ(PgShownMessage("could not translate \"pw-123\"", hidden),
            "（libpq 的说明含有 RecordStore 设置中的内容，不予显示）");
}

}  // namespace
}  // namespace orv
