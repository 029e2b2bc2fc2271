// The issue-record listing of the shared store: the same order, paging,
// filters and texts as Client.mdb's, from the library and from orv-records.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "listing/IssueRecordListingCases.h"
#include "listing/IssueRecordListingUnit.h"
#include "listing/IssueRecordSourceUnit.h"
#include "recordstore/PgConnectionUnit.h"
#include "sharedstore/PgServerFixture.h"
#include "support/TestSupport.h"
#include "tools/ToolTestSupport.h"

namespace orv::test {
namespace {

class PgIssueRecordSourceTest : public TPgTest {
 protected:
  void SetUp() override {
    TPgTest::SetUp();
    if (!server_) return;
    db_ = server_->FreshDatabase();
    server_->Query(db_, InsertSql(ListingRows()));
    WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=" + server_->Uri(db_) + "\r\n");
  }
  std::unique_ptr<TIssueRecordSource> Open() { return OpenIssueRecordSource(folder_.Path()); }

  std::string db_;
  TTempFolder folder_;
};

TEST_F(PgIssueRecordSourceTest, NewestFirstAndPagesNeitherRepeatNorSkipRecords) {
  const std::unique_ptr<TIssueRecordSource> source = Open();
  EXPECT_EQ(source->Name(), "host=127.0.0.1 port=" + std::to_string(server_->Port()) + " user=orv dbname=" + db_);
  std::vector<std::string> oldestFirst = ListingNewestFirst();
  std::reverse(oldestFirst.begin(), oldestFirst.end());
  TIssueRecordFilter oldest;
  oldest.OldestFirst = true;
  for (const size_t pageSize : ListingPageSizes()) {
    SCOPED_TRACE(pageSize);
    EXPECT_EQ(ListAll(*source, {}, pageSize), ListingNewestFirst());
    EXPECT_EQ(ListAll(*source, oldest, pageSize), oldestFirst);
  }
}

TEST_F(PgIssueRecordSourceTest, FiltersByRoomGuestAndDateRangeAsClientMdbDoes) {
  const std::unique_ptr<TIssueRecordSource> source = Open();
  for (const TListingCase& c : ListingFilterCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListAll(*source, c.filter, 1), c.expected);
    EXPECT_EQ(source->Count(c.filter), c.expected.size());
  }
}

// A hotel's server usually runs in a UTF-8 locale, where the server's own
// case folding (ILIKE, lower) would also fold É and é: Client.mdb's LIKE
// folds ASCII letters only, and so must the shared store's listing.
TEST_F(PgIssueRecordSourceTest, GuestFilterFoldsOnlyAsciiLettersInAUtf8Locale) {
  server_->Query("postgres", "create database listing_utf8 owner orv template template0 encoding 'UTF8' "
                             "locale 'C.UTF-8'");
  server_->Query("listing_utf8", ReadFile(BinFolder() + "Client-postgresql.sql") +
                                     ";alter table T_IssueCardRecord owner to orv;" +
                                     InsertSql({{"000101", "Émile", "1", 0, "2026-05-01 10:00:00.000"},
                                                {"000102", "émile", "2", 0, "2026-05-01 11:00:00.000"},
                                                {"000103", "MARTIN", "3", 0, "2026-05-01 12:00:00.000"}}));
  WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=" + server_->Uri("listing_utf8") + "\r\n");
  const std::unique_ptr<TIssueRecordSource> source = Open();
  EXPECT_EQ(ListAll(*source, {"", "émile", {}, {}}, 10), std::vector<std::string>{"000102/émile"});
  EXPECT_EQ(ListAll(*source, {"", "martin", {}, {}}, 10), std::vector<std::string>{"000103/MARTIN"});
}

// The window and the CSV show what the source gives: both stores must give
// the same texts for the same records (the server's own output drops a
// date-time's trailing zeros and writes booleans as "t").
TEST_F(PgIssueRecordSourceTest, RecordsReadTheSameAsFromClientMdb) {
  TTempFolder local;
  CreateClientDatabase(local.Path());
  ExecSql(local.File("Client.mdb"), "begin;" + InsertSql(ListingRows()) + "commit;");
  const std::unique_ptr<TIssueRecordSource> sqlite = OpenIssueRecordSource(local.Path());
  const std::unique_ptr<TIssueRecordSource> pg = Open();
  const std::vector<TIssueRecord> expected = sqlite->Fetch({}, std::nullopt, 100);
  const std::vector<TIssueRecord> actual = pg->Fetch({}, std::nullopt, 100);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    const TIssueRecord &a = actual[i], &e = expected[i];
    EXPECT_EQ(a.RegisterId, e.RegisterId);
    EXPECT_EQ(a.CardNo, e.CardNo);
    EXPECT_EQ(a.RoomNo, e.RoomNo);
    EXPECT_EQ(a.CardType, e.CardType);
    EXPECT_EQ(a.LastCheckInTime, e.LastCheckInTime);
    EXPECT_EQ(a.CheckInTime, e.CheckInTime);
    EXPECT_EQ(a.CheckOutTime, e.CheckOutTime);
    EXPECT_EQ(a.IsCopy, e.IsCopy);
    EXPECT_EQ(a.GuestName, e.GuestName);
    EXPECT_EQ(a.OpratingTime, e.OpratingTime);
    EXPECT_EQ(IssueRecordTexts(a), IssueRecordTexts(e));
  }
}

TEST_F(PgIssueRecordSourceTest, ServerRestartedBetweenPagesTheNextPageIsRead) {
  const std::unique_ptr<TIssueRecordSource> source = Open();
  TIssueRecordListing listing(*source, {}, 3);
  ASSERT_EQ(listing.FetchMore(), 3u);
  server_->Stop();
  server_->Start();
  while (listing.FetchMore() > 0) {
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < listing.Size(); ++i) names.push_back(listing.Row(i).RoomNo + "/" + listing.Row(i).GuestName);
  EXPECT_EQ(names, ListingNewestFirst());
}

TEST_F(PgIssueRecordSourceTest, ServerAwayIsAChineseMessageWithoutThePassword) {
  // Nothing listens on port 1; "secret" is the URI's password.
  WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=postgresql://orv:secret@127.0.0.1:1/" + db_ + "\r\n");
  const auto started = std::chrono::steady_clock::now();
  try {
    Open();
    ADD_FAILURE() << "opened a store on a server that is not there";
  } catch (const TRecordSourceError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.find("无法连接共享记录库 host=127.0.0.1 port=1 user=orv dbname=" + db_ + "："), 0u) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
  ORV_EXPECT_TOOK_LESS(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The server stopping under an open source: the page fails with the same kind of message.
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource([&] {
    WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=" + server_->Uri(db_) + "\r\n");
    return folder_.Path();
  }());
  server_->Stop();
  EXPECT_THROW(source->Fetch({}, std::nullopt, 10), TRecordSourceError);
  server_->Start();
  EXPECT_EQ(source->Fetch({}, std::nullopt, 10).size(), ListingRows().size());
}

TEST_F(PgIssueRecordSourceTest, OrvRecordsListsTheStoreOptionIniNames) {
  const char header[] = "发卡时间\t房间\t客人\t开始时间\t结束时间\t新卡/复制\t卡号\t结果\t登记号\n";
  const TProcessResult result = RunProcess({BinFolder() + "orv-records", "--room", "000101", folder_.Path()});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, std::string(header) +
                            "2026-05-02 09:00:00\t000101\t王五\t2026-05-01 14:00:00\t2026-05-03 12:00:00\t复制\t0\t失败\tR\n"
                            "2026-05-01 10:00:00\t000101\t张三\t2026-05-01 14:00:00\t2026-05-03 12:00:00\t新卡\t1001\t成功\tR\n");
  const TProcessResult csv = RunProcess({BinFolder() + "orv-records", "--csv", "--guest", "SMITH_", folder_.Path()});
  EXPECT_EQ(csv.ExitCode, 0) << csv.Err;
  EXPECT_EQ(csv.Out,
            "\xEF\xBB\xBF\"发卡时间\",\"房间\",\"客人\",\"开始时间\",\"结束时间\",\"新卡/复制\",\"卡号\",\"结果\",\"登记号\"\r\n"
            "\"2026-05-04 00:00:00\",\"000202\",\"smith_x\",\"2026-05-01 14:00:00\",\"2026-05-03 12:00:00\",\"新卡\","
            "\"1007\",\"成功\",\"R\"\r\n");
  // The server away: a reason on stderr, nothing listed.
  server_->Stop();
  const TProcessResult away = RunProcess({BinFolder() + "orv-records", folder_.Path()});
  server_->Start();
  EXPECT_EQ(away.ExitCode, 1);
  EXPECT_NE(away.Err.find("无法连接共享记录库 " + RedactedUri(server_->Uri(db_))), std::string::npos) << away.Err;
  EXPECT_TRUE(away.Out.empty()) << away.Out;
}

}  // namespace
}  // namespace orv::test
