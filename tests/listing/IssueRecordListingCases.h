// The records and the table of filters and paging that every issue-record
// source is held to: Client.mdb's and the shared store's list the same.
#pragma once

#include <string>
#include <vector>

#include "listing/IssueRecordListingUnit.h"
#include "listing/IssueRecordSourceUnit.h"

namespace orv::test {

// An issue record row: room, guest, card number, copy flag and OpratingTime
// ("NULL" for none).
struct TRow {
  const char* Room;
  const char* Guest;
  const char* Card;
  int Copy;
  const char* Time;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Statements that insert the rows in this order, the same SQL for SQLite and
// PostgreSQL.
inline std::string InsertSql(const std::vector<TRow>& rows) {
  std::string sql;
  for (const TRow& r : rows) {
    const std::string time = std::string(r.Time) == "NULL" ? "NULL" : Quote(r.Time);
    sql += "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
           "CheckOutTime, IsCopy, GuestName, OpratingTime) values ('R', " +
           Quote(r.Card) + ", " + Quote(r.Room) + ", 1, '2026-05-01 14:00:00.000', '2026-05-01 14:00:00.000', " +
           "'2026-05-03 12:00:00.000', " + (r.Copy ? "true" : "false") + ", " + Quote(r.Guest) + ", " + time + ");";
  }
  return sql;
}

// Written in this order; "b" and "c" at the same moment, "n1" and "n2"
// without a time.
inline std::vector<TRow> ListingRows() {
  return {{"000101", "张三", "1001", 0, "2026-05-01 10:00:00.000"},
          {"000102", "李四", "1002", 0, "2026-05-02 09:00:00.000"},
          {"000101", "王五", "0", 1, "2026-05-02 09:00:00.000"},
          {"000103", "N1", "1004", 0, "NULL"},
          {"000201", "Smith 100%", "1005", 1, "2026-05-03 23:59:59.999"},
          {"000103", "N2", "1006", 0, "NULL"},
          {"000202", "smith_x", "1007", 0, "2026-05-04 00:00:00.000"}};
}

// ListingRows() newest first, as "room/guest".
inline std::vector<std::string> ListingNewestFirst() {
  return {"000202/smith_x", "000201/Smith 100%", "000101/王五", "000102/李四",
          "000101/张三",    "000103/N2",         "000103/N1"};
}

// Page sizes whose boundaries fall between equal times, between the timed
// and the untimed records, and inside the untimed ones.
inline std::vector<size_t> ListingPageSizes() { return {1, 2, 3, 6, 7, 200}; }

struct TListingCase {
  const char* name;
  TIssueRecordFilter filter;
  std::vector<std::string> expected;
};

// Filters on ListingRows() and what they list.
inline std::vector<TListingCase> ListingFilterCases() {
  return {
      {"room exactly", {"000101", "", {}, {}}, {"000101/王五", "000101/张三"}},
      {"room is not a prefix", {"0001", "", {}, {}}, {}},
      {"guest part, ASCII case ignored", {"", "SMITH", {}, {}}, {"000202/smith_x", "000201/Smith 100%"}},
      {"guest % and _ are plain characters", {"", "100%", {}, {}}, {"000201/Smith 100%"}},
      {"guest _ matches only _", {"", "h_", {}, {}}, {"000202/smith_x"}},
      {"guest in Chinese", {"", "李", {}, {}}, {"000102/李四"}},
      {"from a day on", {"", "", "2026-05-03", {}}, {"000202/smith_x", "000201/Smith 100%"}},
      {"to a day, its last millisecond included",
       {"", "", {}, "2026-05-03"},
       {"000201/Smith 100%", "000101/王五", "000102/李四", "000101/张三"}},
      {"one day", {"", "", "2026-05-02", "2026-05-02"}, {"000101/王五", "000102/李四"}},
      {"everything together", {"000101", "王", "2026-05-02", "2026-05-02"}, {"000101/王五"}},
      {"an empty range", {"", "", "2026-05-04", "2026-05-03"}, {}},
      {"the last day there is", {"", "", "9999-12-31", "9999-12-31"}, {}},
  };
}

// Every record the listing yields, page by page, as "room/guest".
inline std::vector<std::string> ListAll(TIssueRecordSource& source, const TIssueRecordFilter& filter,
                                        size_t pageSize) {
  TIssueRecordListing listing(source, filter, pageSize);
  while (listing.FetchMore() > 0) {
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < listing.Size(); ++i) names.push_back(listing.Row(i).RoomNo + "/" + listing.Row(i).GuestName);
  return names;
}

}  // namespace orv::test
