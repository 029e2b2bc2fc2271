#include "listing/SqliteIssueRecordSourceUnit.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/DateTime.h"
#include "platform/SystemErrorText.h"

namespace orv {
namespace {

// A reader waits this long for a writer that is recovering the file.
constexpr int kBusyTimeoutMs = 2000;

std::string Column(sqlite3_stmt* stmt, int i) {
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, i)) : std::string();
}

// Binds a text to the statement's next parameter.
class TBinder {
 public:
  explicit TBinder(sqlite3_stmt* stmt) : stmt_(stmt) {}
  void Text(const std::string& value) {
    sqlite3_bind_text(stmt_, ++index_, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void Int(int64_t value) { sqlite3_bind_int64(stmt_, ++index_, value); }

 private:
  sqlite3_stmt* stmt_;
  int index_ = 0;
};

// LIKE pattern for "contains text": % and _ in the text are literal.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// "YYYY-MM-DD 00:00:00.000" of the day after date, the exclusive upper bound.
std::string DayAfter(const std::string& date) {
  TDateParts parts;
  parts.Year = std::stoi(date.substr(0, 4));
  parts.Month = std::stoi(date.substr(5, 2));
  parts.Day = std::stoi(date.substr(8, 2));
  const std::optional<TDateTime> day = TDateTime::FromParts(parts);
  const std::optional<TDateTime> next = day ? day->AddMinutes(24 * 60) : std::nullopt;
  // 9999-12-31 has no next day: every text of that day sorts before "9999-12-31~".
  return next ? FormatStorageDateTime(*next) : date + "~";
}

}  // namespace

TSqliteIssueRecordSource::TSqliteIssueRecordSource(const std::string& databaseFile) : databaseFile_(databaseFile) {
  struct stat st {};
  if (::stat(databaseFile.c_str(), &st) != 0) {
    throw TRecordSourceError("无法打开发卡记录库 " + databaseFile + "：" + SystemErrorText(errno));
  }
  const int rc = OpenDatabase(databaseFile, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, db_);
  if (rc != SQLITE_OK) {
    throw TRecordSourceError("无法打开发卡记录库 " + databaseFile + "：" +
                             (db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
  // Belt and braces: this connection can never change the file.
  sqlite3_exec(db_.get(), "pragma query_only=1", nullptr, nullptr, nullptr);
  // Prepared only: a file without the table, or without one of its columns,
  // fails here and not at its first page.
  Prepare(
      "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
      "OpratingTime from T_IssueCardRecord limit 0");
}

TSqliteIssueRecordSource::~TSqliteIssueRecordSource() = default;

TStatementHandle TSqliteIssueRecordSource::Prepare(const std::string& sql) {
  TStatementHandle stmt;
  if (PrepareStatement(db_.get(), sql, stmt) != SQLITE_OK) {
    throw TRecordSourceError("无法读取发卡记录库 " + databaseFile_ + "：" + sqlite3_errmsg(db_.get()));
  }
  return stmt;
}

std::vector<TIssueRecord> TSqliteIssueRecordSource::Fetch(const TIssueRecordFilter& filter,
                                                          const std::optional<TIssueRecordKey>& after, size_t limit) {
  std::vector<TIssueRecord> records;
  records.reserve(limit);
  // The listing's order is OpratingTime descending, then rowid descending,
  // with the records without a time last (oldest first: all reversed). It is
  // read in two ranges, each a range of the OpratingTime index, so that a
  // page never reads the pages before it: the records with a time and those
  // without one, in the order's turn. The range holding `after` continues
  // after it, a range before it is done, a range after it starts afresh.
  const bool oldest = filter.OldestFirst;
  const char* const beyond = oldest ? ">" : "<";
  const bool afterTimed = after && after->OpratingTime;
  const bool afterUntimed = after && !after->OpratingTime;
  const auto timed = [&] {
    if (afterTimed) {
      ReadRange(filter,
                std::string(" and OpratingTime ") + beyond + "= ? and (OpratingTime " + beyond + " ? or rowid " +
                    beyond + " ?)",
                after, limit, records);
    } else if (!afterUntimed || oldest) {
      ReadRange(filter, " and OpratingTime is not null", std::nullopt, limit, records);
    }
  };
  const auto untimed = [&] {
    if (afterUntimed) {
      ReadRange(filter, std::string(" and OpratingTime is null and rowid ") + beyond + " ?", after, limit, records);
    } else if (!afterTimed || !oldest) {
      ReadRange(filter, " and OpratingTime is null", std::nullopt, limit, records);
    }
  };
  ReadInListingOrder(filter, limit, records, timed, untimed);
  return records;
}

namespace {
// The filter's conditions, in the order their values are bound.
std::string FilterSql(const TIssueRecordFilter& filter) {
  std::string sql;
  if (!filter.Room.empty()) sql += " and RoomNo = ?";
  if (!filter.Guest.empty()) sql += " and GuestName like ? escape '\\'";
  if (filter.From) sql += " and OpratingTime >= ?";
  if (filter.To) sql += " and OpratingTime < ?";
  return sql;
}

template <class TBind>
void BindFilter(TBind& bind, const TIssueRecordFilter& filter) {
  if (!filter.Room.empty()) bind.Text(filter.Room);
  if (!filter.Guest.empty()) bind.Text(ContainsPattern(filter.Guest));
  if (filter.From) bind.Text(*filter.From + " 00:00:00.000");
  if (filter.To) bind.Text(DayAfter(*filter.To));
}
}  // namespace

size_t TSqliteIssueRecordSource::Count(const TIssueRecordFilter& filter) {
  const auto stmt = Prepare("select count(*) from T_IssueCardRecord where 1" + FilterSql(filter));
  TBinder bind(stmt.get());
  BindFilter(bind, filter);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
    throw TRecordSourceError("无法读取发卡记录库 " + databaseFile_ + "：" + sqlite3_errmsg(db_.get()));
  }
  return static_cast<size_t>(sqlite3_column_int64(stmt.get(), 0));
}

void TSqliteIssueRecordSource::ReadRange(const TIssueRecordFilter& filter, const std::string& position,
                                         const std::optional<TIssueRecordKey>& after, size_t limit,
                                         std::vector<TIssueRecord>& records) {
  std::string sql =
      "select rowid, RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
      "GuestName, OpratingTime from T_IssueCardRecord where 1";
  sql += FilterSql(filter);
  sql += position;
  sql += filter.OldestFirst ? " order by OpratingTime asc, rowid asc limit ?" : " order by OpratingTime desc, rowid desc limit ?";

  const auto stmt = Prepare(sql);
  TBinder bind(stmt.get());
  BindFilter(bind, filter);
  if (after && after->OpratingTime) {
    bind.Text(*after->OpratingTime);
    bind.Text(*after->OpratingTime);
  }
  if (after) bind.Int(after->Id);
  bind.Int(static_cast<int64_t>(limit - records.size()));

  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    TIssueRecord r;
    r.Id = sqlite3_column_int64(stmt.get(), 0);
    r.RegisterId = Column(stmt.get(), 1);
    r.CardNo = Column(stmt.get(), 2);
    r.RoomNo = Column(stmt.get(), 3);
    r.CardType = sqlite3_column_int(stmt.get(), 4);
    r.LastCheckInTime = Column(stmt.get(), 5);
    r.CheckInTime = Column(stmt.get(), 6);
    r.CheckOutTime = Column(stmt.get(), 7);
    r.IsCopy = sqlite3_column_int(stmt.get(), 8) != 0;
    r.GuestName = Column(stmt.get(), 9);
    if (sqlite3_column_type(stmt.get(), 10) != SQLITE_NULL) r.OpratingTime = Column(stmt.get(), 10);
    records.push_back(std::move(r));
  }
  if (rc != SQLITE_DONE) {
    throw TRecordSourceError("无法读取发卡记录库 " + databaseFile_ + "：" + sqlite3_errmsg(db_.get()));
  }
}

}  // namespace orv
