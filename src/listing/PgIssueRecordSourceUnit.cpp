#include "listing/PgIssueRecordSourceUnit.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "recordstore/PgConnectionUnit.h"

namespace orv {
namespace {

// Connecting, and each page's statements, may take this long: a server that
// hangs fails the page with a message instead of holding the listing.
constexpr std::chrono::milliseconds kCallTimeout{10000};

// The date-times as Client.mdb stores them: to the millisecond, always three
// digits (the server's own output drops trailing zeros and follows DateStyle).
std::string AsText(const char* column) {
  return std::string("to_char(") + column + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}

// A row's place in the table, "(block,offset)", as one number that orders
// the same way, and back.
int64_t IdOf(const std::string& ctid) {
  unsigned long block = 0;
  unsigned offset = 0;
  std::sscanf(ctid.c_str(), "(%lu,%u)", &block, &offset);
  return static_cast<int64_t>((static_cast<uint64_t>(block) << 16) | (offset & 0xFFFFu));
}
std::string CtidOf(int64_t id) {
  const uint64_t v = static_cast<uint64_t>(id);
  return "(" + std::to_string(v >> 16) + "," + std::to_string(v & 0xFFFFu) + ")";
}

// LIKE pattern for "contains text", ASCII letters folded to lower case (the
// column is folded the same way in SQL): % and _ in the text are literal.
std::string ContainsPattern(const std::string& text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return pattern + "%";
}

// The filter's conditions; their values are appended to params.
std::string FilterSql(const TIssueRecordFilter& filter, std::vector<std::string>& params) {
  auto next = [&params](std::string value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  std::string sql;
  if (!filter.Room.empty()) sql += " and RoomNo = " + next(filter.Room);
  if (!filter.Guest.empty()) {
    // Only ASCII letters are folded, as Client.mdb's LIKE does, whatever the
    // server's locale would make of the others.
    sql += " and translate(GuestName, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') like " +
           next(ContainsPattern(filter.Guest)) + " escape '\\'";
  }
  if (filter.From) sql += " and OpratingTime >= " + next(*filter.From) + "::date";
  // The whole last day, to its last millisecond (9999-12-31 included).
  if (filter.To) sql += " and OpratingTime < " + next(*filter.To) + "::date + 1";
  return sql;
}

}  // namespace

TPgIssueRecordSource::TPgIssueRecordSource(const std::string& uri) : uri_(uri), name_(RedactedUri(uri)) {
  Connect();
  try {
    conn_->Exec("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
                "GuestName, OpratingTime from T_IssueCardRecord limit 0");
  } catch (const TPgError& e) {
    throw TRecordSourceError("无法读取共享记录库 " + name_ + "：" + e.what());
  }
}

TPgIssueRecordSource::~TPgIssueRecordSource() = default;

void TPgIssueRecordSource::Connect() {
  conn_.reset();
  try {
    auto conn = std::make_unique<TPgConnection>(uri_, kCallTimeout);
    // Belt and braces: no statement of this session can change the store.
    conn->Exec("set default_transaction_read_only = on");
    conn_ = std::move(conn);
  } catch (const TPgError& e) {
    throw TRecordSourceError("无法连接共享记录库 " + name_ + "：" + e.what());
  }
}

std::vector<TIssueRecord> TPgIssueRecordSource::Fetch(const TIssueRecordFilter& filter,
                                                      const std::optional<TIssueRecordKey>& after, size_t limit) {
  if (!conn_ || !conn_->Ok()) Connect();
  try {
    return ReadPage(filter, after, limit);
  } catch (const TPgError& e) {
    if (conn_->Ok()) {
      try {
        conn_->Exec("rollback");
      } catch (const TPgError&) {
        conn_.reset();  // the next page connects again
      }
      throw TRecordSourceError("无法读取共享记录库 " + name_ + "：" + e.what());
    }
  }
  // The connection was lost (the server restarted since the last page, or
  // went away): connect again once; reading changes nothing, so reading again is safe.
  Connect();
  try {
    return ReadPage(filter, after, limit);
  } catch (const TPgError& e) {
    conn_.reset();
    throw TRecordSourceError("无法读取共享记录库 " + name_ + "：" + e.what());
  }
}

size_t TPgIssueRecordSource::Count(const TIssueRecordFilter& filter) {
  for (int attempt = 0;; ++attempt) {
    if (!conn_ || !conn_->Ok()) Connect();
    try {
      std::vector<std::string> params;
      const std::string sql = "select count(*) from T_IssueCardRecord where true" + FilterSql(filter, params);
      std::vector<const char*> values;
      for (const std::string& p : params) values.push_back(p.c_str());
      const TPgResult result = conn_->Exec(sql, values);
      return static_cast<size_t>(std::stoull(ResultText(result.get(), 0, 0)));
    } catch (const TPgError& e) {
      // A connection lost since the last page is tried once more, as Fetch does.
      if (attempt == 0 && !conn_->Ok()) continue;
      throw TRecordSourceError("无法读取共享记录库 " + name_ + "：" + e.what());
    }
  }
}

std::vector<TIssueRecord> TPgIssueRecordSource::ReadPage(const TIssueRecordFilter& filter,
                                                         const std::optional<TIssueRecordKey>& after, size_t limit) {
  std::vector<TIssueRecord> records;
  records.reserve(limit);
  // Both ranges from one snapshot.
  conn_->Exec("begin transaction isolation level repeatable read read only");
  // As in Client.mdb: OpratingTime descending, then the row's place
  // descending, the records without a time last (oldest first: all
  // reversed); read in two ranges, each a range of the OpratingTime index,
  // so a page never reads the pages before it. The range holding `after`
  // continues after it, one before it is done, one after it starts afresh.
  const bool oldest = filter.OldestFirst;
  const std::string beyond = oldest ? ">" : "<";
  const bool afterTimed = after && after->OpratingTime;
  const bool afterUntimed = after && !after->OpratingTime;
  const auto timed = [&] {
    if (afterTimed) {
      ReadRange(filter,
                " and OpratingTime " + beyond + "= $1::timestamp and (OpratingTime " + beyond +
                    " $1::timestamp or ctid " + beyond + " $2::tid)",
                {*after->OpratingTime, CtidOf(after->Id)}, limit, records);
    } else if (!afterUntimed || oldest) {
      ReadRange(filter, " and OpratingTime is not null", {}, limit, records);
    }
  };
  const auto untimed = [&] {
    if (afterUntimed) {
      ReadRange(filter, " and OpratingTime is null and ctid " + beyond + " $1::tid", {CtidOf(after->Id)}, limit,
                records);
    } else if (!afterTimed || !oldest) {
      ReadRange(filter, " and OpratingTime is null", {}, limit, records);
    }
  };
  ReadInListingOrder(filter, limit, records, timed, untimed);
  conn_->Exec("commit");
  return records;
}

void TPgIssueRecordSource::ReadRange(const TIssueRecordFilter& filter, const std::string& position,
                                     std::vector<std::string> params, size_t limit,
                                     std::vector<TIssueRecord>& records) {
  std::string sql = "select ctid, RegisterId, CardNo, RoomNo, CardType, " + AsText("LastCheckInTime") + ", " +
                    AsText("CheckInTime") + ", " + AsText("CheckOutTime") + ", IsCopy, GuestName, " +
                    AsText("OpratingTime") + " from T_IssueCardRecord where true" + position;
  auto next = [&params](std::string value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  sql += FilterSql(filter, params);
  sql += filter.OldestFirst ? " order by OpratingTime asc, ctid asc limit " : " order by OpratingTime desc, ctid desc limit ";
  sql += next(std::to_string(limit - records.size()));

  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  const TPgResult result = conn_->Exec(sql, values);
  for (int row = 0; row < ResultRows(result.get()); ++row) {
    auto text = [&](int column) { return ResultText(result.get(), row, column); };
    TIssueRecord r;
    r.Id = IdOf(text(0));
    r.RegisterId = text(1);
    r.CardNo = text(2);
    r.RoomNo = text(3);
    r.CardType = ResultIsNull(result.get(), row, 4) ? 0 : std::stoi(text(4));
    r.LastCheckInTime = text(5);
    r.CheckInTime = text(6);
    r.CheckOutTime = text(7);
    r.IsCopy = text(8) == "t";
    r.GuestName = text(9);
    if (!ResultIsNull(result.get(), row, 10)) r.OpratingTime = text(10);
    records.push_back(std::move(r));
  }
}

}  // namespace orv
