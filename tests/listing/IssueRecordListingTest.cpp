// The issue-record listing: order and paging, filters, CSV, and that reading
// never writes the store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "listing/IssueRecordListingCases.h"
#include "listing/IssueRecordListingUnit.h"
#include "listing/IssueRecordSourceUnit.h"
#include "recordstore/RecordStoreFixture.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

void Insert(const std::string& db, const std::vector<TRow>& rows) { ExecSql(db, "begin;" + InsertSql(rows) + "commit;"); }

class IssueRecordListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateClientDatabase(folder_.Path());
    Insert(Db(), ListingRows());
  }
  std::string Db() const { return folder_.File("Client.mdb"); }

  TTempFolder folder_;
};

TEST_F(IssueRecordListingTest, NewestOrOldestFirstAndPagesNeitherRepeatNorSkipRecords) {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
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

TEST_F(IssueRecordListingTest, FiltersByRoomGuestAndDateRangeInBothOrdersAndCountsWhatTheyList) {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  for (const TListingCase& c : ListingFilterCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListAll(*source, c.filter, 1), c.expected);
    EXPECT_EQ(source->Count(c.filter), c.expected.size());
    TIssueRecordFilter oldest = c.filter;
    oldest.OldestFirst = true;
    std::vector<std::string> reversed = c.expected;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(ListAll(*source, oldest, 2), reversed);
  }
}

// However far one scrolls only a few pages are held; a row of a page let go
// is read again from where that page began, the same row even when cards
// were issued meanwhile.
TEST_F(IssueRecordListingTest, PagesLetGoAreReadAgainAsTheyWere) {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  TIssueRecordListing listing(*source, {}, 2, 1);
  while (listing.FetchMore() > 0) {
  }
  ASSERT_EQ(listing.Size(), 7u);
  Insert(Db(), {{"000501", "新", "3001", 0, "2027-01-01 00:00:00.000"}});
  std::vector<std::string> names;
  for (const size_t i : {0, 6, 3, 1, 5, 2, 4}) names.push_back(listing.Row(i).RoomNo + "/" + listing.Row(i).GuestName);
  const std::vector<std::string> all = ListingNewestFirst();
  EXPECT_EQ(names, (std::vector<std::string>{all[0], all[6], all[3], all[1], all[5], all[2], all[4]}));
}

TEST_F(IssueRecordListingTest, CsvExportStopsWhenItsProgressSaysSo) {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  std::ostringstream out;
  std::vector<size_t> seen;
  EXPECT_EQ(WriteIssueRecordsCsv(*source, {}, out,
                                 [&seen](size_t written) {
                                   seen.push_back(written);
                                   return written < 3;
                                 }),
            3u);
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3}));
}

TEST_F(IssueRecordListingTest, TextsMarkRefusedCardsAndCopies) {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  TIssueRecordListing listing(*source, {"000101", "", {}, {}});
  listing.FetchMore();
  ASSERT_EQ(listing.Size(), 2u);
  EXPECT_EQ(IssueRecordTexts(listing.Row(0)),
            (std::vector<std::string>{"2026-05-02 09:00:00", "000101", "王五", "2026-05-01 14:00:00",
                                      "2026-05-03 12:00:00", "复制", "0", "失败", "R"}));
  EXPECT_EQ(IssueRecordTexts(listing.Row(1))[5], "新卡");
  EXPECT_EQ(IssueRecordTexts(listing.Row(1))[7], "成功");
}

TEST_F(IssueRecordListingTest, CsvHasByteOrderMarkCrLfAndQuotedFields) {
  Insert(Db(), {{"000301", "O\"Brien, 赵", "2001", 0, "2026-06-01 08:00:00.000"}});
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  std::ostringstream out;
  EXPECT_EQ(WriteIssueRecordsCsv(*source, {"000301", "", {}, {}}, out), 1u);
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBF\"发卡时间\",\"房间\",\"客人\",\"开始时间\",\"结束时间\",\"新卡/复制\",\"卡号\",\"结果\",\"登记号\"\r\n"
            "\"2026-06-01 08:00:00\",\"000301\",\"O\"\"Brien, 赵\",\"2026-05-01 14:00:00\",\"2026-05-03 12:00:00\","
            "\"新卡\",\"2001\",\"成功\",\"R\"\r\n");
}

// A guest name a spreadsheet would take as a formula used to be exported as
// it stands, and ran when the auditor opened the file.
TEST_F(IssueRecordListingTest, CellsThatASpreadsheetWouldRunAsFormulasGetALeadingApostrophe) {
  const struct {
    const char *guest, *csv, *text;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\"", "'+cmd|' /C calc'!A0"},
      {"@SUM(1)", "\"'@SUM(1)\"", "'@SUM(1)"},
      {"-1+1", "\"'-1+1\"", "'-1+1"},
      {"\tx", "\"'\tx\"", "' x"},
      {"\rx", "\"'\rx\"", "' x"},
      // Only the first character counts; the rest is never touched.
      {"a=1", "\"a=1\"", "a=1"},
      {"'quoted", "\"'quoted\"", "'quoted"},
      {"", "\"\"", ""},
  };
  int room = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guest);
    const std::string key = "000" + std::to_string(room++);
    Insert(Db(), {{key.c_str(), c.guest, "3001", 0, "2026-06-01 08:00:00.000"}});
    const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
    std::ostringstream csv, text;
    ASSERT_EQ(WriteIssueRecordsCsv(*source, {key, "", {}, {}}, csv), 1u);
    ASSERT_EQ(WriteIssueRecordsText(*source, {key, "", {}, {}}, text), 1u);
    EXPECT_NE(csv.str().find("\"" + key + "\"," + c.csv + ",\"2026-05-01"), std::string::npos) << csv.str();
    EXPECT_NE(text.str().find("\t" + key + "\t" + c.text + "\t2026-05-01"), std::string::npos) << text.str();
  }
}

TEST_F(IssueRecordListingTest, CsvExportWritesEveryFilteredRecordBeyondOnePage) {
  std::vector<TRow> many(450, TRow{"000909", "批量", "1", 0, "2026-07-01 00:00:00.000"});
  Insert(Db(), many);
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
  std::ostringstream out;
  EXPECT_EQ(WriteIssueRecordsCsv(*source, {"000909", "", {}, {}}, out), 450u);
  const std::string csv = out.str();
  size_t lines = 0;
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 451u);
}

TEST_F(IssueRecordListingTest, ReadingNeverWritesTheStore) {
  struct stat before {};
  ASSERT_EQ(::stat(Db().c_str(), &before), 0);
  {
    const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_.Path());
    EXPECT_EQ(ListAll(*source, {}, 2).size(), 7u);
    // A record written meanwhile by the program shows in the next listing.
    Insert(Db(), {{"000501", "新", "3001", 0, "2027-01-01 00:00:00.000"}});
    EXPECT_EQ(ListAll(*source, {}, 200).front(), "000501/新");
    // The connection is read-only: no statement can change the file.
    struct stat during {};
    ASSERT_EQ(::stat(Db().c_str(), &during), 0);
    EXPECT_EQ(during.st_ino, before.st_ino);
  }
  EXPECT_EQ(QueryRows(Db(), "select count(*) from T_IssueCardRecord"), std::vector<std::string>{"8"});
}

TEST(IssueRecordSourceTest, MissingStoreIsReportedAndNeverCreated) {
  TTempFolder folder;
  try {
    OpenIssueRecordSource(folder.Path());
    ADD_FAILURE() << "opened a store that is not there";
  } catch (const TRecordSourceError& e) {
    EXPECT_NE(std::string(e.what()).find("无法打开发卡记录库 " + folder.File("Client.mdb")), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(FileExists(folder.File("Client.mdb")));
}

TEST(IssueRecordSourceTest, StoreWithoutTheRecordsTableIsReported) {
  TTempFolder folder;
  WriteFile(folder.File("Client.mdb"), "");
  ExecSql(folder.File("Client.mdb"), "create table T_Room(RoomNo text, LastCheckInTime text)");
  EXPECT_THROW(OpenIssueRecordSource(folder.Path()), TRecordSourceError);
}

TEST(IssueRecordSourceTest, SharedStoreNamedInOptionIniIsNotSilentlyReplacedByTheLocalFile) {
  TTempFolder folder;
  CreateClientDatabase(folder.Path());
  WriteFile(folder.File("Option.ini"), "[SysOption]\r\nRecordStore=postgresql://desk:secret@db/hotel\r\n");
  try {
    OpenIssueRecordSource(folder.Path());
    ADD_FAILURE() << "listed the local file instead of the store Option.ini names";
  } catch (const TRecordSourceError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "the setting's password is shown";
  }
}

TEST(IssueRecordSourceTest, FilterDatesAreRealCalendarDays) {
  for (const char* good : {"2026-05-01", "2024-02-29", "0001-01-01", "9999-12-31"}) {
    EXPECT_EQ(ParseFilterDate(good), std::optional<std::string>(good)) << good;
  }
  for (const char* bad : {"2026-5-1", "2026-02-30", "2025-02-29", "2026-13-01", "20260501", "2026-05-01x", "", "abcd-ef-gh"}) {
    EXPECT_EQ(ParseFilterDate(bad), std::nullopt) << bad;
  }
}

using ProgramIndexTest = TRecordStoreFixture;

TEST_F(ProgramIndexTest, OpeningAnOlderStoreAddsTheListingIndexesAndKeepsItsRecords) {
  // A file made by an earlier version: the tables, no listing indexes.
  WriteFile(Db(), "");
  ExecSql(Db(),
          "create table T_Room(RoomNo text, LastCheckInTime text);"
          "create table T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text, CardType integer, "
          "LastCheckInTime text, CheckInTime text, CheckOutTime text, IsCopy integer, GuestName text, "
          "OpratingTime text);"
          "insert into T_IssueCardRecord values ('R', '7', '000101', 1, '', '', '', 0, '旧', '2020-01-01 00:00:00.000');");
  Start(false);
  const std::string indexes =
      "select name from sqlite_master where type = 'index' and tbl_name = 'T_IssueCardRecord' order by name";
  EXPECT_EQ(QueryRows(Db(), indexes),
            (std::vector<std::string>{"IX_IssueCardRecord_OpratingTime", "IX_IssueCardRecord_RoomNo"}));
  EXPECT_EQ(QueryRows(Db(), "select GuestName, CardNo from T_IssueCardRecord"), std::vector<std::string>{"旧|7"});
  EXPECT_TRUE(Log().empty()) << Log().front();
}

}  // namespace
}  // namespace orv::test
